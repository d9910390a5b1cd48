Single statements of site SQL: TOP WITH TIES, aliases assigned in the select list, UPDATE and
DELETE joined with other tables, TRUNCATE TABLE, @@IDENTITY.

## setup
CREATE TABLE score (score_ref int IDENTITY(1,1) PRIMARY KEY, name varchar(20) NULL, points int NULL, team_ref int NULL)
CREATE TABLE team (team_ref int IDENTITY(1,1) PRIMARY KEY, team_name varchar(20) NULL, total int NULL)
CREATE TABLE note (txt varchar(10) NULL)
INSERT INTO score (name, points, team_ref) VALUES ('Ann', 90, 1), ('Bob', 80, 1), ('Cat', 80, 2), ('Dan', 70, 2), ('Eve', 60, NULL)
INSERT INTO team (team_name) VALUES ('Red'), ('Blue'), ('Green')

## case: TOP n WITH TIES keeps the rows tied with the last
SELECT TOP 2 WITH TIES points FROM score ORDER BY points DESC
## expect
points
90
80
80

## case: TOP (n), and WITH TIES inside a derived table
SELECT TOP (2) name FROM score ORDER BY name
SELECT count(*) AS n FROM (SELECT TOP 4 WITH TIES name FROM score ORDER BY points DESC) AS x
## expect
name
Ann
Bob

## case: WITH TIES ordered by an alias of the select list over groups
SELECT count(*) AS teams, sum(n) AS members FROM (SELECT TOP 1 WITH TIES team_ref, count(*) AS n FROM score GROUP BY team_ref ORDER BY n DESC) AS x
## expect
teams	members
2	4

## case: WITH TIES needs an ORDER BY
SELECT TOP 1 WITH TIES name FROM score
## error 3000 The TOP N WITH TIES clause is not allowed without a corresponding ORDER BY clause.

## case: alias = expression in the select list names the column
SELECT label = name + ':' + convert(varchar, points), [Points Doubled] = points * 2, 'Team' = team_ref FROM score WHERE score_ref = 1
## expect
label	Points Doubled	Team
Ann:90	180	1

## case: UPDATE through an alias joined with a derived table
UPDATE a SET total = b.s FROM team a JOIN (SELECT team_ref, sum(points) AS s FROM score GROUP BY team_ref) b ON b.team_ref = a.team_ref WHERE a.team_name <> 'Green'
SELECT team_name, total FROM team ORDER BY team_ref
## expect
team_name	total
Red	170
Blue	150
Green	NULL

## case: UPDATE of a table named again in FROM, and with the joined tables listed
UPDATE score SET name = name + '*' FROM score JOIN team ON team.team_ref = score.team_ref WHERE team.team_name = 'Red'
UPDATE s SET s.points = s.points + 1 FROM score s, team t WHERE t.team_ref = s.team_ref AND t.team_name = 'Blue'
SELECT name, points FROM score ORDER BY score_ref
## expect
name	points
Ann*	90
Bob*	80
Cat	81
Dan	71
Eve	60

## case: DELETE through a join, and through an outer join
DELETE a FROM score a JOIN team b ON b.team_ref = a.team_ref WHERE b.team_name = 'Blue'
DELETE FROM s FROM score s LEFT JOIN team t ON t.team_ref = s.team_ref WHERE t.team_ref IS NULL
SELECT name FROM score ORDER BY score_ref
## expect
name
Ann*
Bob*

## case: @@IDENTITY is the identity of the connection's last insert
INSERT INTO team (team_name) VALUES ('White')
SELECT @@IDENTITY AS id, SCOPE_IDENTITY() AS scope
## expect
id	scope
4	4

## case: @@IDENTITY outlives the batch, SCOPE_IDENTITY() does not
SELECT @@IDENTITY AS id, SCOPE_IDENTITY() AS scope
## expect
id	scope
4	NULL

## case: an insert into a table without identity makes @@IDENTITY null, not SCOPE_IDENTITY()
INSERT INTO team (team_name) VALUES ('Black')
INSERT INTO note (txt) VALUES ('a')
SELECT @@IDENTITY AS id, SCOPE_IDENTITY() AS scope
## expect
id	scope
NULL	5

## case: TRUNCATE TABLE empties the table and its identity starts at the seed again
TRUNCATE TABLE team
TRUNCATE TABLE dbo.note
INSERT INTO team (team_name) VALUES ('New')
SELECT team_ref, team_name, (SELECT count(*) FROM note) AS notes FROM team
## expect
team_ref	team_name	notes
1	New	0

## case: ALTER TABLE adds nvarchar(max) and collated columns, also to a table named with dbo.
ALTER TABLE dbo.note ADD memo nvarchar(max) NULL
ALTER TABLE note ADD code varchar(10) COLLATE Latin1_General_CI_AS NULL
ALTER TABLE [note] ADD exact varchar(10) COLLATE Latin1_General_CS_AS NULL
INSERT INTO note (txt, memo, code, exact) VALUES ('b', N'long', 'Abc', 'Abc')
SELECT (SELECT count(*) FROM note WHERE code = 'ABC') AS ci, (SELECT count(*) FROM note WHERE exact = 'ABC') AS cs, memo FROM note WHERE txt = 'b'
## expect
ci	cs	memo
1	0	long
