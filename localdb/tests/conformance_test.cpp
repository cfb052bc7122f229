// Conformance suite: T-SQL scripts with the results SQL Server gives for them, grouped by
// feature. A script is split on GO lines and runs on one connection; the expected text lists
// every result set (rows separated by ";", columns by "|", sets by " // ") and the number of the
// first error raised (0: none).
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "localdb/localdb.h"

namespace {

// One conformance case. `group` and `name` label the test through caseName and PrintTo, `script`
// is cut into batches by splitGo and run on one connection, and what render makes of all result
// sets must equal `expected`. `error` is matched against the first message with severity above 10.
// It defaults to 0, so a case that raises nothing leaves it out. A case may carry both output and
// an error: results produced before the error, and by later batches, still count. For example,
// "rollback in a trigger ends the batch" expects "1|0" together with 3609.
struct Case {
  // The same group may appear in entries that are not next to each other (for example "variables"
  // before and after "settings"). Only the test's name and its failure messages use it.
  const char* group;
  const char* name;
  // May hold "\n" and bare "\r" line ends. Only a "\n"-terminated line that reads GO separates
  // batches, so a "\r" stays inside the batch text the engine receives.
  const char* script;
  // An empty string when no result set is produced. This is the usual value when the first
  // statement already fails, as in "SELECT 1/0".
  const char* expected;
  // The number of the first message with severity above 10. A RAISERROR of severity 10 or a PRINT
  // leaves it at 0, as the "raiserror informational is no error" case expects.
  int error = 0;
};

// clang-format off
const Case kCases[] = {
  // --- batches, literals, identifiers ---------------------------------------------------------
  {"lexical", "comments and N literals",
   "/* tag */ SELECT N'a''b' -- comment\n, 'x' /* nested /* c */ */", "a'b|x"},
  {"lexical", "quoted identifiers", "CREATE TABLE [my table]([a b] int)\nINSERT [my table] VALUES(1)\nSELECT [a b] FROM dbo.[my table]", "1"},
  {"lexical", "GO splits batches", "DECLARE @a int = 1\nGO\nSELECT 2", "2"},
  {"lexical", "variable out of scope after GO", "DECLARE @a int = 1\nGO\nSELECT @a", "", 137},
  {"lexical", "unknown syntax names the problem", "SELECT 1 FROM", "", 102},
  {"lexical", "unsupported construct is refused", "BEGIN TRY SELECT 1 END TRY BEGIN CATCH END CATCH", "", 40000},
  {"lexical", "semicolons", "SELECT 1; SELECT 2;", "1 // 2"},

  // --- variables and control flow -------------------------------------------------------------
  {"variables", "declare with initialisers", "DECLARE @Poc int, @Lock bit=0, @LockMsg nvarchar(50)='' SELECT @Poc, @Lock, @LockMsg", "NULL|0|"},
  {"variables", "select assigns last row", "CREATE TABLE t(a int)\nINSERT t VALUES(1),(2),(3)\nDECLARE @x int SELECT @x = a FROM t ORDER BY a SELECT @x", "3"},
  {"variables", "select without rows leaves value", "CREATE TABLE t(a int)\nDECLARE @x int = 7 SELECT @x = a FROM t SELECT @x, @@ROWCOUNT", "7|0"},
  {"variables", "nvarchar variable cuts", "DECLARE @s nvarchar(3) SET @s = N'abcdef' SELECT @s", "abc"},
  {"variables", "numeric variable rounds", "DECLARE @n numeric(19,6) SET @n = 1.23456789 SELECT @n", "1.234568"},
  // --- session settings that client drivers send ----------------------------------------------
  {"settings", "what drivers send at login is accepted",
   "set textsize 2147483647 set quoted_identifier on set arithabort off set numeric_roundabort off set ansi_warnings on "
   "set ansi_padding on set ansi_nulls on set concat_null_yields_null on set cursor_close_on_commit off "
   "set implicit_transactions off set language us_english set dateformat mdy set datefirst 7 "
   "set transaction isolation level read committed SET ANSI_DEFAULTS OFF SET NO_BROWSETABLE OFF\n"
   "SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED SET TRANSACTION ISOLATION LEVEL REPEATABLE READ "
   "SET TRANSACTION ISOLATION LEVEL SNAPSHOT SET TRANSACTION ISOLATION LEVEL SERIALIZABLE SELECT @@TRANCOUNT", "0"},
  {"settings", "an unknown isolation level is a syntax error", "SET TRANSACTION ISOLATION LEVEL CHAOS", "", 102},
  {"settings", "lock timeout is kept", "SELECT @@LOCK_TIMEOUT SET LOCK_TIMEOUT 1500 SELECT @@LOCK_TIMEOUT SET LOCK_TIMEOUT -1 SELECT @@LOCK_TIMEOUT", "-1 // 1500 // -1"},
  {"variables", "compound assignment", "DECLARE @i int = 5 SET @i += 2 SELECT @i", "7"},
  {"control", "if else", "DECLARE @a int = 2 IF @a = 1 SELECT 'one' ELSE IF @a = 2 SELECT 'two' ELSE SELECT 'other'", "two"},
  {"control", "if with null is false", "IF NULL = NULL SELECT 1 ELSE SELECT 0", "0"},
  {"control", "while break continue",
   "DECLARE @i int = 0, @s int = 0 WHILE 1=1 BEGIN SET @i = @i + 1 IF @i > 5 BREAK IF @i = 3 CONTINUE SET @s = @s + @i END SELECT @s", "12"},
  {"control", "goto label", "DECLARE @a int = 1 IF @a = 1 GOTO CHYBA SELECT 'not here' CHYBA: SELECT 'here'", "here"},
  {"control", "return ends batch", "SELECT 1 RETURN SELECT 2", "1"},
  {"control", "waitfor delay", "WAITFOR DELAY '00:00:00.010' SELECT 1", "1"},
  {"control", "print is a message", "PRINT N'hello' SELECT 1", "1"},

  // --- tables ----------------------------------------------------------------------------------
  {"ddl", "identity and scope_identity",
   "CREATE TABLE t(ID int IDENTITY(1,1) NOT NULL, a nvarchar(10) NULL, CONSTRAINT PK_t PRIMARY KEY CLUSTERED (ID))\n"
   "INSERT INTO t(a) VALUES(N'x') INSERT INTO t(a) VALUES(N'y') SELECT SCOPE_IDENTITY(), @@IDENTITY", "2|2"},
  {"ddl", "identity seed", "CREATE TABLE t(ID int IDENTITY(100,1), a int)\nINSERT t(a) VALUES(1)\nSELECT ID FROM t", "100"},
  {"ddl", "identity never reused", "CREATE TABLE t(ID int IDENTITY(1,1), a int)\nINSERT t(a) VALUES(1),(2)\nDELETE t WHERE ID=2\nINSERT t(a) VALUES(3)\nSELECT max(ID) FROM t", "3"},
  {"ddl", "defaults", "CREATE TABLE t(a int NOT NULL, b int NULL DEFAULT 5, c nvarchar(10) DEFAULT N'd', d datetime DEFAULT getdate())\nINSERT t(a) VALUES(1)\nSELECT a, b, c, CASE WHEN d IS NULL THEN 0 ELSE 1 END FROM t", "1|5|d|1"},
  {"ddl", "computed columns",
   "CREATE TABLE t(ID int IDENTITY, DatumPor datetime NOT NULL, DatumPor_D AS datepart(day,DatumPor), DatumPor_Q AS datepart(quarter,DatumPor), "
   "DatumPor_X AS convert(datetime,convert(int,convert(float,DatumPor))))\n"
   "INSERT t(DatumPor) VALUES('20240815 17:30:00')\nSELECT DatumPor_D, DatumPor_Q, DatumPor_X FROM t", "15|3|2024-08-15 00:00:00.000"},
  {"ddl", "not null violation 515", "CREATE TABLE t(a int NOT NULL)\nINSERT t VALUES(NULL)", "", 515},
  {"ddl", "unique violation 2627",
   "CREATE TABLE t(ID int IDENTITY, IP nvarchar(20) NOT NULL, CONSTRAINT UQ_t_IP UNIQUE NONCLUSTERED (IP))\nINSERT t(IP) VALUES(N'a')\nINSERT t(IP) VALUES(N'A')", "", 2627},
  {"ddl", "unique index 2601", "CREATE TABLE t(a int)\nCREATE UNIQUE INDEX ix ON t(a)\nINSERT t VALUES(1)\nINSERT t VALUES(1)", "", 2601},
  {"ddl", "truncation 8152", "CREATE TABLE t(a nvarchar(3))\nINSERT t VALUES(N'abcd')", "", 8152},
  {"ddl", "numeric rounded on store", "CREATE TABLE t(n numeric(19,6))\nINSERT t VALUES(2.0000005)\nSELECT n FROM t", "2.000001"},
  {"ddl", "nchar padded", "CREATE TABLE t(a nchar(3))\nINSERT t VALUES(N'x')\nSELECT a + N'|', LEN(a) FROM t", "x  ||1"},
  {"ddl", "duplicate object 2714", "CREATE TABLE t(a int)\nGO\nCREATE TABLE t(a int)", "", 2714},
  {"ddl", "unknown object 208", "SELECT * FROM nothere", "", 208},
  {"ddl", "unknown column 207", "CREATE TABLE t(a int)\nSELECT b FROM t", "", 207},
  {"ddl", "alter add column guarded by columnproperty",
   "CREATE TABLE dbo.K(Lock bit NULL)\nINSERT K VALUES(1)\n"
   "IF COLUMNPROPERTY(OBJECT_ID(N'dbo.K',N'U'),N'LockMsg',N'AllowsNull') IS NULL \r  ALTER TABLE dbo.K ADD LockMsg nvarchar(100) NULL \n"
   "GO\nSELECT Lock, LockMsg, COLUMNPROPERTY(OBJECT_ID(N'dbo.K',N'U'),N'LockMsg',N'AllowsNull') FROM K", "1|NULL|1"},
  {"ddl", "alter column keeps data",
   "CREATE TABLE t(a nvarchar(5) NULL, b int)\nINSERT t VALUES(N'ab', 1)\nALTER TABLE t ALTER COLUMN a nvarchar(15) NOT NULL\n"
   "SELECT a, b, COLUMNPROPERTY(OBJECT_ID(N't'),N'a',N'AllowsNull') FROM t", "ab|1|0"},
  {"ddl", "drop and re-add constraint",
   "CREATE TABLE t(IP nvarchar(20) NOT NULL, CONSTRAINT UQ__t__IP UNIQUE (IP))\n"
   "DECLARE @n sysname SELECT @n = name FROM sys.objects WHERE parent_object_id = OBJECT_ID(N't') AND name LIKE N'UQ%'\n"
   "IF @n IS NOT NULL EXEC(N'ALTER TABLE t DROP CONSTRAINT ' + @n)\n"
   "INSERT t VALUES(N'a') INSERT t VALUES(N'a')\nSELECT count(*) FROM t", "2"},
  {"ddl", "index and indexproperty",
   "CREATE TABLE dbo.N(ID int IDENTITY, IDSkupiny int)\n"
   "IF INDEXPROPERTY(OBJECT_ID(N'dbo.N'), N'IX__N__IDSkupiny', 'IndexID') IS NULL CREATE NONCLUSTERED INDEX IX__N__IDSkupiny ON dbo.N (IDSkupiny) ON [PRIMARY]\n"
   "SELECT CASE WHEN INDEXPROPERTY(OBJECT_ID(N'dbo.N'), N'IX__N__IDSkupiny', 'IndexID') IS NULL THEN 0 ELSE 1 END", "1"},
  {"ddl", "object_id with type and database prefix",
   "CREATE TABLE t(a int)\nGO\nCREATE PROCEDURE dbo.p AS RETURN 1\nGO\n"
   "SELECT CASE WHEN OBJECT_ID(N'dbo.t') IS NULL THEN 0 ELSE 1 END, CASE WHEN OBJECT_ID(N't', N'P') IS NULL THEN 0 ELSE 1 END, "
   "CASE WHEN OBJECT_ID(N'conf.dbo.p') IS NULL THEN 0 ELSE 1 END, CASE WHEN OBJECT_ID(N'nothing') IS NULL THEN 0 ELSE 1 END", "1|0|1|0"},
  {"ddl", "drop if exists pattern", "IF OBJECT_ID(N'dbo.v') IS NOT NULL DROP VIEW dbo.v\nGO\nCREATE VIEW dbo.v AS SELECT 1 AS a\nGO\nSELECT a FROM v", "1"},
  {"ddl", "drop missing table 3701", "DROP TABLE nothere", "", 3701},

  // --- queries ---------------------------------------------------------------------------------
  {"query", "joins of every kind",
   "CREATE TABLE a(id int, x nvarchar(5))\nCREATE TABLE b(id int, y nvarchar(5))\n"
   "INSERT a VALUES(1,N'a1'),(2,N'a2')\nINSERT b VALUES(2,N'b2'),(3,N'b3')\n"
   "SELECT a.x, b.y FROM a INNER JOIN b ON a.id=b.id\n"
   "SELECT a.x, b.y FROM a LEFT OUTER JOIN b ON a.id=b.id ORDER BY a.id\n"
   "SELECT a.x, b.y FROM a RIGHT JOIN b ON a.id=b.id ORDER BY b.id\n"
   "SELECT count(*) FROM a FULL OUTER JOIN b ON a.id=b.id\n"
   "SELECT count(*) FROM a CROSS JOIN b",
   "a2|b2 // a1|NULL;a2|b2 // a2|b2;NULL|b3 // 3 // 4"},
  {"query", "top order by desc",
   "CREATE TABLE t(a int)\nINSERT t VALUES(3),(1),(2)\nSELECT TOP 2 a FROM t ORDER BY a DESC", "3;2"},
  {"query", "group by having aggregates",
   "CREATE TABLE t(g nvarchar(5), v int)\nINSERT t VALUES(N'a',1),(N'A',2),(N'b',5)\n"
   "SELECT MIN(g), SUM(v), COUNT(*), MAX(v) FROM t GROUP BY g HAVING SUM(v) > 2 ORDER BY 2", "a|3|2|2;b|5|1|5"},
  {"query", "subqueries exists in",
   "CREATE TABLE t(a int)\nINSERT t VALUES(1),(2),(3)\n"
   "SELECT (SELECT max(a) FROM t), CASE WHEN EXISTS(SELECT * FROM t WHERE a=2) THEN 1 ELSE 0 END, "
   "(SELECT count(*) FROM t WHERE a IN (SELECT a FROM t WHERE a > 1)), (SELECT count(*) FROM t WHERE a NOT IN (1,2))", "3|1|2|1"},
  {"query", "scalar subquery of several rows 512", "CREATE TABLE t(a int)\nINSERT t VALUES(1),(2)\nDECLARE @x int SET @x = (SELECT a FROM t)", "", 512},
  {"query", "scalar subquery of no row is NULL", "CREATE TABLE t(a int)\nSELECT ISNULL((SELECT a FROM t), -1), (SELECT TOP 1 N'x' FROM t)", "-1|NULL"},
  {"query", "correlated subquery and derived table",
   "CREATE TABLE t(g int, v int)\nINSERT t VALUES(1,10),(1,20),(2,5)\n"
   "SELECT X.g, X.s FROM (SELECT g, s=SUM(v) FROM t GROUP BY g) X WHERE X.s > (SELECT MIN(v) FROM t T2 WHERE T2.g = X.g) ORDER BY X.g", "1|30"},
  {"query", "distinct and union", "SELECT DISTINCT a FROM (SELECT 1 AS a UNION ALL SELECT 1 UNION ALL SELECT 2) x ORDER BY a", "1;2"},
  {"query", "case simple and searched", "DECLARE @a int = 2 SELECT CASE @a WHEN 1 THEN N'x' WHEN 2 THEN N'y' END, CASE WHEN @a > 1 THEN 1 ELSE 0 END", "y|1"},
  {"query", "aliases forms", "SELECT a = 1, 2 AS b, 3 c", "1|2|3"},
  {"query", "column name of a select", "CREATE TABLE t(Abc int)\nINSERT t VALUES(1)\nSELECT Abc, x=2 FROM t", "1|2"},
  {"query", "table hint accepted", "CREATE TABLE t(a int)\nINSERT t VALUES(1)\nSELECT a FROM t WITH(TabLockX)", "1"},
  {"query", "ambiguous column 209", "CREATE TABLE a(id int)\nCREATE TABLE b(id int)\nSELECT id FROM a, b", "", 209},

  // --- data changes ----------------------------------------------------------------------------
  {"dml", "insert select", "CREATE TABLE a(x int)\nCREATE TABLE b(y int)\nINSERT a VALUES(1),(2)\nINSERT INTO b(y) SELECT x*10 FROM a\nSELECT SUM(y) FROM b", "30"},
  {"dml", "update from join",
   "CREATE TABLE t(id int, v int)\nCREATE TABLE s(id int, w int)\nINSERT t VALUES(1,0),(2,0)\nINSERT s VALUES(2,7)\n"
   "UPDATE T SET v = S.w FROM t T INNER JOIN s S ON S.id = T.id\nSELECT id, v FROM t ORDER BY id", "1|0;2|7"},
  {"dml", "update rowcount", "CREATE TABLE t(a int)\nINSERT t VALUES(1),(1),(2)\nUPDATE t SET a = 5 WHERE a = 1\nSELECT @@ROWCOUNT", "2"},
  {"dml", "update or insert pattern",
   "CREATE TABLE K(Lock bit, LockMsg nvarchar(100))\n"
   "UPDATE K SET Lock=1, LockMsg=N'x' IF @@rowcount=0 INSERT INTO K(Lock, LockMsg) VALUES(1, N'x')\nSELECT Lock, LockMsg FROM K", "1|x"},
  {"dml", "delete with join", "CREATE TABLE t(id int)\nCREATE TABLE s(id int)\nINSERT t VALUES(1),(2),(3)\nINSERT s VALUES(2)\n"
   "DELETE T FROM t T JOIN s ON s.id=T.id\nSELECT count(*) FROM t", "2"},
  {"dml", "update of a target named by its alias",
   "CREATE TABLE t(id int, v int)\nCREATE TABLE s(id int, w int)\nINSERT t VALUES(1,0),(2,0)\nINSERT s VALUES(2,7)\n"
   "UPDATE A SET v = B.w FROM t A JOIN s B ON B.id = A.id\nSELECT id, v FROM t ORDER BY id", "1|0;2|7"},
  {"dml", "delete of a target named by its alias",
   "CREATE TABLE t(id int)\nCREATE TABLE s(id int)\nINSERT t VALUES(1),(2),(3)\nINSERT s VALUES(2)\n"
   "DELETE A FROM t A JOIN s B ON B.id = A.id\nSELECT id FROM t ORDER BY id", "1;3"},
  {"dml", "delete without from keyword", "CREATE TABLE t(id int)\nINSERT t VALUES(1),(2)\nDELETE t WHERE id = 1\nSELECT id FROM t", "2"},
  {"dml", "explicit identity refused 544", "CREATE TABLE t(ID int IDENTITY, a int)\nINSERT t(ID, a) VALUES(5, 1)", "", 544},

  // --- semantics -------------------------------------------------------------------------------
  {"semantics", "case-insensitive comparison", "SELECT CASE WHEN N'Abc' = N'aBC' THEN 1 ELSE 0 END, CASE WHEN N'Čau' = N'čAU' THEN 1 ELSE 0 END", "1|1"},
  {"semantics", "trailing blanks ignored", "SELECT CASE WHEN N'ab  ' = N'ab' THEN 1 ELSE 0 END", "1"},
  {"semantics", "like", "SELECT CASE WHEN N'ABCD' LIKE N'ab%' THEN 1 ELSE 0 END, CASE WHEN N'x1' LIKE N'x[0-9]' THEN 1 ELSE 0 END", "1|1"},
  {"semantics", "null logic", "SELECT CASE WHEN NULL <> 1 THEN 1 ELSE 0 END, CASE WHEN NOT (NULL = 1) THEN 1 ELSE 0 END, ISNULL(NULL, 3)", "0|0|3"},
  {"semantics", "integer division", "SELECT 7/2, 7.0/2, 7 % 3", "3|3.500000|1"},
  {"semantics", "divide by zero 8134", "SELECT 1/0", "", 8134},
  {"semantics", "string concatenation", "DECLARE @n int = 5 SELECT N'a' + N'b', N'x' + CONVERT(nvarchar(20), @n), N'a' + NULL", "ab|x5|NULL"},
  {"semantics", "text meets number", "SELECT '5' + 1", "6"},
  {"semantics", "conversion failure 245", "SELECT CONVERT(int, N'abc')", "", 245},
  {"semantics", "conversion ends the batch", "SELECT CONVERT(int, N'x')\nSELECT 2", "", 245},
  {"semantics", "convert among types",
   "SELECT CONVERT(int, 3.9), CONVERT(numeric(10,2), 2.345), CONVERT(float, 1.5), CONVERT(nvarchar(10), 12), CAST(N'42' AS int), CONVERT(bit, 5)",
   "3|2.35|1.5|12|42|1"},
  {"semantics", "datetime and float",
   "SELECT CONVERT(float, CONVERT(datetime, '19000102 12:00:00')), CONVERT(datetime, 2.5)", "1.5|1900-01-03 12:00:00.000"},
  {"semantics", "dateformat dmy reads separated dates day first",
   "SET DATEFORMAT dmy SELECT CONVERT(datetime, '05/01/2024'), CONVERT(datetime, '20240105'), CONVERT(datetime, '2024-05-01T10:00:00')",
   "2024-01-05 00:00:00.000|2024-01-05 00:00:00.000|2024-05-01 10:00:00.000"},
  {"semantics", "dateformat dmy with year first reads y-d-m (SQL Server's datetime rule)",
   "SET DATEFORMAT dmy SELECT CONVERT(datetime, '2024-01-05 10:00:00.000')", "2024-05-01 10:00:00.000"},
  {"semantics", "datediff dateadd datepart",
   "DECLARE @a datetime = '20240101 09:50:00', @b datetime = '20240101 10:20:00' "
   "SELECT DATEDIFF(second, @a, @b), DATEDIFF(day, @a, DATEADD(day, 3, @a)), DATEPART(hour, @b), DATEPART(week, '20240107'), DATEADD(month, 1, '20240131')",
   "1800|3|10|2|2024-02-29 00:00:00.000"},  // 2024-01-07 is a Sunday: week 2 under DATEFIRST 7
  {"semantics", "datepart week with datefirst 1", "SET DATEFIRST 1 SELECT DATEPART(week, '20240108'), DATEPART(weekday, '20240108')", "2|1"},
  {"semantics", "string functions",
   "SELECT LEN(N'ab  '), LTRIM(N'  a'), RTRIM(N'a  ') + N'|', UPPER(N'čx'), SUBSTRING(N'abcdef', 2, 3), LEFT(N'abc', 2), RIGHT(N'abc', 2), REPLACE(N'aXa', N'X', N'-'), CHARINDEX(N'c', N'abc')",
   "2|a|a||ČX|bcd|ab|bc|a-a|3"},
  {"semantics", "numeric functions", "SELECT ROUND(2.567, 2), ROUND(2.567, 2, 1), ABS(-3), FLOOR(2.7), CEILING(2.1)", "2.570|2.560|3|2|3"},
  {"semantics", "getdate is a datetime", "SELECT CASE WHEN GETDATE() > '20200101' THEN 1 ELSE 0 END", "1"},

  {"semantics", "datetime arithmetic and day numbers",
   "CREATE TABLE KP(Datum datetime, CasOd datetime)\nINSERT KP VALUES(1, '19000102 10:00')\n"
   "DECLARE @Den datetime = '20240115', @d datetime = '20240115 17:45'\n"
   "SELECT @Den + KP.CasOd - 1, DATEADD(day, DATEDIFF(day, 0, @d), 0) FROM KP WHERE KP.Datum = 1",
   "2024-01-15 10:00:00.000|2024-01-15 00:00:00.000"},
  {"semantics", "quotename and like classes",
   "SELECT QUOTENAME(N'a]b'), CASE WHEN N'AB(1)' LIKE N'%[^A-Z0-9(), ]%' THEN 1 ELSE 0 END, CASE WHEN N'a-b' LIKE N'%[^A-Z0-9(), ]%' THEN 1 ELSE 0 END",
   "[a]]b]|0|1"},
  {"semantics", "computed column over a concatenation",
   "CREATE TABLE Z(Prijmeni nvarchar(20), Jmeno nvarchar(20) NULL, PrijmeniJmeno AS (Prijmeni + ISNULL(N' ' + Jmeno, N'')))\n"
   "INSERT Z(Prijmeni, Jmeno) VALUES(N'Novák', N'Jan'), (N'Svoboda', NULL)\nSELECT PrijmeniJmeno FROM Z ORDER BY Prijmeni", "Novák Jan;Svoboda"},
  {"lexical", "a bare CR ends a line", "DECLARE @g int=NULL \rSET @g = 4 \rSELECT @g \r-- comment\rSELECT 5", "4 // 5"},
  {"control", "if on a scalar subquery in lower case",
   "CREATE TABLE N(ID int, BP bit)\nINSERT N VALUES(5, 1)\nif(Select T.BP From N T Where T.ID=5)=1 \r  begin \r select 1 \r  end \r", "1"},
  {"procedures", "inline table-valued function",
   "CREATE TABLE t(a int, b nvarchar(5))\nINSERT t VALUES(1, N'x'),(2, N'y'),(3, N'z')\nGO\n"
   "CREATE FUNCTION dbo.tf(@m int, @n nvarchar(5)) RETURNS TABLE AS RETURN (SELECT a, b FROM t WHERE a > @m AND b <> @n)\nGO\n"
   "DECLARE @k int = 1\nSELECT F.a FROM dbo.tf(@k, N'Z') F ORDER BY F.a", "2"},
  {"procedures", "scalar function with a body",
   "CREATE TABLE t(ID int, x int)\nCREATE TABLE u(y int)\nINSERT t VALUES(1, NULL)\nINSERT u VALUES(4),(3)\nGO\n"
   "CREATE FUNCTION dbo.f(@i int) RETURNS int AS BEGIN DECLARE @d int SELECT @d=x FROM t WHERE ID=@i IF @d IS NULL SELECT @d=MIN(y) FROM u RETURN @d END\nGO\n"
   "SELECT dbo.f(1), dbo.f(2)", "3|3"},
  // --- procedures ------------------------------------------------------------------------------
  {"procedures", "defaults output return named args",
   "CREATE PROCEDURE dbo.p @a int, @b int = 10, @c int = NULL OUT AS\nBEGIN\n  SET NOCOUNT ON\n  SET @c = @a + @b\n  RETURN @c * 2\nEND\nGO\n"
   "DECLARE @r int, @o int\nEXEC @r = p 1, @c = @o OUT\nSELECT @r, @o\nEXEC @r = dbo.p @b = 5, @a = 2\nSELECT @r",
   "22|11 // 14"},
  {"procedures", "return value read as the client does",
   "CREATE PROCEDURE dbo.UP_X @IDZam int, @Kod nvarchar(20) AS RETURN 0\nGO\nDECLARE @ret integer\nEXEC @ret=UP_X 12, N'AB1'\nSELECT @ret", "0"},
  {"procedures", "missing parameter 201", "CREATE PROCEDURE p @a int AS RETURN 1\nGO\nEXEC p", "", 201},
  {"procedures", "too many arguments 8144", "CREATE PROCEDURE p @a int AS RETURN 1\nGO\nEXEC p 1, 2", "", 8144},
  {"procedures", "unknown procedure 2812", "EXEC nothere", "", 2812},
  {"procedures", "result sets from a procedure", "CREATE PROCEDURE p AS SELECT 1 SELECT 2\nGO\nEXEC p", "1 // 2"},
  {"procedures", "procedure temp table is local", "CREATE PROCEDURE p AS CREATE TABLE #x(a int) INSERT #x VALUES(1)\nGO\nEXEC p\nSELECT CASE WHEN OBJECT_ID(N'tempdb..#x') IS NULL THEN 0 ELSE 1 END", "0"},
  {"procedures", "caller temp table visible in procedure",
   "CREATE PROCEDURE p AS SELECT SUM(a) FROM #r\nGO\nCREATE TABLE #r(a int)\nINSERT #r VALUES(2),(3)\nEXEC p", "5"},
  {"procedures", "dynamic sql", "CREATE TABLE t(a int)\nINSERT t VALUES(NULL)\nEXEC(N'UPDATE t SET a=1 WHERE a IS NULL')\nSELECT a FROM t", "1"},

  // --- triggers --------------------------------------------------------------------------------
  {"triggers", "for insert with inserted",
   "CREATE TABLE dbo.N(ID int IDENTITY(1,1) NOT NULL, IDSkupiny int NULL, CONSTRAINT PK__N__ID PRIMARY KEY CLUSTERED (ID))\nGO\n"
   "CREATE TRIGGER dbo.ht_N_Insert ON dbo.N FOR INSERT AS\nSET NOCOUNT ON\nUPDATE N SET IDSkupiny=ID WHERE IDSkupiny IS NULL AND ID IN (SELECT I.ID FROM INSERTED I)\nGO\n"
   "INSERT N(IDSkupiny) VALUES(NULL)\nINSERT N(IDSkupiny) VALUES(1)\nINSERT N(IDSkupiny) VALUES(NULL)\nSELECT ID, IDSkupiny FROM N ORDER BY ID\nSELECT SCOPE_IDENTITY()",
   "1|1;2|1;3|3 // 3"},

  {"triggers", "rollback in a trigger ends the batch",
   "CREATE TABLE t(a int)\nGO\nCREATE TRIGGER dbo.tr ON t FOR INSERT AS\nIF EXISTS(SELECT * FROM INSERTED WHERE a < 0) ROLLBACK TRAN\nGO\n"
   "INSERT t VALUES(1)\nGO\nBEGIN TRAN\nINSERT t VALUES(-1)\nSELECT 'not here'\nGO\nSELECT a, @@TRANCOUNT FROM t", "1|0", 3609},
  // --- transactions and errors -----------------------------------------------------------------
  {"transactions", "trancount nesting", "BEGIN TRAN BEGIN TRAN SELECT @@TRANCOUNT COMMIT SELECT @@TRANCOUNT COMMIT TRAN SELECT @@TRANCOUNT", "2 // 1 // 0"},
  {"transactions", "rollback undoes", "CREATE TABLE t(a int)\nBEGIN TRAN INSERT t VALUES(1) ROLLBACK TRAN\nSELECT count(*) FROM t", "0"},
  {"transactions", "commit without begin 3902", "COMMIT TRAN", "", 3902},
  {"transactions", "save points roll back part of a transaction",
   "CREATE TABLE t(a int)\nBEGIN TRAN outer_t INSERT t VALUES(1) SAVE TRAN s1 INSERT t VALUES(2) SAVE TRAN s2 INSERT t VALUES(3)\n"
   "ROLLBACK TRAN s2 SELECT count(*), @@TRANCOUNT FROM t ROLLBACK TRAN s1 SAVE TRANSACTION s1 INSERT t VALUES(4) COMMIT\nSELECT a FROM t ORDER BY a",
   "2|1 // 1;4"},
  {"transactions", "rollback to the outer transaction's name", "CREATE TABLE t(a int)\nBEGIN TRAN outer_t SAVE TRAN s INSERT t VALUES(1) ROLLBACK TRAN outer_t\nSELECT count(*), @@TRANCOUNT FROM t", "0|0"},
  {"transactions", "rollback to an unknown save point 6401", "BEGIN TRAN SAVE TRAN s ROLLBACK TRAN other", "", 6401},
  {"transactions", "save point without a transaction 628", "SAVE TRAN s", "", 628},
  {"transactions", "implicit transactions begin at the first statement on a table",
   "CREATE TABLE t(a int)\nGO\nSET IMPLICIT_TRANSACTIONS ON\nSELECT 1, @@TRANCOUNT\nINSERT t VALUES(1)\nSELECT @@TRANCOUNT\nROLLBACK\n"
   "SELECT count(*) FROM t\nSELECT @@TRANCOUNT\nCOMMIT\nSET IMPLICIT_TRANSACTIONS OFF\nINSERT t VALUES(2)\nSELECT @@TRANCOUNT",
   "1|0 // 1 // 0 // 1 // 0"},
  {"transactions", "xact_abort rolls back the transaction",
   "CREATE TABLE t(a int NOT NULL)\nGO\nSET XACT_ABORT ON\nBEGIN TRAN\nINSERT t VALUES(1)\nINSERT t VALUES(NULL)\nCOMMIT TRAN\nGO\nSELECT count(*), @@TRANCOUNT FROM t",
   "0|0", 515},
  {"transactions", "without xact_abort a statement error continues",
   "CREATE TABLE t(a int NOT NULL)\nGO\nBEGIN TRAN\nINSERT t VALUES(1)\nINSERT t VALUES(NULL)\nSELECT @@ERROR\nCOMMIT TRAN\nSELECT count(*) FROM t",
   "515 // 1", 515},
  {"transactions", "procedure transaction pattern",
   "CREATE TABLE t(a int NOT NULL)\nGO\n"
   "CREATE PROCEDURE p @a int AS\nSET NOCOUNT ON\nDECLARE @TranCountPred int\nSET @TranCountPred=@@trancount\nIF @TranCountPred=0 BEGIN TRAN\n"
   "INSERT t VALUES(@a)\nIF @@ERROR<>0 GOTO CHYBA\nIF @TranCountPred=0 COMMIT TRAN\nRETURN 0\nCHYBA:\nIF @@trancount>0 AND @TranCountPred=0 ROLLBACK TRAN\nRETURN 1\nGO\n"
   "DECLARE @r int EXEC @r = p 5 SELECT @r\nEXEC @r = p NULL SELECT @r, @@TRANCOUNT\nSELECT count(*) FROM t",
   "0 // 1|0 // 1", 515},
  {"errors", "raiserror with severity state and arguments",
   "RAISERROR(N'Na databázi %s probíhá změnové řízení.', 16, 1, N'demo')\nSELECT @@ERROR", "50000", 50000},
  {"errors", "raiserror informational is no error", "RAISERROR(N'info', 10, 1) SELECT @@ERROR", "0"},

  // --- temporary tables, cursors, catalogue ----------------------------------------------------
  {"temp", "temporary table life", "CREATE TABLE #T(a int)\nINSERT #T VALUES(1)\nSELECT a FROM #t\n"
   "IF OBJECT_ID(N'tempdb..#T') IS NOT NULL BEGIN DROP TABLE #T END\nSELECT CASE WHEN OBJECT_ID(N'tempdb..#T') IS NULL THEN 1 ELSE 0 END", "1 // 1"},
  {"cursors", "local fast forward cursor",
   "CREATE TABLE t(a int)\nINSERT t VALUES(1),(2),(3)\nDECLARE @a int, @s int = 0\n"
   "DECLARE c CURSOR LOCAL FAST_FORWARD FOR SELECT a FROM t\nOPEN c\nFETCH NEXT FROM c INTO @a\nWHILE @@FETCH_STATUS = 0 BEGIN SET @s = @s + @a FETCH NEXT FROM c INTO @a END\nCLOSE c\nDEALLOCATE c\nSELECT @s",
   "6"},
  {"catalogue", "sys.objects and connections",
   "CREATE TABLE t(a int, CONSTRAINT UQ_t UNIQUE(a))\n"
   "SELECT o.name, o.type FROM sys.objects o WHERE o.parent_object_id = OBJECT_ID(N't')\n"
   "DECLARE @id nvarchar(50) SELECT @id = convert(nvarchar(50), connection_id) FROM master.sys.dm_exec_connections WHERE session_id=@@SPID\n"
   "SELECT CASE WHEN EXISTS(SELECT * FROM master.sys.dm_exec_connections WHERE connection_id=@id) THEN 1 ELSE 0 END",
   "UQ_t|UQ // 1"},
  {"catalogue", "three-part names and use",
   "CREATE TABLE dbo.K(a int)\nINSERT conf.dbo.K VALUES(4)\nUSE conf\nSELECT a FROM conf.dbo.K", "4"},

  // --- exact decimals --------------------------------------------------------------------------
  {"decimal", "cast keeps every digit",
   "SELECT CAST(123456789012.345678 AS decimal(18,6)), CAST(99999999999.999999 AS decimal(17,6)), CAST(-0.000001 AS decimal(7,6)), "
   "CAST(12345678901234567890123456789.123456789 AS decimal(38,9))",
   "123456789012.345678|99999999999.999999|-0.000001|12345678901234567890123456789.123456789"},
  {"decimal", "more digits than declared overflow 8115", "SELECT CAST(123456789012.345678 AS decimal(17,6))", "", 8115},
  {"decimal", "rounding up into another digit overflows", "SELECT CAST(99999999999.9999995 AS decimal(17,6))", "", 8115},
  {"decimal", "cast rounds half away from zero",
   "SELECT CAST(2.345 AS decimal(5,2)), CAST(-2.345 AS decimal(5,2)), CAST(2.344 AS decimal(5,2)), CAST(N' 12.5 ' AS decimal(4,0)), CAST(1.23456 AS money)",
   "2.35|-2.35|2.34|13|1.2346"},
  {"decimal", "text that is no decimal 8114", "SELECT CAST(N'1e3' AS decimal(5,0))", "", 8114},
  {"decimal", "to integers cuts toward zero", "SELECT CAST(2.9 AS int), CAST(-2.9 AS int), CAST(CAST(1.5 AS decimal(5,2)) AS nvarchar(10))", "2|-2|1.50"},
  {"decimal", "stored and found exactly",
   "CREATE TABLE t(a decimal(38,10), b numeric(19,4))\n"
   "INSERT t VALUES(1234567890123456789012345678.0123456789, 922337203685477.5807)\n"
   "SELECT a, b FROM t WHERE a = 1234567890123456789012345678.0123456789 AND b > 922337203685477.5806",
   "1234567890123456789012345678.0123456789|922337203685477.5807"},
  {"decimal", "sum and avg exact",
   "CREATE TABLE t(a decimal(10,2))\nINSERT t VALUES(0.10),(0.20),(0.30),(NULL)\nSELECT SUM(a), AVG(a), MIN(a), MAX(a), COUNT(a) FROM t",
   "0.60|0.200000|0.10|0.30|3"},
  {"decimal", "avg cuts at its scale", "CREATE TABLE t(a decimal(5,0))\nINSERT t VALUES(1),(1),(0)\nSELECT AVG(a), SUM(DISTINCT a) FROM t", "0.666666|1"},
  {"decimal", "sum beyond 38 digits overflows 8115",
   "CREATE TABLE t(a decimal(38,0))\nINSERT t VALUES(99999999999999999999999999999999999999),(1)\nSELECT SUM(a) FROM t", "", 8115},
  {"decimal", "division of constants", "SELECT 1.0/3, 2.0/3, CAST(2 AS decimal(5,0)) / 3, 10.5 % 3, -7.5 % 2", "0.333333|0.666666|0.666666|1.5|-1.5"},
  {"decimal", "wide operands keep 6 digits of scale",
   "SELECT CAST(2 AS decimal(38,10)) / CAST(3 AS decimal(38,10)), CAST(1.1 AS decimal(38,10)) * CAST(1.1 AS decimal(38,10))",
   "0.666666|1.210000"},
  {"decimal", "arithmetic overflow 8115", "SELECT CAST(99999999999999999999999999999999999999 AS decimal(38,0)) + 1", "", 8115},
  {"decimal", "decimal divide by zero 8134", "SELECT 1.5 / 0", "", 8134},
  {"decimal", "round keeps the scale",
   "SELECT ROUND(123.4567, 2), ROUND(123.4567, -1), ROUND(123.4567, 2, 1), ROUND(-2.5, 0), FLOOR(-1.5), CEILING(-1.5), FLOOR(1.5), CEILING(1.5)",
   "123.4600|120.0000|123.4500|-3.0|-2|-1|1|2"},
  {"decimal", "round into another digit overflows", "SELECT ROUND(999.5, 0)", "", 8115},
  {"decimal", "unary minus, abs and sign", "DECLARE @d decimal(5,2) = -1.5 SELECT -@d, ABS(@d), SIGN(@d), @d * 1", "1.50|1.50|-1|-1.50"},
  {"decimal", "compared with integers and floats",
   "SELECT CASE WHEN 1 = 1.0 THEN 1 ELSE 0 END, CASE WHEN 2 > 1.5 THEN 1 ELSE 0 END, CASE WHEN 2.0 IN (1, 2) THEN 1 ELSE 0 END, "
   "CASE WHEN 1.5 = 1.5E0 THEN 1 ELSE 0 END, CASE 2 WHEN 2.00 THEN 1 ELSE 0 END, 1.5 + 1E0",
   "1|1|1|1|1|2.5"},
  {"decimal", "in a subquery's integers and decimals",
   "CREATE TABLE t(a decimal(5,1), b int)\nINSERT t VALUES(2.0, 2),(2.5, 3)\n"
   "SELECT count(*) FROM t WHERE a IN (SELECT b FROM t)\nSELECT count(*) FROM t WHERE b IN (SELECT a FROM t)",
   "1 // 1"},
  {"decimal", "ordered as numbers whatever their scale",
   "CREATE TABLE t(a decimal(10,3))\nCREATE INDEX ix ON t(a)\nINSERT t VALUES(-1.5),(-1.25),(0),(2),(-10),(0.001),(10)\n"
   "SELECT a FROM t ORDER BY a\nSELECT count(*) FROM t WHERE a BETWEEN -1.5 AND 2 AND a <> 0",
   "-10.000;-1.500;-1.250;0.000;0.001;2.000;10.000 // 4"},
  {"decimal", "unique whatever the scale written", "CREATE TABLE t(a decimal(10,2) UNIQUE)\nINSERT t VALUES(1.5)\nINSERT t VALUES(1.50)", "", 2627},
  {"decimal", "group by and distinct", "CREATE TABLE t(a decimal(10,2), n int)\nINSERT t VALUES(1.5, 1),(1.50, 2),(2, 3)\nSELECT a, SUM(n) FROM t GROUP BY a ORDER BY a\nSELECT COUNT(DISTINCT a) FROM t",
   "1.50|3;2.00|3 // 2"},
  {"decimal", "variables and columns update exactly",
   "CREATE TABLE t(a decimal(18,6))\nINSERT t VALUES(123456789012.345678)\nUPDATE t SET a = a + 0.000001\n"
   "DECLARE @a decimal(18,6) SELECT @a = a FROM t SELECT @a, @a - 123456789012",
   "123456789012.345679|0.345679"},
};
// clang-format on

void PrintTo(const Case& c, std::ostream* os) { *os << c.group << ": " << c.name; }

// Flattens the result sets into the text form used by kCases. Values within a row are joined by
// "|", rows by ";" and sets by " // ", with separators only between items. Column names and types
// are not compared, only values. For example, sets {{1,2},{3,4}} and {{5}} give "1|2;3|4 // 5". No
// sets give "". A set with no rows contributes nothing but is still framed by " // ", so an empty
// middle set shows as "a //  // b".
std::string render(const std::vector<localdb::ResultSet>& sets) {
  std::string out;
  for (size_t s = 0; s < sets.size(); ++s) {
    // The set separator goes before every set but the first, so a single set never begins with "
    // // ".
    if (s) out += " // ";
    // The row separator goes before every row but the first within the same set.
    for (size_t r = 0; r < sets[s].rows.size(); ++r) {
      if (r) out += ";";
      for (size_t c = 0; c < sets[s].rows[r].size(); ++c) {
        if (c) out += "|";
        const localdb::Value& v = sets[s].rows[r][c];
        // A NULL is written as the word NULL, so a text value "NULL" could not be told from it.
        // The remaining values use asText, whose formatting the expected strings depend on, for
        // example "3.500000" for a decimal or "2024-01-15 10:00:00.000" for a datetime.
        out += v.isNull() ? "NULL" : v.asText();
      }
    }
  }
  return out;
}

// Splits a script on lines that read exactly GO once trailing blanks and carriage returns are
// dropped. The match is case-sensitive, and leading blanks are not trimmed, so " GO", "go" and "GO
// 2" stay part of the batch. For example, "DECLARE @a int = 1\nGO\nSELECT 2" gives {"DECLARE @a
// int = 1\n", "SELECT 2\n"}. A script that ends with GO gives a trailing empty batch, which the
// test still executes.
std::vector<std::string> splitGo(const std::string& script) {
  std::vector<std::string> batches;
  // getline cuts only at "\n", so a script that uses bare "\r" line ends is one line here and
  // reaches the engine unchanged.
  std::istringstream in(script);
  std::string line, cur;
  while (std::getline(in, line)) {
    // Trims a copy: the line kept in the batch keeps its blanks and "\r", and only the GO test
    // sees the trimmed form.
    std::string t = line;
    while (!t.empty() && (t.back() == ' ' || t.back() == '\r')) t.pop_back();
    // An exact comparison. A GO line is dropped rather than appended, so no batch contains the
    // word GO.
    if (t == "GO") {
      batches.push_back(cur);
      cur.clear();
    } else {
      // getline removed the "\n", so it is put back to keep the engine's line numbers and
      // line-ending comments intact.
      cur += line + "\n";
    }
  }
  // The last batch is pushed even when empty, so the result always has at least one element,
  // including for an empty script.
  batches.push_back(cur);
  return batches;
}

// Value-parameterised fixture: INSTANTIATE_TEST_SUITE_P below turns each entry of kCases into its
// own test.
class Conformance : public ::testing::TestWithParam<Case> {};

// Each case runs against a fresh server in its own directory, with a new database conf created
// through a master connection. Tables such as t therefore never carry over between cases. The
// cases that use three-part names ("conf.dbo.K", "conf.dbo.p") or USE conf rely on that database
// name.
TEST_P(Conformance, MatchesSqlServer) {
  // A reference into kCases, whose address is stable for the whole run and is used in the
  // directory name.
  const Case& c = GetParam();
  // Process id plus the case's address in kCases gives a directory unique to this case in this
  // process, so concurrent runs of the binary, and cases of one run, never share files.
  auto dir =
      std::filesystem::temp_directory_path() / ("localdb_conf_" + std::to_string(::getpid()) + "_" +
                                                std::to_string(reinterpret_cast<uintptr_t>(&c)));
  // Clears leftovers of an earlier run that happened to get the same name, so the server always
  // opens an empty directory.
  std::filesystem::remove_all(dir);
  {
    // The inner block ends the lifetime of the server and both connections before the directory is
    // removed at the end of the test.
    auto server = localdb::Server::open(dir);
    // The connection returned here is used only for this statement and is not kept.
    server->connect("master")->execute("CREATE DATABASE conf");
    auto conn = server->connect("conf");
    // Result sets of every batch are collected in order into one list, so render sees the script's
    // output as one sequence.
    std::vector<localdb::ResultSet> sets;
    // Only the first error is kept, with its text for the failure message; firstError stays 0 when
    // no message has severity above 10.
    int firstError = 0;
    std::string firstText;
    // Every batch runs, even after an error in an earlier one. This lets a case check state after
    // a failure, as "rollback in a trigger ends the batch" does with its final SELECT.
    for (const std::string& batch : splitGo(c.script)) {
      localdb::BatchResult r = conn->execute(batch);
      // Moves the sets out of the batch result, which is not used afterwards.
      for (auto& rs : r.resultSets) sets.push_back(std::move(rs));
      // Messages of severity 10 or below (PRINT, informational RAISERROR) are not errors. Later
      // errors after the first are ignored, so "without xact_abort a statement error continues"
      // records only 515.
      for (const auto& m : r.messages)
        if (m.severity > 10 && firstError == 0) {
          firstError = m.number;
          firstText = m.text;
        }
    }
    // EXPECT rather than ASSERT, so a wrong error number and wrong output are both reported. The
    // engine's text for the first error is printed to explain a mismatch.
    EXPECT_EQ(firstError, c.error) << c.group << ": " << c.name << ": " << firstText;
    // Compares the whole rendered text, so extra, missing or reordered result sets fail the case
    // as well.
    EXPECT_EQ(render(sets), c.expected) << c.group << ": " << c.name;
  }
  // Removes the case's files once the server is gone, so the temporary directory does not fill up
  // across cases.
  std::filesystem::remove_all(dir);
}

// Builds the gtest name from group and name. gtest accepts only letters, digits and underscores,
// so every other byte becomes "_", including each byte of a non-ASCII letter. The index is
// appended because different names can become equal after that replacement. For example, index 30
// of ("ddl", "not null violation 515") becomes "ddl_not_null_violation_515_30".
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  std::string n = std::string(info.param.group) + "_" + info.param.name;
  // The cast to unsigned char keeps isalnum defined for bytes above 127, which a plain char could
  // pass as negative.
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n + "_" + std::to_string(info.index);
}

// Registers every entry of kCases under the prefix Cases, named by caseName.
INSTANTIATE_TEST_SUITE_P(Cases, Conformance, ::testing::ValuesIn(kCases), caseName);

// The precision and scale of decimal results, as SQL Server derives them from the operands
// (a constant integer counts its digits, an int column or variable 10).
TEST(DecimalResultTypes, FollowSqlServersRules) {
  // One expression evaluated in a one-row SELECT. The test checks the precision and scale reported
  // for its column and the text of its value, which shows the scale in its trailing digits.
  struct TypeCase {
    const char* expression;
    int precision, scale;
    const char* value;
  };
  // Worked derivations with SQL Server's rules. decimal(10,2)+decimal(5,4) has scale max(2,4)=4
  // and precision max(8,1)+4+1=13. Multiplication gives 10+5+1=16 and scale 2+4=6. Division gives
  // scale max(6, 2+5+1)=8 and precision 10-2+4+8=20. The remainder has precision min(8,1)+4=5 and
  // scale 4. When a result exceeds 38 digits, precision is capped at 38 and the scale shrinks, to
  // no less than 6: (38,10)*(38,10) becomes (38,6).
  const TypeCase cases[] = {
      {"CAST(1 AS decimal(10,2)) + CAST(1 AS decimal(5,4))", 13, 4, "2.0000"},
      {"CAST(1 AS decimal(10,2)) - CAST(1 AS decimal(5,4))", 13, 4, "0.0000"},
      {"CAST(1.5 AS decimal(10,2)) * CAST(1.5 AS decimal(5,4))", 16, 6, "2.250000"},
      {"CAST(1 AS decimal(10,2)) / CAST(3 AS decimal(5,4))", 20, 8, "0.33333333"},
      {"CAST(7 AS decimal(10,2)) % CAST(4 AS decimal(5,4))", 5, 4, "3.0000"},
      {"CAST(1 AS decimal(38,10)) * CAST(1 AS decimal(38,10))", 38, 6, "1.000000"},
      {"CAST(1 AS decimal(38,10)) / CAST(3 AS decimal(38,10))", 38, 6, "0.333333"},
      {"CAST(1 AS decimal(38,30)) * CAST(1 AS decimal(10,8))", 38, 27,
       "1.000000000000000000000000000"},
      {"7.0 / 2", 7, 6, "3.500000"},
      {"CAST(1 AS decimal(10,2)) + @i", 13, 2, "8.00"},
      {"CAST(1 AS decimal(10,2)) * @b", 30, 2, "7.00"},
      {"(SELECT SUM(a) FROM t)", 38, 2, "3.75"},
      {"(SELECT AVG(a) FROM t)", 38, 6, "1.875000"},
      {"CAST(1.25 AS decimal(4,2))", 4, 2, "1.25"},
      {"123.450", 6, 3, "123.450"},
      {"CASE WHEN 1 = 1 THEN CAST(1 AS decimal(5,1)) ELSE CAST(2 AS decimal(4,3)) END", 7, 3,
       "1.000"},
  };
  // The name depends only on the process id, unlike the per-case directories above, since this
  // test opens a single server.
  auto dir =
      std::filesystem::temp_directory_path() / ("localdb_dectypes_" + std::to_string(::getpid()));
  // Starts from an empty directory even if an earlier run of the same process id left files
  // behind.
  std::filesystem::remove_all(dir);
  {
    auto server = localdb::Server::open(dir);
    // Creates the database conf through a master connection before connecting to it, as in each
    // conformance case.
    server->connect("master")->execute("CREATE DATABASE conf");
    auto conn = server->connect("conf");
    // Table t holds 1.25 and 2.50. SUM keeps scale 2 with precision 38, giving 3.75. AVG widens
    // the scale to 6, giving 1.875000. ASSERT stops the test at once if the table cannot be made.
    ASSERT_FALSE(
        conn->execute("CREATE TABLE t(a decimal(5,2))\nINSERT t VALUES(1.25),(2.50)").hasError());
    // An int variable counts as decimal(10,0) and a bigint as decimal(19,0). That gives (10,2)+@i
    // precision max(8,10)+2+1=13, and (10,2)*@b precision 10+19+1=30. A constant counts its own
    // digits: in "7.0 / 2", 7.0 is (2,1) and 2 is (1,0), so the scale is max(6,3)=6 and the
    // precision 2-1+0+6=7.
    for (const TypeCase& c : cases) {
      // Both variables are declared in every batch, so each expression may use @i and @b. Their
      // value 7 gives "8.00" for 1+@i and "7.00" for 1*@b.
      localdb::BatchResult r =
          conn->execute(std::string("DECLARE @i int = 7, @b bigint = 7 SELECT ") + c.expression);
      // messages.at(0) is read only when the assertion fails. ASSERT ends the test at the first
      // expression that raises an error.
      ASSERT_FALSE(r.hasError()) << c.expression << ": " << r.messages.at(0).text;
      // Precision and scale come from the result column's metadata, not from the value's text, so
      // both are checked independently of formatting.
      const localdb::Column& col = r.resultSets.at(0).columns.at(0);
      // A mismatch names the expression, so the failing derivation can be found among the cases.
      EXPECT_EQ(col.precision, c.precision) << c.expression;
      EXPECT_EQ(col.scale, c.scale) << c.expression;
      // The text must show every digit of the scale, for example "2.0000" rather than "2", and the
      // truncated "0.33333333" for a division.
      EXPECT_EQ(r.resultSets[0].rows.at(0).at(0).asText(), c.value) << c.expression;
    }
    // SQL Server's wording of an overflow names the type converted from.
    localdb::BatchResult r = conn->execute("SELECT CAST(99999999999.9999995 AS decimal(17,6))");
    // Exactly one message: the overflow error, with no further messages from the same batch.
    ASSERT_EQ(r.messages.size(), 1u);
    // The wording names numeric as the source type, since the literal 99999999999.9999995 is
    // itself a decimal, and numeric as the target, as SQL Server phrases it.
    EXPECT_EQ(r.messages[0].text,
              "Arithmetic overflow error converting numeric to data type numeric.");
  }
  // Removes this test's directory once the server's lifetime has ended with the block above.
  std::filesystem::remove_all(dir);
}

}  // namespace
