Datetime values against text literals: a literal compared or combined with a datetime is read
as a date, in the forms SQL Server accepts; milliseconds are rounded as datetime stores them;
datetime + n and - n add and take days.

## setup
CREATE TABLE visit (id int NOT NULL, at datetime NULL)
INSERT INTO visit (id, at) VALUES (1, '20240115 10:30')
INSERT INTO visit (id, at) VALUES (2, '2024-01-15T09:00:00')
INSERT INTO visit (id, at) VALUES (3, NULL)

## case: a datetime column compared with a literal without seconds
SELECT id FROM visit WHERE at > '20240115 10:00'
## rows
1

## case: isnull of a datetime with a text literal, compared with a literal
SELECT id FROM visit WHERE isnull(at, '20000101') < '20010101'
## rows
3

## case: IN with text literals
SELECT id FROM visit WHERE at IN ('2024-01-15 10:30:00', '20240115 09:00') ORDER BY id
## rows
1
2

## case: BETWEEN on a dateadd expression
SELECT id FROM visit WHERE dateadd(hour, 1, at) BETWEEN '20240115 10:00' AND '20240115 10:30'
## rows
2

## case: getdate compared with a date written with a month name
SELECT CASE WHEN getdate() > 'Jan 1 2000' THEN 1 ELSE 0 END AS later
## expect
later
1

## case: dateadd of a text literal
SELECT dateadd(day, 1, '20240131') AS d
## expect
d
01/02/2024

## case: milliseconds rounded to the datetime's steps
SELECT convert(varchar(30), cast('20240115 10:30:00.001' AS datetime), 121) AS a, convert(varchar(30), cast('20240115 10:30:00.002' AS datetime), 121) AS b, convert(varchar(30), cast('20240115 10:30:00.005' AS datetime), 121) AS c, convert(varchar(30), cast('2024-01-15 23:59:59.999' AS datetime), 121) AS d
## expect
a	b	c	d
2024-01-15 10:30:00.000	2024-01-15 10:30:00.003	2024-01-15 10:30:00.007	2024-01-16 00:00:00.000

## case: datetime plus and minus a number of days
SELECT at + 1 AS next_day, at - 2 AS before, 1 + at AS also FROM visit WHERE id = 1
## expect
next_day	before	also
16/01/2024 10:30:00	13/01/2024 10:30:00	16/01/2024 10:30:00

## case: a stored literal with milliseconds
INSERT INTO visit (id, at) VALUES (4, '2024-02-01 08:00:00.999')
SELECT at FROM visit WHERE id = 4
## expect
at
01/02/2024 08:00:01
