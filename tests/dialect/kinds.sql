Result kinds: each result column reads as the value its SQL Server type gives: bit as a
boolean, char(n) padded to its width, datetime as a date, texts as texts.

## setup
CREATE TABLE flag (id int NOT NULL, active bit NULL, grade char(1) NULL, code char(5) NULL, amount money NULL, joined datetime NULL, note varchar(30) NULL)
INSERT INTO flag (id, active, grade, code, amount, joined, note) VALUES (1, 1, 'A', 'ab', 12.5, '2024-01-15', '2024-01-15 00:00:00.000')
INSERT INTO flag (id, active, grade, code, amount, joined, note) VALUES (2, NULL, NULL, NULL, NULL, NULL, NULL)

## case: bit columns and bit expressions read as booleans
SELECT active, isnull(active, 0) AS a2, cast(1 AS bit) AS b, convert(bit, 0) AS c FROM flag ORDER BY id
## expect
active	a2	b	c
True	True	True	False
NULL	False	True	False

## case: char(n) keeps its width, and isnull takes the type of its first argument
SELECT code, isnull(grade, 'Unknown') AS g, isnull(code, 'x') AS c2 FROM flag ORDER BY id
## expect
code	g	c2
ab   	A	ab   
NULL	U	x    

## case: a char(n) joined with a text keeps its blanks
SELECT code + ']' AS c, '[' + isnull(code, 'x') AS d FROM flag ORDER BY id
## expect
c	d
ab   ]	[ab   
NULL	[x    

## case: a datetime expression reads as a date, a text holding a date as a text
SELECT dateadd(day, 1, joined) AS d, isnull(note, '') AS n FROM flag WHERE id = 1
## expect
d	n
16/01/2024	2024-01-15 00:00:00.000

## case: aggregates of datetime and char columns
SELECT max(joined) AS m, min(code) AS c FROM flag
## expect
m	c
15/01/2024	ab   

## case: money reads as a number and converts with two decimals
SELECT amount, convert(varchar, amount) AS t, amount * 2 AS twice FROM flag WHERE id = 1
## expect
amount	t	twice
12.5	12.50	25
