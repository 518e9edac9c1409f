// The glue and result scripts run in a real JavaScript engine: a vm context stands in for the
// page, and its posting channel feeds the real bridge through the native page driver.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const vm = require('node:vm');
const readline = require('node:readline');
const { spawn } = require('node:child_process');

const driverPath = process.env.BRIDGE_PAGE_DRIVER;
if (!driverPath) throw new Error('BRIDGE_PAGE_DRIVER must name the page driver executable');

// One driver process for the file; each request is answered by one line.
const driver = spawn(driverPath, [], { stdio: ['pipe', 'pipe', 'pipe'] });
let driverLog = '';
driver.stderr.on('data', (chunk) => { driverLog += chunk; });
const answers = readline.createInterface({ input: driver.stdout });
const waiting = [];
answers.on('line', (line) => waiting.shift()(JSON.parse(line)));
function request(command) {
  return new Promise((resolve) => {
    waiting.push(resolve);
    driver.stdin.write(JSON.stringify(command) + '\n');
  });
}
test.after(() => driver.stdin.end());

// The host side: binds, and the start-up scripts every later document runs.
async function makeHost(bindings) {
  await request({ reset: true });
  const host = { initScripts: [] };
  host.bind = async (name, kind) => {
    const answer = await request({ bind: name, function: kind });
    assert.strictEqual(answer.error, null);
    host.initScripts.push(...answer.initScripts);
  };
  for (const [name, kind] of bindings) await host.bind(name, kind);
  return host;
}

// A new document: a fresh global with the control's posting channel, then the start-up scripts.
function makeDocument(host) {
  const page = { posted: [], entryAtPost: [] };
  const window = vm.createContext({});
  window.window = window;
  window.chrome = {
    webview: {
      postMessage(text) {
        const id = JSON.parse(text).id;
        page.entryAtPost.push(typeof window._rpc[id].resolve === 'function');
        page.posted.push(text);
      },
    },
  };
  window.external = { invoke: (text) => window.chrome.webview.postMessage(text) };
  for (const script of host.initScripts) vm.runInContext(script, window);
  page.window = window;
  page.run = (code) => vm.runInContext(code, window);
  // Calls a page function and records how its promise settles.
  page.settled = [];
  page.call = (name, ...args) => {
    const promise = window[name](...args);
    const record = { name, state: 'pending' };
    promise.then(
      // Values from the page's realm are copied into this one so that they compare plainly.
      (value) => {
        Object.assign(record, { state: 'fulfilled', value: JSON.parse(JSON.stringify(value) ?? 'null') });
        page.settled.push(record);
      },
      (reason) => { Object.assign(record, { state: 'rejected', reason }); page.settled.push(record); });
    return record;
  };
  return page;
}

// Hands every posted text to the bridge, runs the queued tasks and evaluates their scripts in
// `target` (by default the posting page); returns what each script threw, if anything.
async function deliver(page, target = page) {
  const texts = page.posted.splice(0);
  for (const text of texts) await request({ post: text });
  const { evaluated } = await request({ run: true });
  const thrown = evaluated.map((script) => {
    assert.ok(!script.includes('\0'));
    try { target.run(script); return null; } catch (error) { return error.name; }
  });
  await new Promise((resolve) => setImmediate(resolve));
  return thrown;
}

test('calls are numbered from 1 per document across names, entries stored before posting', async () => {
  const host = await makeHost([['alpha', 'echo'], ['beta', 'echo']]);
  const page = makeDocument(host);
  page.call('alpha'); page.call('beta'); page.call('alpha');
  assert.deepStrictEqual(page.posted.map((t) => JSON.parse(t).id), [1, 2, 3]);
  assert.deepStrictEqual(page.posted.map((t) => JSON.parse(t).method), ['alpha', 'beta', 'alpha']);
  assert.deepStrictEqual(page.entryAtPost, [true, true, true]);
  const next = makeDocument(host);
  next.call('beta');
  assert.deepStrictEqual(JSON.parse(next.posted[0]).id, 1);
});

test('results, rejections and arguments reach the page exactly', async () => {
  const host = await makeHost([
    ['quillmereOpenExternal', 'openExternal'], ['echo', 'echo'], ['hostile', 'hostile'],
    ['fail', 'fail'], ['concat', 'concat'], ['throws', 'throws'],
  ]);
  const page = makeDocument(host);
  const hostile = '</script><script>"q" \'a\' \\ \n\r\t\b\f \u2028\u2029 & \u0001 \u007f é 😀 \ufffd';
  const calls = [
    [page.call('quillmereOpenExternal', 'HTTPS://Example.com/a?b=<c>'), 'fulfilled', null],
    [page.call('quillmereOpenExternal', null), 'fulfilled', null],
    [page.call('quillmereOpenExternal', undefined), 'fulfilled', null],
    [page.call('quillmereOpenExternal', 5), 'rejected', 'type must be string, but is number'],
    [page.call('quillmereOpenExternal', { href: 'x' }), 'rejected', 'type must be string, but is object'],
    [page.call('quillmereOpenExternal'), 'rejected', 'function arguments mismatch'],
    [page.call('quillmereOpenExternal', 'a', 'b'), 'rejected', 'function arguments mismatch'],
    [page.call('echo', 1, 'two', [3, { four: true }], undefined, () => 0, 0.5),
      'fulfilled', [1, 'two', [3, { four: true }], null, null, 0.5]],
    [page.call('echo', hostile), 'fulfilled', [hostile]],
    [page.call('echo', 'lone \ud800 half'), 'fulfilled', ['lone \ufffd half']],
    [page.call('hostile'), 'fulfilled', hostile],
    [page.call('fail', hostile), 'rejected', hostile],
    [page.call('concat', 'a'), 'rejected', 'function arguments mismatch'],
    [page.call('throws'), 'rejected', 'function threw an exception: out of <luck>'],
    [page.call('echo', []), 'fulfilled', [[]]],
  ];
  const thrown = await deliver(page);
  assert.ok(thrown.every((t) => t === null), String(thrown));
  for (const [record, state, outcome] of calls) {
    assert.strictEqual(record.state, state, JSON.stringify(outcome));
    if (state === 'rejected') {
      assert.strictEqual(typeof record.reason, 'string');
      assert.strictEqual(record.reason, outcome);
    } else {
      assert.deepStrictEqual(record.value, outcome);
    }
  }
  // Entries are cleared, the keys stay.
  for (let seq = 1; seq <= calls.length; ++seq) {
    assert.ok(seq in page.window._rpc);
    assert.strictEqual(page.window._rpc[seq], undefined);
  }
  const { opened } = await request({ run: true });
  assert.deepStrictEqual(opened, ['HTTPS://Example.com/a?b=<c>', '', '']);
});

test('calls posted before either was handled settle in delivery order', async () => {
  const host = await makeHost([['first', 'echo'], ['second', 'hostile']]);
  const page = makeDocument(host);
  page.call('first', 'x');
  page.call('second');
  page.call('first', 'y');
  await deliver(page);
  assert.deepStrictEqual(page.settled.map((r) => r.name), ['first', 'second', 'first']);
  assert.deepStrictEqual(page.settled[2].value, ['y']);
});

test('a cyclic argument makes the page function throw at once and posts nothing', async () => {
  const host = await makeHost([['echo', 'echo']]);
  const page = makeDocument(host);
  const cyclic = page.run('var o = {}; o.self = o; o');
  assert.throws(() => page.window.echo(cyclic), (error) => error.name === 'TypeError');
  assert.deepStrictEqual(page.posted, []);
  assert.strictEqual(typeof page.window._rpc[1].resolve, 'function'); // never settled
  page.call('echo', 1);
  assert.strictEqual(JSON.parse(page.posted[0]).id, 2);
});

test('a page that replaces window._rpc breaks the calls of earlier page functions', async () => {
  const host = await makeHost([['echo', 'echo']]);
  const page = makeDocument(host);
  const record = page.call('echo', 1);
  page.run('window._rpc = {nextSeq: 1}');
  const thrown = await deliver(page);
  assert.deepStrictEqual(thrown, ['TypeError']);
  assert.strictEqual(record.state, 'pending');
});

test('undecodable texts evaluate nothing; null reaches entry 0, which the glue never makes', async () => {
  const host = await makeHost([['echo', 'echo']]);
  const page = makeDocument(host);
  const record = page.call('echo', 1);
  const bad = JSON.parse(page.posted[0]);
  page.posted = [JSON.stringify({ ...bad, id: 1.5 }), JSON.stringify({ ...bad, id: '1' }),
    JSON.stringify(bad).replace('"id":1', '"id":9223372036854775808'), '[1]', '{"id":1'];
  const before = driverLog.length;
  assert.deepStrictEqual(await deliver(page), []);
  assert.strictEqual(record.state, 'pending');
  assert.strictEqual(driverLog.slice(before).match(/ invalid RPC message: /g).length, 5);
  const unbound = page.call('echo', 3);
  page.posted = ['null', '{"ID":1,"Method":"echo","PARAMS":[2],"extra":true}',
    '{"id":2,"method":"nobody","params":[3]}'];
  assert.deepStrictEqual(await deliver(page), ['TypeError', null, null]);
  assert.deepStrictEqual(record.value, [2]);
  assert.deepStrictEqual([unbound.state, unbound.value], ['fulfilled', null]);
});

test('a name bound after the document was made is served but has no page function there', async () => {
  const host = await makeHost([['echo', 'echo']]);
  const page = makeDocument(host);
  await host.bind('late', 'hostile');
  assert.strictEqual(typeof page.window.late, 'undefined');
  page.call('echo');
  page.posted = [page.posted[0].replace('"echo"', '"late"')];
  await deliver(page);
  assert.strictEqual(page.settled[0].value.slice(0, 9), '</script>');
  const next = makeDocument(host);
  assert.strictEqual(typeof next.window.late, 'function');
  assert.strictEqual(typeof next.window.echo, 'function');
});

test('a name bound twice runs its glue twice with the effect of once', async () => {
  const host = await makeHost([['echo', 'echo'], ['echo', 'hostile']]);
  assert.strictEqual(host.initScripts.length, 2);
  const page = makeDocument(host);
  const record = page.call('echo');
  assert.strictEqual(JSON.parse(page.posted[0]).id, 1);
  await deliver(page);
  assert.strictEqual(typeof record.value, 'string'); // the later binding serves the name
});

test('a result script evaluated after a navigation settles the new document\'s entry', async () => {
  const host = await makeHost([['echo', 'echo']]);
  const old = makeDocument(host);
  old.call('echo', 'old');
  const fresh = makeDocument(host);
  const record = fresh.call('echo', 'new');
  fresh.posted = [];
  await deliver(old, fresh);
  assert.deepStrictEqual(record.value, ['old']);
});
