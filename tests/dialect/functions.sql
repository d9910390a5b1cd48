The text and date functions site SQL calls, and the names SQL Server does not know.

## setup
CREATE TABLE person (person_ref int IDENTITY(1,1) PRIMARY KEY, surname varchar(30) NULL, nick nvarchar(30) NULL, initials char(5) NULL, born datetime NULL, age int NULL)
INSERT INTO person (surname, nick, initials, born, age) VALUES ('Smith', N'Smithy', 'JS', '2005-01-01 09:05:05.123', 20)
INSERT INTO person (surname, nick, initials, born, age) VALUES ('Zoë', N'Zoë', NULL, '2024-02-29 14:30:00', NULL)
INSERT INTO person (surname, nick, initials, born, age) VALUES (NULL, NULL, NULL, NULL, NULL)

## case: REPLICATE and SPACE, null for a negative count
SELECT REPLICATE('ab', 3) AS r, REPLICATE('x', 0) AS z, REPLICATE('x', -1) AS n, '[' + SPACE(3) + ']' AS s, SPACE(-1) AS sn, REPLICATE(surname, 2) AS col FROM person WHERE person_ref = 1
## expect
r	z	n	s	sn	col
ababab		NULL	[   ]	NULL	SmithSmith

## case[odbc]: STUFF inserts, replaces and deletes; null for a start outside the text or a negative length
SELECT STUFF('abcdef', 2, 3, 'ijklmn') AS a, STUFF('abc', 1, 0, 'x') AS b, STUFF('abc', 3, 5, 'x') AS c, STUFF('abc', 2, 1, NULL) AS d, STUFF('abc', 4, 1, 'x') AS e, STUFF('abc', 0, 1, 'x') AS f, STUFF('abc', 1, -1, 'x') AS g, STUFF(surname, 1, 1, 'Sm') AS h FROM person WHERE person_ref = 2
## expect
a	b	c	d	e	f	g	h
aijklmnef	xabc	abx	ac	NULL	NULL	NULL	Smoë

## case[odbc]: CHAR and ASCII in the single-byte code page, null outside it
SELECT CHAR(65) AS a, CHAR(150) AS dash, CHAR(256) AS big, CHAR(-1) AS neg, ASCII('A') AS ca, ASCII('é') AS e, ASCII('€') AS euro, ASCII('') AS empty, ASCII(surname) AS col FROM person WHERE person_ref = 1
## expect
a	dash	big	neg	ca	e	euro	empty	col
A	–	NULL	NULL	65	233	128	NULL	83

## case: REPLICATE and SPACE stop at 8000 characters
SELECT len(REPLICATE('ab', 5000)) AS n, DATALENGTH(SPACE(9000)) AS s
## expect
n	s
8000	8000

## case: DATENAME gives English month and week day names and the other parts as text
SELECT DATENAME(month, born) AS m, DATENAME(weekday, born) AS wd, DATENAME(dw, born) AS dw, DATENAME(year, born) AS y, DATENAME(day, born) AS d, DATENAME(dayofyear, born) AS dy, DATENAME(hour, born) AS h, DATENAME(mm, born) + ' ' + DATENAME(yyyy, born) AS joined FROM person ORDER BY person_ref
## expect
m	wd	dw	y	d	dy	h	joined
January	Saturday	Saturday	2005	1	1	9	January 2005
February	Thursday	Thursday	2024	29	60	14	February 2024
NULL	NULL	NULL	NULL	NULL	NULL	NULL	NULL

## case: DATALENGTH counts bytes: one a character of varchar, two of nvarchar, a char column's width
SELECT DATALENGTH(surname) AS v, DATALENGTH(nick) AS nv, DATALENGTH(initials) AS c, DATALENGTH(age) AS i, DATALENGTH(born) AS dt, DATALENGTH('abc  ') AS lit, DATALENGTH(N'abc') AS nlit FROM person ORDER BY person_ref
## expect
v	nv	c	i	dt	lit	nlit
5	12	5	4	8	5	6
3	6	NULL	NULL	8	5	6
NULL	NULL	NULL	NULL	NULL	5	6

## case: datetime styles 100, 109, 113, 120, 121, 126 and 23
SELECT convert(varchar, born, 100) AS s100, convert(varchar, born, 109) AS s109, convert(varchar, born, 113) AS s113, convert(varchar, born, 120) AS s120, convert(varchar, born, 121) + '|' AS s121, convert(varchar, born, 126) AS s126, convert(varchar, born, 23) AS s23, convert(varchar(10), born, 121) AS s121_10 FROM person WHERE born IS NOT NULL ORDER BY person_ref
## expect
s100	s109	s113	s120	s121	s126	s23	s121_10
Jan  1 2005  9:05AM	Jan  1 2005  9:05:05:123AM	01 Jan 2005 09:05:05:123	2005-01-01 09:05:05	2005-01-01 09:05:05.123|	2005-01-01T09:05:05.123	2005-01-01	2005-01-01
Feb 29 2024  2:30PM	Feb 29 2024  2:30:00:000PM	29 Feb 2024 14:30:00:000	2024-02-29 14:30:00	2024-02-29 14:30:00.000|	2024-02-29T14:30:00	2024-02-29	2024-02-29

## case: a function SQL Server does not have fails the batch before anything of it runs
INSERT INTO person (surname) VALUES ('Never')
SELECT substr(surname, 1, 2) FROM person
## error 3000 'substr' is not a recognized built-in function name.

## case[odbc]: nothing of the failed batch was stored
SELECT count(*) AS n FROM person WHERE surname = 'Never'
## expect
n
0

## case: SQLite's ifnull is no T-SQL function
SELECT ifnull(surname, '') FROM person
## error 3000 'ifnull' is not a recognized built-in function name.

## case: the name as written, in a nested call
SELECT upper(Group_Concat(surname)) FROM person
## error 3000 'Group_Concat' is not a recognized built-in function name.
