// Node's tedious with its defaults against the server. Usage: node tedious_client.js SCENARIO,
// with LOCALDB_PORT, LOCALDB_LOGIN and LOCALDB_PASSWORD in the environment. Prints "ok" when
// every check of the scenario holds, else exits with the reason.
'use strict';
const { Connection, Request, TYPES } = require('tedious');

function connect() {
  return new Promise((resolve, reject) => {
    const c = new Connection({
      server: '127.0.0.1',
      authentication: {
        type: 'default',
        options: { userName: process.env.LOCALDB_LOGIN, password: process.env.LOCALDB_PASSWORD },
      },
      options: {
        port: Number(process.env.LOCALDB_PORT),
        database: 'db',
        encrypt: false,
        trustServerCertificate: true,
      },
    });
    c.on('error', reject);
    c.connect((err) => (err ? reject(err) : resolve(c)));
  });
}

// Runs a request; resolves with its rows (arrays of values), output parameters and status.
function run(c, sql, params = [], how = 'execSql', timeout) {
  return new Promise((resolve, reject) => {
    const rows = [];
    const outputs = {};
    let status;
    const r = new Request(sql, (err) => (err ? reject(err) : resolve({ rows, outputs, status })));
    if (timeout !== undefined) r.setTimeout(timeout);
    for (const [name, type, value, output, options] of params) {
      if (output) r.addOutputParameter(name, type, value, options);
      else r.addParameter(name, type, value, options);
    }
    r.on('row', (columns) => rows.push(columns.map((col) => col.value)));
    r.on('returnValue', (name, value) => { outputs[name] = value; });
    r.on('doneProc', (rowCount, more, returnStatus) => { status = returnStatus; });
    c[how](r);
  });
}

function transaction(c, what, ...args) {
  return new Promise((resolve, reject) =>
    c[what]((err) => (err ? reject(err) : resolve()), ...args));
}

function check(got, want, what) {
  const g = JSON.stringify(got), w = JSON.stringify(want);
  const short = (s) => (s.length > 300 ? s.slice(0, 300) + '...' : s);
  if (g !== w) throw new Error(`${what}: got ${short(g)}, want ${short(w)}`);
}

const scenarios = {
  // The login's start-up settings (SET TRANSACTION ISOLATION LEVEL ...) pass; an isolation
  // level of the connection's own is set by a batch.
  async settings() {
    const c = await connect();
    check((await run(c, 'SELECT @@LOCK_TIMEOUT, @@TRANCOUNT', [], 'execSqlBatch')).rows,
          [[-1, 0]], 'after login');
    await run(c, 'SET TRANSACTION ISOLATION LEVEL SERIALIZABLE SET LOCK_TIMEOUT 500', [],
              'execSqlBatch');
    check((await run(c, 'SELECT @@LOCK_TIMEOUT')).rows, [[500]], 'lock timeout');
    c.close();
  },

  async transactions() {
    const c = await connect();
    await transaction(c, 'beginTransaction');
    await run(c, 'INSERT t(a) VALUES(@a)', [['a', TYPES.Int, 101]]);
    await transaction(c, 'saveTransaction', 'before_two');
    await run(c, 'INSERT t(a) VALUES(102)');
    await transaction(c, 'rollbackTransaction', 'before_two');
    const mine = 'SELECT @@TRANCOUNT, count(*) FROM t WHERE a > 100';
    check((await run(c, mine)).rows, [[1, 1]], 'save point');
    await transaction(c, 'commitTransaction');
    await transaction(c, 'beginTransaction');
    await run(c, 'INSERT t(a) VALUES(103)');
    await transaction(c, 'rollbackTransaction');
    check((await run(c, mine)).rows, [[0, 1]], 'rolled back');
    c.close();
  },

  async parameters() {
    const c = await connect();
    const when = new Date(Date.UTC(2024, 4, 1, 10, 20, 30, 500));
    const values = [
      ['bit', TYPES.Bit, true], ['tiny', TYPES.TinyInt, 200], ['small', TYPES.SmallInt, -3000],
      ['int', TYPES.Int, 123456], ['big', TYPES.BigInt, '9007199254740993'],
      ['dec', TYPES.Decimal, 12345.678, false, { precision: 18, scale: 3 }],
      ['num', TYPES.Numeric, -0.5, false, { precision: 5, scale: 2 }],
      ['flt', TYPES.Float, 1.25], ['rl', TYPES.Real, 0.5], ['money', TYPES.Money, 12.5],
      ['ch', TYPES.Char, 'ab', false, { length: 4 }], ['nch', TYPES.NChar, 'ř', false, { length: 2 }],
      ['vc', TYPES.VarChar, 'žluť'], ['nvc', TYPES.NVarChar, 'kůň'],
      ['vmax', TYPES.VarChar, 'x'.repeat(9000), false, { length: Infinity }],
      ['nmax', TYPES.NVarChar, 'ů'.repeat(5000), false, { length: Infinity }],
      ['dt', TYPES.DateTime, when], ['dt2', TYPES.DateTime2, when], ['d', TYPES.Date, when],
      ['tm', TYPES.Time, when, false, { scale: 3 }],
      ['g', TYPES.UniqueIdentifier, '6F9619FF-8B86-D011-B42D-00C04FC964FF'],
    ];
    const select = 'SELECT ' + values.map(([n]) => '@' + n).join(', ');
    const got = (await run(c, select, values)).rows[0].map((v) =>
      v instanceof Date ? v.toISOString() : v);
    check(got, [true, 200, -3000, 123456, '9007199254740993', 12345.678, -0.5, 1.25, 0.5, 12.5,
                'ab  ', 'ř ', 'žluť', 'kůň', 'x'.repeat(9000), 'ů'.repeat(5000),
                '2024-05-01T10:20:30.500Z', '2024-05-01T10:20:30.500Z',
                '2024-05-01T00:00:00.000Z', '10:20:30.500', '6F9619FF-8B86-D011-B42D-00C04FC964FF'],
          'values');
    const nulls = values.map(([n, t, , , o]) => [n, t, null, false, o]);
    check((await run(c, select, nulls)).rows[0].every((v) => v === null), true, 'NULLs');
    // A procedure by name: named parameters, an output parameter and the return status.
    const p = await run(c, 'add_one', [['x', TYPES.Int, 41], ['y', TYPES.Int, null, true]],
                        'callProcedure');
    check([p.rows, p.outputs, p.status], [[[42]], { y: 42 }, 42], 'procedure');
    // sp_executesql with an output parameter.
    const e = await run(c, 'SET @o = @i * 2', [['i', TYPES.Int, 21], ['o', TYPES.Int, null, true]]);
    check(e.outputs, { o: 42 }, 'output of sp_executesql');
    c.close();
  },

  async prepared() {
    const c = await connect();
    const rows = [];
    const r = new Request('SELECT @a + 1', (err) => { if (err) throw err; });
    r.addParameter('a', TYPES.Int);
    r.on('row', (columns) => rows.push(columns[0].value));
    await new Promise((resolve, reject) => {
      r.on('prepared', resolve);
      r.on('error', reject);
      c.prepare(r);
    });
    for (const a of [1, 2, 3]) {
      await new Promise((resolve, reject) => {
        r.once('requestCompleted', resolve);
        r.once('error', reject);
        c.execute(r, { a });
      });
    }
    check(rows, [2, 3, 4], 'executions of a prepared statement');
    await new Promise((resolve) => { r.once('requestCompleted', resolve); c.unprepare(r); });
    c.close();
  },

  // A request that times out ends in about its time-out; the open transaction stays and the
  // connection takes the next request.
  async cancel() {
    const c = await connect();
    await transaction(c, 'beginTransaction');
    await run(c, 'INSERT t(a) VALUES(9)');
    let timedOut = false;
    try {
      await run(c, "WAITFOR DELAY '00:00:10'", [], 'execSql', 1000);
    } catch (err) {
      timedOut = err.code === 'ETIMEOUT';
    }
    check(timedOut, true, 'timed out');
    check((await run(c, 'SELECT @@TRANCOUNT, count(*) FROM t WHERE a = 9')).rows, [[1, 1]],
          'after the time-out');
    await transaction(c, 'rollbackTransaction');
    c.close();
  },

  // A result far larger than the server's reply buffer arrives whole; one cancelled while its
  // rows stream ends, and the connection takes the next request.
  async stream() {
    const c = await connect();
    const big = "CREATE TABLE #d(n int) DECLARE @i int = 0 " +
      "WHILE @i < 100 BEGIN INSERT #d VALUES(@i) SET @i = @i + 1 END " +
      "SELECT a.n * 100 + b.n AS n, REPLICATE(N'\u017e', 300 + a.n) AS s " +
      "FROM #d a CROSS JOIN #d b ORDER BY 1";
    const all = (await run(c, big)).rows;
    check(all.length, 10000, 'rows');
    check(all[9999], [9999, '\u017e'.repeat(399)], 'last row');
    const cut = await new Promise((resolve) => {
      let seen = 0;
      const r = new Request('SELECT a.n, REPLICATE(N\'y\', 2000) FROM #d a CROSS JOIN #d b',
        (err) => resolve({ err, seen }));
      r.on('row', () => { if (++seen === 100) c.cancel(); });
      c.execSql(r);
    });
    check(cut.err && cut.err.code, 'ECANCEL', 'cancelled');
    check(cut.seen < 10000, true, 'rows before the cancel');
    check((await run(c, 'SELECT 8')).rows, [[8]], 'after the cancel');
    c.close();
  },
};

scenarios[process.argv[2]]().then(() => console.log('ok'), (err) => {
  console.error(err.stack || err);
  process.exit(1);
});
