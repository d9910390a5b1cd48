Numbers with SQL Server's types: money and decimal keep their scale in conversions to text
and arithmetic, int columns store integers, integers divide as integers, AVG of an int is an
int, and the arithmetic and conversion errors SQL Server raises are raised with nothing stored.

## setup
CREATE TABLE amounts (id int NOT NULL, qty int NULL, price money NULL, rate decimal(5,2) NULL, name varchar(5) NULL)
INSERT INTO amounts (id, qty, price, rate, name) VALUES (1, 7, 12.5, 1.25, 'a')
INSERT INTO amounts (id, qty, price, rate, name) VALUES (2, 2, 3, 2, 'b')
INSERT INTO amounts (id, qty, price, rate, name) VALUES (3, NULL, NULL, NULL, NULL)

## case: money and decimal converted to text keep their scale
SELECT convert(varchar, price) AS p, cast(rate AS varchar(10)) AS r, cast(cast(10 AS decimal(5,2)) AS varchar(10)) AS t, convert(varchar, price * 2) AS m FROM amounts WHERE id = 2
## expect
p	r	t	m
3.00	2.00	10.00	6.00

## case: scales of decimal arithmetic
SELECT convert(varchar(40), rate * 2) AS a, convert(varchar(40), rate + 1.5) AS b, convert(varchar(40), 1.0 / 3) AS c, convert(varchar(40), 3 / rate) AS d FROM amounts WHERE id = 2
## expect
a	b	c	d
4.00	3.50	0.333333333333	1.500000

## case: decimal and money results read rounded to their scale
SELECT 1.0 / 3 AS a, price / qty AS b FROM amounts WHERE id = 1
## expect
a	b
0.333333333333	1.7857

## case: cast to decimal rounds to its scale
SELECT cast(12.345 AS decimal(5,2)) AS a, convert(varchar(10), cast(2.5 AS decimal(5,0))) AS b
## expect
a	b
12.35	3

## case: round to a negative number of places
SELECT round(125, -1) AS a, round(-125, -1) AS b, round(12.345, 2) AS c, round(1234.5, -2) AS d
## expect
a	b	c	d
130	-130	12.35	1200

## case[odbc]: integer division and remainder
SELECT 7 / 2 AS a, -7 / 2 AS b, 7 % 3 AS c, 7.0 / 2 AS d, qty / 2 AS e FROM amounts WHERE id = 1
## expect
a	b	c	d	e
3	-3	1	3.5	3

## case: an int column stores an integer
INSERT INTO amounts (id, qty) VALUES (4, 12.7)
UPDATE amounts SET qty = qty * 1.6 WHERE id = 4
SELECT qty FROM amounts WHERE id = 4
## expect
qty
19

## case: AVG of an int column is an int; of a decimal it keeps a scale
SELECT avg(qty) AS a, convert(varchar(40), avg(rate)) AS b FROM amounts WHERE id < 4
## expect
a	b
4	1.625000

## case: ISNUMERIC takes currency signs and exponents
SELECT isnumeric('$12') AS a, isnumeric('abc') AS b, isnumeric('1e5') AS c, isnumeric('') AS d, isnumeric('12.5') AS e
## expect
a	b	c	d	e
1	0	1	0	1

## case: an int converted to a too short varchar
SELECT cast(123 AS varchar(2)) AS a
## expect
a
*

## case: a decimal converted to a too short varchar
SELECT cast(12.5 AS varchar(2)) AS a
## error 3000 Arithmetic overflow error converting numeric to data type varchar.

## case: division by zero
SELECT 1 / 0 AS x
## error 3000 Divide by zero error encountered.

## case[odbc]: division by zero in rows that are not there
SELECT qty / 0 AS x FROM amounts WHERE id = 99
## rows

## case: arithmetic overflow of int
SELECT 2147483647 + 1 AS x
## error 3000 Arithmetic overflow error converting expression to data type int.

## case: arithmetic overflow of an int column
SELECT qty * 2147483647 AS x FROM amounts WHERE id = 1
## error 3000 Arithmetic overflow error converting expression to data type int.

## case: a text that is not a number into an int column
INSERT INTO amounts (id, qty) VALUES (5, 'abc')
## error 3000 Conversion failed when converting the varchar value 'abc' to data type int.

## case: a text longer than its varchar column
INSERT INTO amounts (id, name) VALUES (6, 'too long')
## error 3000 String or binary data would be truncated

## case: an update making a text too long
UPDATE amounts SET name = name + 'xxxxx' WHERE id = 1
## error 3000 String or binary data would be truncated

## case: a text too long in the second row of an INSERT ... SELECT stores no row
INSERT INTO amounts (id, name) SELECT id + 100, CASE WHEN id = 2 THEN 'too long' ELSE name END FROM amounts WHERE id < 3
## error 3000 String or binary data would be truncated

## case: a division by zero in an update
UPDATE amounts SET qty = qty / 0 WHERE id = 1
## error 3000 Divide by zero error encountered.

## case: a decimal column rounds to its scale, a money column to four places
INSERT INTO amounts (id, price, rate) VALUES (8, 1.23456, 1.255)
SELECT price, rate, convert(varchar, price, 2) AS p4 FROM amounts WHERE id = 8
## expect
price	rate	p4
1.2346	1.26	1.2346

## case: a number too large for its decimal column
INSERT INTO amounts (id, rate) VALUES (9, 1000)
## error 3000 Arithmetic overflow error converting

## case: nothing of the failed statements was stored
SELECT id, qty, name FROM amounts ORDER BY id
## expect
id	qty	name
1	7	a
2	2	b
3	NULL	NULL
4	19	NULL
8	NULL	NULL
