# pyodbc with its defaults (autocommit off) through FreeTDS's ODBC driver against the server.
# Usage: pyodbc_client.py SCENARIO; LOCALDB_PORT, LOCALDB_LOGIN, LOCALDB_PASSWORD in the
# environment. Prints "ok" when every check of the scenario holds, else fails with the reason.
import datetime
import decimal
import os
import sys
import uuid

import pyodbc


def connect():
    return pyodbc.connect(
        "DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=%s;UID=%s;PWD={%s};DATABASE=db"
        % (os.environ["LOCALDB_PORT"], os.environ["LOCALDB_LOGIN"],
           os.environ["LOCALDB_PASSWORD"]))


def check(got, want, what):
    if got != want:
        raise SystemExit("%s: got %r, want %r" % (what, got, want))


def one(cur, sql, *params):
    cur.execute(sql, *params)
    return cur.fetchone()[0]


def settings():
    c = connect()
    cur = c.cursor()
    cur.execute("SET TRANSACTION ISOLATION LEVEL READ COMMITTED SET TEXTSIZE 2147483647 "
                "SET ANSI_WARNINGS ON SET ANSI_NULLS ON SET CONCAT_NULL_YIELDS_NULL ON "
                "SET LOCK_TIMEOUT 2000 SET IMPLICIT_TRANSACTIONS OFF")
    check(one(cur, "SELECT @@LOCK_TIMEOUT"), 2000, "lock timeout")


def transactions():
    c = connect()  # autocommit off: the driver begins a transaction
    cur = c.cursor()
    check(one(cur, "SELECT @@TRANCOUNT"), 1, "a transaction at connect")
    cur.execute("INSERT t(a) VALUES(1)")
    c.rollback()
    check(one(cur, "SELECT count(*) FROM t"), 0, "rolled back")
    cur.execute("INSERT t(a) VALUES(2)")
    # The driver cancels a statement whose rows were not all read before it runs the next one:
    # the transaction stays.
    cur.execute("SELECT a FROM t")
    cur.execute("SELECT a FROM t")
    cur.execute("INSERT t(a) VALUES(3)")
    c.commit()
    other = connect()
    check(one(other.cursor(), "SELECT count(*) FROM t"), 2, "committed rows seen by another")
    other.close()
    check(one(cur, "SELECT @@TRANCOUNT"), 1, "the next transaction after commit")
    c.close()


def parameters():
    c = connect()
    c.autocommit = True
    cur = c.cursor()
    row = cur.execute("SELECT ?, ?, ?, ?, ?, ?, ?, ?, ?", 7, 2 ** 40, 1.5,
                      decimal.Decimal("123456.789"), True, "žluťoučký kůň",
                      datetime.datetime(2024, 5, 1, 10, 20, 30), datetime.date(2024, 2, 29),
                      None).fetchone()
    check(list(row), [7, 2 ** 40, 1.5, decimal.Decimal("123456.789"), True, "žluťoučký kůň",
                      datetime.datetime(2024, 5, 1, 10, 20, 30),
                      datetime.datetime(2024, 2, 29, 0, 0), None], "typed values")
    cur.execute("INSERT t(a, b) VALUES(?, ?)", 10, "ten")
    check(cur.execute("SELECT b FROM t WHERE a = ?", 10).fetchone()[0], "ten", "where")
    check(cur.execute("SELECT count(*) FROM t WHERE b = ?", None).fetchone()[0], 0, "null")
    guid = uuid.UUID("6F9619FF-8B86-D011-B42D-00C04FC964FF")
    check(cur.execute("SELECT ?", str(guid)).fetchone()[0].upper(), str(guid).upper(), "guid")
    # {CALL p(?)} with a return status and an output parameter read back by a batch.
    cur.execute("{CALL add_one(?)}", 41)
    check(cur.fetchone()[0], 42, "procedure result")
    # The same statement prepared once and executed with many parameter sets.
    cur.fast_executemany = False
    cur.executemany("INSERT t(a) VALUES(?)", [(20,), (21,), (22,)])
    check(one(cur, "SELECT count(*) FROM t WHERE a BETWEEN ? AND ?", 20, 22), 3, "executemany")


def cancel():
    c = connect()
    cur = c.cursor()
    cur.execute("INSERT t(a) VALUES(5)")
    cur.execute("SELECT a FROM t")
    cur.cancel()
    check(one(cur, "SELECT @@TRANCOUNT"), 1, "transaction after cancel")
    check(one(cur, "SELECT count(*) FROM t WHERE a = 5"), 1, "row after cancel")
    c.rollback()


def decimals():
    c = connect()
    c.autocommit = True
    cur = c.cursor()
    D = decimal.Decimal
    # Results: the wire's precision and scale, every digit.
    cur.execute("SELECT CAST(123456789012.345678 AS decimal(18,6)) AS a, "
                "CAST(-12345678901234567890123456789.123456789 AS decimal(38,9)) AS b, 7.0 / 2 AS c, "
                "CAST(922337203685477.5807 AS money) AS d, CAST(NULL AS decimal(5,2)) AS e")
    row = cur.fetchone()
    check(list(row), [D("123456789012.345678"), D("-12345678901234567890123456789.123456789"),
                      D("3.500000"), D("922337203685477.5807"), None], "results")
    check([(d[4], d[5]) for d in cur.description[:3]], [(18, 6), (38, 9), (7, 6)],
          "precision and scale")
    # Parameters: exact in, exact stored, exact out.
    cur.execute("CREATE TABLE dec(a decimal(38,10), b decimal(18,6))")
    big = D("1234567890123456789012345678.0123456789")
    cur.execute("INSERT dec VALUES(?, ?)", big, D("123456789012.345678"))
    check(one(cur, "SELECT count(*) FROM dec WHERE a = ? AND b = ?", big,
              D("123456789012.345678")), 1, "parameters compared exactly")
    check(one(cur, "SELECT SUM(b) + ? FROM dec", D("0.000001")), D("123456789012.345679"),
          "sum")
    try:
        cur.execute("SELECT CAST(? AS decimal(5,2))", D("12345.6"))
        cur.fetchall()
        raise SystemExit("overflow: no error")
    except pyodbc.Error as e:
        check("Arithmetic overflow error converting numeric to data type numeric" in str(e), True,
              "overflow message: " + str(e))


# Rows of a result far larger than the server's reply buffer, as a table's column and as a text
# of no declared length; a statement reused before its rows are read cancels them.
BIG = ("CREATE TABLE #d(n int) DECLARE @i int = 0 "
       "WHILE @i < 100 BEGIN INSERT #d VALUES(@i) SET @i = @i + 1 END "
       "SELECT a.n * 100 + b.n AS n, REPLICATE(N'ž', 300 + a.n) AS s "
       "FROM #d a CROSS JOIN #d b ORDER BY 1")


def stream():
    c = connect()
    cur = c.cursor()
    cur.execute("SET NOCOUNT ON " + BIG)
    rows = cur.fetchall()
    check(len(rows), 10000, "rows")
    check((rows[-1][0], rows[-1][1]), (9999, "ž" * 399), "last row")
    cur.execute("SELECT TOP 0 a FROM t")  # no temporary table again: the batch made its own
    cur.execute("SELECT n, s FROM (SELECT a.n * 100 + b.n AS n, REPLICATE(N'y', 500) AS s "
                "FROM #d a CROSS JOIN #d b) x WHERE n >= ? ORDER BY n", 5000)
    check(cur.fetchone()[0], 5000, "first of a parameterised stream")
    cur.execute("INSERT t(a) VALUES(6)")  # reused before the rest was read: cancelled
    check(one(cur, "SELECT count(*) FROM t WHERE a = 6"), 1, "after the cut stream")
    c.rollback()


if __name__ == "__main__":
    {"settings": settings, "transactions": transactions, "parameters": parameters,
     "cancel": cancel, "decimals": decimals, "stream": stream}[sys.argv[1]]()
    print("ok")
