Statements the embedded engine already answered as SQL Server does before the corpus began:
joining texts, isnull, TOP, LIKE sets, text comparison of a column, date styles.

## setup
CREATE TABLE member (member_ref int IDENTITY(1,1) PRIMARY KEY, surname varchar(30) NULL, joined datetime NULL)
INSERT INTO member (surname, joined) VALUES ('Smith', '2005-01-31')
INSERT INTO member (surname, joined) VALUES ('jones', '12-Mar-1980')
INSERT INTO member (surname, joined) VALUES (NULL, NULL)

## case[odbc]: a text column compared without regard to letter case or trailing blanks
SELECT count(*) AS n FROM member WHERE surname = 'SMITH  '
## expect
n
1

## case: texts joined with +, null made empty by isnull
SELECT TOP 2 isnull(surname, '') + '/' + convert(varchar, joined, 106) AS line FROM member ORDER BY member_ref
## expect
line
Smith/31 Jan 2005
jones/12 Mar 1980

## case[odbc]: LIKE with a set
SELECT surname FROM member WHERE surname LIKE '[JS]%' ORDER BY surname
## rows
jones
Smith

## case[odbc]: a missing table fails the batch
SELECT * FROM no_such_table
## error 3000 no_such_table
