Text comparison under the default collation: letter case and trailing blanks are ignored by
every comparison of texts, not only a bare column's, and so by ordering, grouping, DISTINCT,
CASE, REPLACE and CHARINDEX.

## setup
CREATE TABLE person (person_ref int IDENTITY(1,1) PRIMARY KEY, forename varchar(20) NULL, surname varchar(30) NULL, town varchar(20) NULL)
CREATE INDEX ix_person_surname ON person (surname)
INSERT INTO person (forename, surname, town) VALUES ('Anne', 'Smith', 'york')
INSERT INTO person (forename, surname, town) VALUES ('bob', 'smith ', 'York')
INSERT INTO person (forename, surname, town) VALUES ('Carl', 'Jones', NULL)
CREATE TABLE town (name varchar(20) NULL, county varchar(20) NULL)
INSERT INTO town (name, county) VALUES ('YORK', 'North Yorkshire')

## case: literals compared with literals
SELECT CASE WHEN 'abc' = 'ABC  ' THEN 1 ELSE 0 END AS same, CASE WHEN 'a' < 'B' THEN 1 ELSE 0 END AS less, CASE WHEN 'b' <> 'B' THEN 1 ELSE 0 END AS differ
## expect
same	less	differ
1	1	0

## case: a trimmed column compared with a literal
SELECT person_ref FROM person WHERE ltrim(rtrim(surname)) = 'SMITH' ORDER BY person_ref
## rows
1
2

## case: joined texts compared with a literal
SELECT person_ref FROM person WHERE forename + ' ' + surname = 'ANNE SMITH'
## rows
1

## case: isnull compared with a literal
SELECT person_ref FROM person WHERE isnull(town, 'None') = 'NONE'
## rows
3

## case: IN of an expression
SELECT person_ref FROM person WHERE upper(forename) IN ('anne', 'Bob') ORDER BY person_ref
## rows
1
2

## case: BETWEEN of an expression
SELECT person_ref FROM person WHERE lower(forename) BETWEEN 'A' AND 'B' ORDER BY person_ref
## rows
1

## case[odbc]: ORDER BY an expression
SELECT forename FROM person ORDER BY forename + ''
## rows
Anne
bob
Carl

## case: ORDER BY the alias of an expression
SELECT forename + '' AS f FROM person ORDER BY f DESC
## rows
Carl
bob
Anne

## case: GROUP BY an expression
SELECT count(*) AS n FROM (SELECT rtrim(surname) AS s FROM person GROUP BY rtrim(surname)) g
## expect
n
2

## case[odbc]: DISTINCT of an expression
SELECT count(*) AS n FROM (SELECT DISTINCT town + '' AS t FROM person) d
## expect
n
2

## case: COUNT(DISTINCT) of an expression
SELECT count(DISTINCT town + '') AS n, count(DISTINCT upper(forename) + '') AS f FROM person
## expect
n	f
1	3

## case: CASE of an expression with WHEN texts
SELECT forename, CASE lower(town) WHEN 'YORK' THEN 'in' ELSE 'out' END AS w FROM person ORDER BY person_ref
## expect
forename	w
Anne	in
bob	in
Carl	out

## case: REPLACE and CHARINDEX search without regard to case
SELECT replace('Smith and SMITH', 'smith', 'X') AS r, charindex('SMITH', 'mr smith') AS p
## expect
r	p
X and X	4

## case[odbc]: a join of text columns
SELECT p.person_ref FROM person p JOIN town t ON t.name = p.town ORDER BY p.person_ref
## rows
1
2

## case: a join on an expression
SELECT p.person_ref FROM person p JOIN town t ON t.name + '' = ltrim(p.town) ORDER BY p.person_ref
## rows
1
2

## case[odbc]: an int column compared with a text holding a number
SELECT person_ref FROM person WHERE person_ref = ' 2'
## rows
2

## case: an int column compared with a text that is not a number
SELECT person_ref FROM person WHERE person_ref = 'abc'
## error 3000 Conversion failed when converting the varchar value 'abc' to data type int.

## case: an int column compared with a text holding a fraction
SELECT person_ref FROM person WHERE person_ref IN ('1', '2.5')
## error 3000 Conversion failed when converting the varchar value '2.5' to data type int.
