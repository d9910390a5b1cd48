Batches with local variables, IF ... ELSE, BEGIN ... END blocks and @@ROWCOUNT. Each case's
output is its first result set; statements that only assign variables return none.

## setup
CREATE TABLE member (member_ref int IDENTITY(1,1) PRIMARY KEY, surname varchar(30) NULL, subs decimal(10,2) NULL, joined datetime NULL)
INSERT INTO member (surname, subs, joined) VALUES ('Smith', 25.50, '2005-01-31')
INSERT INTO member (surname, subs, joined) VALUES ('Jones', 30, '1980-03-12')
INSERT INTO member (surname, subs, joined) VALUES ('Brown', NULL, NULL)

## case: variables are null until set; one DECLARE declares several, with initial values
DECLARE @a int, @b varchar(10) = 'abc', @c int
SET @a = 5
SELECT @a AS a, @b AS b, @c AS c
## expect
a	b	c
5	abc	NULL

## case: a value set into a variable is converted to the variable's type
DECLARE @i int = 12.7, @v varchar(3) = 'abcdef', @one varchar = 'xyz', @d decimal(5,2) = 1.235, @n int = '42'
SELECT @i AS i, @v AS v, @one AS one, @d AS d, @n + 1 AS n
## expect
i	v	one	d	n
12	abc	x	1.24	43

## case: SELECT @v = ... takes the last row and returns no rows; no row leaves the value
DECLARE @name varchar(30) = 'none', @none varchar(30) = 'kept'
SELECT @name = surname FROM member ORDER BY member_ref
SELECT @none = surname FROM member WHERE 1 = 0
SELECT @name AS last_row, @none AS no_row
## expect
last_row	no_row
Brown	kept

## case: nested IF with BEGIN ... END; an ELSE belongs to the nearest IF
DECLARE @n int, @r varchar(20), @s varchar(20) = 'start'
SELECT @n = count(*) FROM member
IF @n > 2
BEGIN
  IF @n = 3 SET @r = 'three' ELSE SET @r = 'more'
END
ELSE
  SET @r = 'few'
IF 1 = 1
  IF 1 = 0 SET @s = 'inner'
  ELSE SET @s = 'inner-else'
SELECT @r AS r, @s AS s
## expect
r	s
three	inner-else

## case: IF NOT EXISTS and IF EXISTS; only the branch taken runs
IF NOT EXISTS (SELECT * FROM member WHERE surname = 'Green')
  INSERT INTO member (surname) VALUES ('Green')
IF EXISTS (SELECT * FROM member WHERE surname = 'green')
  UPDATE member SET subs = 10 WHERE surname = 'Green'
ELSE
  DELETE FROM member
SELECT surname FROM member WHERE subs = 10
## expect
surname
Green

## case: a condition on null is not true, and NOT of it is not true either
DECLARE @x int, @r varchar(20) = ''
IF @x = 1 SET @r = 'eq' ELSE SET @r = 'not'
IF @x IS NULL SET @r = @r + ',null'
IF NOT (@x = 1) SET @r = @r + ',never'
SELECT @r AS r
## expect
r
not,null

## case: variables in VALUES, WHERE, SET and the select list
DECLARE @s varchar(30) = 'smith', @ref int
INSERT INTO member (surname, joined) VALUES (@s + '-jr', '2010-05-01')
SELECT @ref = member_ref FROM member WHERE surname = @s + '-JR'
UPDATE member SET surname = upper(surname) WHERE member_ref = @ref
SELECT surname, @ref - member_ref AS diff FROM member WHERE member_ref = @ref
## expect
surname	diff
SMITH-JR	0

## case: a text variable compares without regard to letter case or trailing blanks
DECLARE @a varchar(10) = 'abc'
IF @a = 'ABC  ' SELECT 'same' AS r ELSE SELECT 'different' AS r
## expect
r
same

## case: @@ROWCOUNT after an UPDATE, a SELECT that assigns, and a SET
DECLARE @u int, @s int, @t int, @x varchar(30)
UPDATE member SET subs = subs WHERE subs IS NOT NULL
SET @u = @@ROWCOUNT
SELECT @x = surname FROM member
SET @s = @@ROWCOUNT
SET @t = @@ROWCOUNT
SELECT @u AS updated, @s AS selected, @t AS after_set
## expect
updated	selected	after_set
3	5	1

## case: IF @@ROWCOUNT = 0 after a DELETE that found nothing
DELETE FROM member WHERE surname = 'nobody'
IF @@ROWCOUNT = 0 SELECT 'none deleted' AS r
## expect
r
none deleted

## case: SET with a compound operator
DECLARE @n int = 1
SET @n += 4
SET @n *= 3
SELECT @n AS n
## expect
n
15

## case: a datetime variable compared with a datetime column and used in DATEDIFF
DECLARE @d datetime = '20050131'
SELECT count(*) AS n, DATEDIFF(d, @d, '2005-02-10') AS days FROM member WHERE joined = @d
## expect
n	days
1	10

## case: CASE ... ELSE ... END inside a condition and inside a branch
DECLARE @k int = 2, @r varchar(10)
IF CASE WHEN @k > 1 THEN 1 ELSE 0 END = 1
  SELECT @r = CASE @k WHEN 2 THEN 'two' ELSE 'other' END
ELSE
  SET @r = 'no'
SELECT @r AS r
## expect
r
two

## case: a variable declared in a branch not taken exists, and is null
IF 1 = 0
BEGIN
  DECLARE @late int = 5
END
SELECT @late AS late
## expect
late
NULL

## case: a variable before its column in a select list
DECLARE @p varchar(5) = 'Mr '
SELECT @p + surname AS who FROM member WHERE member_ref = 2
## expect
who
Mr Jones

## case: a variable that is not declared fails the batch before anything runs
INSERT INTO member (surname) VALUES ('Ghost')
SELECT @nope
## error 3000 Must declare the scalar variable "@nope".

## case[odbc]: nothing of the batch above ran
SELECT count(*) AS n FROM member WHERE surname = 'Ghost'
## expect
n
0

## case: a name declared twice
DECLARE @a int
DECLARE @A varchar(5)
## error 3000 The variable name '@A' has already been declared.

## case: a SELECT that assigns may not also return columns
DECLARE @a int
SELECT @a = member_ref, surname FROM member
## error 3000 must not be combined with data-retrieval operations

## case: a variable ends at a GO line
DECLARE @g int = 1
GO
SELECT @g
## error 3000 Must declare the scalar variable "@g".

## case: a value the variable's type cannot hold fails the batch
DECLARE @n int = 'abc'
## error 3000 Conversion failed when converting the varchar value 'abc' to data type int.

## case: SET NOCOUNT ON sets @@ROWCOUNT to 0
UPDATE member SET subs = subs
SET NOCOUNT ON
SELECT @@ROWCOUNT AS n
## expect
n
0

## case: a bit variable holds 1 for any value other than 0
DECLARE @b bit = 5, @r varchar(10) = 'clear'
IF @b = 1 SET @r = 'set'
SELECT @r AS r
## expect
r
set

## case: a datetime variable set from a text
DECLARE @d datetime
SET @d = '12-Mar-1980'
SELECT @d AS d, surname FROM member WHERE joined = @d
## expect
d	surname
12/03/1980	Jones

## case: a column added only when it is missing, twice in one batch
IF NOT EXISTS (SELECT * FROM information_schema.columns WHERE table_name = 'member' AND column_name = 'nick')
  ALTER TABLE member ADD nick varchar(10) NULL
IF NOT EXISTS (SELECT * FROM information_schema.columns WHERE table_name = 'member' AND column_name = 'nick')
  ALTER TABLE member ADD nick varchar(10) NULL
SELECT count(*) AS n FROM information_schema.columns WHERE table_name = 'member' AND column_name = 'nick'
## expect
n
1

## case: statements after a table created in the batch use it, variables too
DECLARE @k int = 7
CREATE TABLE fee (k int NULL)
INSERT INTO fee (k) VALUES (@k)
IF EXISTS (SELECT * FROM fee WHERE k = @k) UPDATE fee SET k = k * 2
SELECT k FROM fee
## expect
k
14
