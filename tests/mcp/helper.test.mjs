// MirvaneMacHelper's MCP front end, driven by the official MCP TypeScript SDK client over stdio,
// on the private desktop that run-on-private-desktop.sh made (DISPLAY is set).
// Usage: node helper.test.mjs <path of MirvaneMacHelper>
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readlinkSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { once } from 'node:events';
import { createInterface } from 'node:readline';
import { createServer } from 'node:http';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { LATEST_PROTOCOL_VERSION } from '@modelcontextprotocol/sdk/types.js';

const helperPath = process.argv[2];
assert.ok(helperPath && existsSync(helperPath), `no helper binary at ${helperPath}`);
assert.ok(process.env.DISPLAY, 'run on a private desktop: DISPLAY is not set');

const FIXTURE_TITLE = 'MCP fixture window';
let client;
let fixture;

// Polls `probe` until it gives a value, for at most `ms` (the machine may be busy).
async function waitFor(probe, ms, what) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) assert.fail(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

function textOf(result, index = 0) {
  assert.equal(result.content[index].type, 'text');
  return result.content[index].text;
}

// The width and height in a JPEG's start-of-frame segment.
function jpegSize(bytes) {
  assert.equal(bytes[0], 0xff);
  assert.equal(bytes[1], 0xd8);
  let i = 2;
  while (i + 9 < bytes.length) {
    assert.equal(bytes[i], 0xff, 'JPEG segment marker');
    const marker = bytes[i + 1];
    const length = bytes.readUInt16BE(i + 2);
    if (marker >= 0xc0 && marker <= 0xc2) return { height: bytes.readUInt16BE(i + 5), width: bytes.readUInt16BE(i + 7) };
    i += 2 + length;
  }
  assert.fail('no start-of-frame segment');
}

// A Chromium of the test's own, with a profile that goes with it: endpoint() waits for its
// DevTools endpoint, stop() ends it and removes the profile, which its helper processes may still
// be writing to for a moment after the browser itself has gone.
async function startChromium() {
  const profile = mkdtempSync(join(tmpdir(), 'mcp-chromium-'));
  const browser = spawn('/usr/bin/chromium', ['--no-sandbox', '--disable-gpu', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
    '--remote-debugging-port=0', '--window-size=1000,700', 'about:blank'], { stdio: 'ignore', detached: true });
  const exited = once(browser, 'exit');
  return {
    endpoint: () => waitFor(() => existsSync(join(profile, 'DevToolsActivePort')), 30000, 'the DevTools endpoint'),
    stop: async () => {
      // The whole process group: the browser's helper processes write to the profile too.
      try { process.kill(-browser.pid, 'SIGKILL'); } catch { /* already gone */ }
      await exited;
      try {
        rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
      } catch (error) {
        // A profile left in the temporary folder harms no later test; failing here would skip the
        // rest of the clean-up and keep this process alive.
        console.error(`# profile ${profile} left behind: ${error.code}`);
      }
    },
  };
}

before(async () => {
  fixture = spawn('xmessage', ['-title', FIXTURE_TITLE, '-geometry', '420x160+200+200', 'Driven over MCP'], {
    stdio: 'ignore',
  });
  const transport = new StdioClientTransport({ command: helperPath, args: ['mcp'], env: { ...process.env }, stderr: 'inherit' });
  client = new Client({ name: 'mirvane-e2e', version: '1.0.0' });
  await client.connect(transport);
});

after(async () => {
  await client?.close();
  fixture?.kill();
});

test('handshake names the server, its version, the tools capability and instructions', () => {
  const info = client.getServerVersion();
  assert.equal(info.name, 'MirvaneMacHelper');
  assert.match(info.version, /^\d+\.\d+\.\d+$/);
  assert.ok(client.getServerCapabilities().tools);
  const instructions = client.getInstructions();
  assert.match(instructions, /top-left corner of the primary display/);
  assert.match(instructions, /"stop": true/);
});

test('the wire: an older revision is answered as asked, notifications are not answered', async () => {
  const child = spawn(helperPath, ['mcp'], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const send = (message) => child.stdin.write(JSON.stringify({ jsonrpc: '2.0', ...message }) + '\n');
  const next = async () => JSON.parse((await lines.next()).value);

  send({ id: 1, method: 'initialize', params: { protocolVersion: '2024-11-05', capabilities: {}, clientInfo: { name: 'raw', version: '1' } } });
  assert.equal((await next()).result.protocolVersion, '2024-11-05');
  send({ id: 2, method: 'initialize', params: { protocolVersion: '2099-01-01', capabilities: {}, clientInfo: { name: 'raw', version: '1' } } });
  assert.equal((await next()).result.protocolVersion, LATEST_PROTOCOL_VERSION);
  send({ method: 'notifications/initialized' });
  send({ method: 'notifications/cancelled', params: { requestId: 2 } });
  send({ id: 3, method: 'resources/list' });
  // The first line after the two notifications answers request 3.
  assert.deepEqual(await next(), { jsonrpc: '2.0', error: { code: -32601, message: 'Method not found: resources/list' }, id: 3 });
  child.stdin.end();
  const [code] = await once(child, 'exit');
  assert.equal(code, 0);
});

test('SIGTERM ends the helper with status 0 when its input is a socket pair, as Node hosts give it', async () => {
  for (const [mode, request] of [
    ['mcp', { method: 'ping' }],
    ['serve', { method: 'hello' }],
  ]) {
    const child = spawn(helperPath, [mode], { stdio: ['pipe', 'pipe', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
    child.stdin.write(JSON.stringify({ jsonrpc: '2.0', id: 1, ...request }) + '\n');
    assert.equal(JSON.parse((await lines.next()).value).id, 1);
    assert.match(readlinkSync(`/proc/${child.pid}/fd/0`), /^socket:/, 'Node gives a socket pair');
    child.kill('SIGTERM');
    const [code, signal] = await once(child, 'exit');
    assert.deepEqual({ mode, code, signal, stderr }, { mode, code: 0, signal: null, stderr: '' });
  }
});

// A raw session of `revision`: send a line, read the next answer (the ping after a silent line
// proves that nothing was answered in between).
async function rawSession(revision) {
  const child = spawn(helperPath, ['mcp'], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const next = async () => JSON.parse((await lines.next()).value);
  const exchange = async (line) => {
    child.stdin.write(line + '\n');
    child.stdin.write(JSON.stringify({ jsonrpc: '2.0', id: 'after', method: 'ping' }) + '\n');
    const first = await next();
    if (first.id === 'after' && !Array.isArray(first)) return null;
    assert.equal((await next()).id, 'after');
    return first;
  };
  const init = { jsonrpc: '2.0', id: 0, method: 'initialize',
    params: { protocolVersion: revision, capabilities: {}, clientInfo: { name: 'raw', version: '1' } } };
  child.stdin.write(JSON.stringify(init) + '\n');
  assert.equal((await next()).result.protocolVersion, revision);
  // A batch is answered by the serving thread, after a ping the reading side answers at once.
  const exchangeBatch = async (line) => {
    child.stdin.write(line + '\n');
    return next();
  };
  const close = async () => {
    child.stdin.end();
    return (await once(child, 'exit'))[0];
  };
  return { exchange, exchangeBatch, close, kill: () => child.kill() };
}

test('the JSON-RPC rules of each revision', async () => {
  const batch = JSON.stringify([{ jsonrpc: '2.0', id: 1, method: 'ping' }, { jsonrpc: '2.0', id: 2, method: 'tools/list' }]);
  const invalid = (id) => (answer) => answer && answer.id === id && answer.error.code === -32600;
  for (const revision of ['2024-11-05', '2025-03-26', '2025-06-18', LATEST_PROTOCOL_VERSION]) {
    const session = await rawSession(revision);
    try {
      const batched = await session.exchangeBatch(batch);
      if (revision === '2025-03-26') {
        assert.ok(Array.isArray(batched), revision);
        assert.deepEqual(batched.map((answer) => answer.id), [1, 2]);
        assert.equal(batched[1].result.tools.length, 69);
      } else {
        assert.ok(invalid(null)(batched), `${revision}: ${JSON.stringify(batched)}`);
      }
      const cases = [
        ['[]', invalid(null)],
        ['{"jsonrpc":"2.0","id":41,"result":{}}', (answer) => answer === null],
        ['{"jsonrpc":"2.0","id":null,"method":"ping"}', invalid(null)],
        ['{"jsonrpc":"2.0","id":{"a":1},"method":"ping"}', invalid(null)],
        ['{"jsonrpc":"1.0","id":42,"method":"ping"}', invalid(42)],
        ['{"jsonrpc":"2.0","id":43,"method":"tools/list","params":{"cursor":"page2"}}',
          (answer) => answer.id === 43 && answer.error.code === -32602],
        ['{"jsonrpc":"2.0","id":44,"method":"ping"', (answer) => answer.id === null && answer.error.code === -32700],
      ];
      for (const [line, expected] of cases) {
        const answer = await session.exchange(line);
        assert.ok(expected(answer), `${revision} ${line}: ${JSON.stringify(answer)}`);
      }
      assert.equal(await session.close(), 0);
    } finally {
      session.kill();
    }
  }
  const nulled = await client.callTool({ name: 'mouse_move', arguments: { x: null, y: 5 } });
  assert.equal(nulled.isError, true);
  assert.equal(textOf(nulled), "Invalid arguments for mouse_move: argument 'x' must be an integer, not null");
});

test('a ping is answered while a tool runs', async () => {
  let moveDone = false;
  const move = client.callTool({ name: 'mouse_move', arguments: { x: 900, y: 700, smooth: true, durationMs: 3000 } })
    .then((result) => { moveDone = true; return result; });
  await new Promise((resolve) => setTimeout(resolve, 300));
  await client.ping();
  assert.equal(moveDone, false, 'the ping waited behind the move');
  assert.equal((await move).isError, false);
  assert.deepEqual((await client.callTool({ name: 'mouse_get_position' })).structuredContent, { x: 900, y: 700 });
});

test('a long call reports progress, and a cancelled one stops at its next step', async () => {
  const progress = [];
  const controller = new AbortController();
  const started = Date.now();
  const sweep = client.callTool(
    { name: 'hover_sweep_region', arguments: { left: 0, top: 0, width: 1920, height: 1080, step: 4 } },
    undefined,
    {
      signal: controller.signal,
      onprogress: (p) => {
        progress.push(p);
        if (progress.length === 3) controller.abort('enough');
      },
    },
  );
  await assert.rejects(sweep);
  assert.ok(progress.length >= 3, JSON.stringify(progress));
  for (let i = 1; i < progress.length; ++i) assert.ok(progress[i].progress > progress[i - 1].progress);
  assert.equal(progress[0].total, 480 * 270);
  // The helper serves one tool at a time: the next call is answered only once the sweep stopped.
  const before = Date.now();
  const position = await client.callTool({ name: 'mouse_get_position' });
  assert.equal(position.isError, false);
  const stoppedAfter = Date.now() - before;
  const stoppedAt = position.structuredContent;
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.deepEqual((await client.callTool({ name: 'mouse_get_position' })).structuredContent, stoppedAt,
    'the pointer still sweeps');
  console.log(`# sweep cancelled ${before - started} ms after it started; the next call was answered ${stoppedAfter} ms later`);
});

test('text recognition stops between words when its call is cancelled', async () => {
  const capture = await client.callTool({ name: 'capture_screen', arguments: {} });
  const shot = { imagePath: capture.structuredContent.imagePath, pixelScale: capture.structuredContent.pixelScale };
  // A whole recognition of the screen first, for scale.
  const wholeStart = Date.now();
  const whole = await client.callTool({ name: 'ocr_recognize', arguments: shot }, undefined, { timeout: 120000 });
  assert.equal(whole.isError, false, JSON.stringify(whole));
  const wholeMs = Date.now() - wholeStart;

  const progress = [];
  const controller = new AbortController();
  const started = Date.now();
  const reading = client.callTool({ name: 'ocr_recognize', arguments: shot }, undefined, {
    signal: controller.signal,
    onprogress: (p) => {
      progress.push(p);
      if (progress.length === 1) controller.abort('enough');
    },
  });
  await assert.rejects(reading);
  // The engine said how far it got, in percent, before it was stopped.
  assert.ok(progress.length >= 1 && progress[0].total === 100 && progress[0].progress < 100, JSON.stringify(progress));
  const before = Date.now();
  assert.equal((await client.callTool({ name: 'mouse_get_position' })).isError, false);
  console.log(`# a whole recognition took ${wholeMs} ms; one cancelled ${before - started} ms after it started ` +
    `let the next call through ${Date.now() - before} ms later`);
});

test('tool list: one tool per method, named with underscores, with schemas and hints', async () => {
  const { tools } = await client.listTools();
  // The 69 methods but hello, and wait_for.
  assert.equal(tools.length, 69);
  const byName = new Map(tools.map((tool) => [tool.name, tool]));
  assert.equal(byName.size, 69);
  assert.ok(!byName.has('hello'));
  for (const tool of tools) {
    assert.match(tool.name, /^[a-z]+(_[a-z]+)*$/);
    assert.ok(tool.description.length > 0 && !tool.description.includes('\n'), tool.name);
    assert.equal(tool.inputSchema.type, 'object');
    assert.equal(typeof tool.annotations.readOnlyHint, 'boolean');
    assert.equal(typeof tool.annotations.idempotentHint, 'boolean');
    assert.equal(typeof tool.annotations.openWorldHint, 'boolean');
    assert.ok(tool.title.length > 0, tool.name);
    // Every result this test gets is held to these by the SDK client itself.
    assert.equal(tool.outputSchema.type, 'object', tool.name);
  }
  assert.equal(byName.get('browser_get_text').annotations.openWorldHint, true);
  assert.equal(byName.get('mouse_click').annotations.idempotentHint, false);
  for (const name of ['mouse_move', 'ax_find', 'browser_navigate', 'browser_click_page_element', 'capture_screen',
    'window_list_children', 'hover_sweep_region']) {
    assert.ok(byName.has(name), name);
  }
  const move = byName.get('mouse_move').inputSchema;
  assert.deepEqual(Object.keys(move.properties), ['x', 'y', 'smooth', 'durationMs']);
  assert.equal(move.properties.smooth.type, 'boolean');
  assert.equal(move.properties.smooth.default, true);
  assert.deepEqual(byName.get('keyboard_type').inputSchema.required, ['text']);
  assert.deepEqual(byName.get('ax_click').inputSchema.properties.matchMode.enum, ['contains', 'exact', 'startswith']);
  assert.deepEqual(byName.get('browser_navigate').inputSchema.required, ['url']);
  assert.equal(byName.get('window_list').annotations.readOnlyHint, true);
  assert.equal(byName.get('ax_click').annotations.destructiveHint, true);
});

test('a move, then the pointer is read where it went', async () => {
  const moved = await client.callTool({ name: 'mouse_move', arguments: { x: 400, y: 300, smooth: false } });
  assert.equal(moved.isError, false);
  assert.deepEqual(moved.structuredContent, { ok: true });
  const position = await client.callTool({ name: 'mouse_get_position', arguments: {} });
  assert.deepEqual(position.structuredContent, { x: 400, y: 300 });
  assert.deepEqual(JSON.parse(textOf(position)), { x: 400, y: 300 });
});

test('a screen capture comes with its picture, re-encoded as JPEG at most 1280 wide, and says its scale', async () => {
  const capture = await client.callTool({ name: 'capture_screen', arguments: {} });
  assert.equal(capture.isError, false, JSON.stringify(capture));
  const result = capture.structuredContent;
  assert.equal(result.width, 1920);
  assert.ok(existsSync(result.imagePath), result.imagePath);
  assert.deepEqual(JSON.parse(textOf(capture)), result);
  const image = capture.content.find((item) => item.type === 'image');
  assert.ok(image, 'no image content');
  assert.equal(image.mimeType, 'image/jpeg');
  assert.deepEqual(jpegSize(Buffer.from(image.data, 'base64')), { width: 1280, height: 720 });
  // The result says the picture's own size and how far one of its pixels goes on the screen.
  assert.deepEqual(result.picture, { width: 1280, height: 720, pointsPerPixel: 1.5, originX: 0, originY: 0 });
  assert.match(textOf(capture, 2), /1280x720 pixels; one of its pixels is 1\.5 screen points/);
  assert.match(client.getInstructions(), /originX \+ px \* pointsPerPixel/);
  // The file itself comes as a link a host can show or keep.
  const link = capture.content.find((item) => item.type === 'resource_link');
  assert.ok(link, 'no resource link');
  assert.equal(fileURLToPath(link.uri), result.imagePath);
  assert.equal(link.mimeType, 'image/png');
  assert.equal(link.size, statSync(result.imagePath).size);

  // The rule put to work: the centre of the picture, turned into a point, is the screen's centre.
  const { picture } = result;
  const x = Math.round(picture.originX + (picture.width / 2) * picture.pointsPerPixel);
  const y = Math.round(picture.originY + (picture.height / 2) * picture.pointsPerPixel);
  await client.callTool({ name: 'mouse_move', arguments: { x, y, smooth: false } });
  const position = await client.callTool({ name: 'mouse_get_position', arguments: {} });
  assert.deepEqual(position.structuredContent, { x: 960, y: 540 });
});

test('hints hold: a read-only capture never replaces a file, and the tools that write say so', async () => {
  const { tools } = await client.listTools();
  const folder = mkdtempSync(join(tmpdir(), 'mcp-hints-'));
  try {
    const taken = join(folder, 'notes.txt');
    writeFileSync(taken, 'keep me');
    // Every read-only tool that takes a path to write refuses one that is taken.
    const writers = tools.filter((tool) => tool.inputSchema.properties.outputPath);
    assert.deepEqual(writers.map((tool) => tool.name).sort(), ['capture_region', 'record_start']);
    const region = { left: 0, top: 0, width: 20, height: 20 };
    for (const tool of writers) {
      const takes = (name) => name in tool.inputSchema.properties;
      const args = Object.fromEntries(Object.entries(region).filter(([name]) => takes(name)));
      const refused = await client.callTool({ name: tool.name, arguments: { ...args, outputPath: taken } });
      assert.equal(refused.isError, true, tool.name);
      assert.match(textOf(refused), /never replaces a file/);
      assert.equal(readFileSync(taken, 'utf8'), 'keep me', tool.name);
    }
    const capture = tools.find((tool) => tool.name === 'capture_region');
    assert.equal(capture.annotations.readOnlyHint, true);
    const fresh = join(folder, 'fresh.png');
    const made = await client.callTool({ name: 'capture_region', arguments: { ...region, outputPath: fresh } });
    assert.equal(made.isError, false, JSON.stringify(made));
    assert.deepEqual([...readFileSync(fresh).subarray(1, 4)], [0x50, 0x4e, 0x47]);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test('texts name this server\'s tools: the hover hints', async () => {
  const names = new Set((await client.listTools()).tools.map((tool) => tool.name));
  const probe = await client.callTool({ name: 'hover_probe_point', arguments: { x: 300, y: 300 } });
  assert.equal(probe.isError, false, JSON.stringify(probe));
  const sweep = await client.callTool({ name: 'hover_sweep_region', arguments: { left: 200, top: 200, width: 60, height: 40 } });
  assert.equal(sweep.isError, false, JSON.stringify(sweep));
  for (const result of [probe, sweep]) {
    const hint = result.structuredContent.workflowHint;
    const named = hint.match(/\b[a-z]+(_[a-z]+)+\b/g);
    assert.ok(named && named.length > 0, hint);
    for (const name of named) assert.ok(names.has(name), `${name} in "${hint}" is not a tool`);
  }
});

// A session bus of its own whose accessibility is switched off, as on a desktop where nobody
// turned assistive technologies on: a real missing permission, not an unreachable bus.
async function sessionWithAccessibilityOff() {
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  const [address] = await once(createInterface({ input: daemon.stdout }), 'line');
  const runtime = mkdtempSync(join(tmpdir(), 'mirvane-a11y-off-'));
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: address, XDG_RUNTIME_DIR: runtime, AT_SPI_BUS_ADDRESS: '' };
  const launcher = spawn('/usr/libexec/at-spi-bus-launcher', ['--launch-immediately', '--a11y=0'], { env, stdio: 'ignore' });
  const stop = () => { launcher.kill(); daemon.kill(); rmSync(runtime, { recursive: true, force: true }); };
  for (let attempt = 0; attempt < 200; ++attempt) {
    const reply = spawnSync('gdbus', ['call', '--session', '--dest', 'org.a11y.Bus', '--object-path', '/org/a11y/bus',
      '--method', 'org.freedesktop.DBus.Properties.Get', 'org.a11y.Status', 'IsEnabled'], { env, encoding: 'utf8' });
    if (reply.status === 0) {
      assert.match(reply.stdout, /false/, 'accessibility starts switched off');
      return { env, stop };
    }
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  stop();
  throw new Error('the accessibility bus launcher did not answer');
}

test('a missing permission names the tool that asks for it', async () => {
  const session = await sessionWithAccessibilityOff();
  const transport = new StdioClientTransport({ command: helperPath, args: ['mcp'], env: session.env, stderr: 'ignore' });
  const untrusted = new Client({ name: 'mirvane-e2e-untrusted', version: '1.0.0' });
  await untrusted.connect(transport);
  try {
    const denied = await untrusted.callTool({ name: 'ax_list', arguments: {} });
    assert.equal(denied.isError, true);
    assert.equal(denied.structuredContent.code, 1001, textOf(denied));
    assert.equal(denied.structuredContent.data.stop, true);
    assert.match(textOf(denied), /permissions_request/);
    assert.match(denied.structuredContent.data.howToFix, /permissions_request/);
    assert.doesNotMatch(denied.structuredContent.data.howToFix, /uia_|mouse_click_verify|System Settings/);
    // The tool it names does fix it.
    const granted = await untrusted.callTool({ name: 'permissions_request', arguments: {} });
    assert.equal(granted.structuredContent.accessibilityTrusted, true, JSON.stringify(granted.structuredContent));
  } finally {
    await untrusted.close();
    session.stop();
  }
});

test('an accessibility bus nobody answers on is a fault to retry, not a missing permission', async () => {
  const transport = new StdioClientTransport({
    command: helperPath,
    args: ['mcp'],
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/bus', AT_SPI_BUS_ADDRESS: '' },
    stderr: 'ignore',
  });
  const cut = new Client({ name: 'mirvane-e2e-cut-off', version: '1.0.0' });
  await cut.connect(transport);
  try {
    const failed = await cut.callTool({ name: 'ax_list', arguments: {} });
    assert.equal(failed.isError, true);
    assert.equal(failed.structuredContent.code, 1003, textOf(failed));
    assert.match(textOf(failed), /not a missing permission/);
  } finally {
    await cut.close();
  }
});

test('the window list shows the window on the desktop', async () => {
  const windows = await waitFor(async () => {
    const listed = await client.callTool({ name: 'window_list', arguments: {} });
    assert.equal(listed.isError, false);
    const found = listed.structuredContent.windows.filter((w) => w.title === FIXTURE_TITLE);
    return found.length > 0 ? found : null;
  }, 30000, 'the fixture window');
  assert.equal(windows[0].pid, fixture.pid);
  assert.ok(windows[0].handle > 0);
});

test('wait_for sees a real window come and go', async () => {
  const title = 'MCP late window';
  const waiting = client.callTool({ name: 'wait_for', arguments: { window: title, timeoutMs: 30000 } });
  await new Promise((resolve) => setTimeout(resolve, 500));
  const late = spawn('xmessage', ['-title', title, '-geometry', '300x100+700+200', 'late'], { stdio: 'ignore' });
  try {
    const appeared = await waiting;
    assert.equal(appeared.isError, false, JSON.stringify(appeared));
    assert.equal(appeared.structuredContent.met, true);
    assert.ok(appeared.structuredContent.waitedMs >= 400, JSON.stringify(appeared.structuredContent));
    const listed = await client.callTool({ name: 'window_list', arguments: {} });
    assert.ok(listed.structuredContent.windows.some((w) => w.title === title));
  } finally {
    late.kill();
  }
  const gone = await client.callTool({ name: 'wait_for', arguments: { window: title, gone: true, timeoutMs: 30000 } });
  assert.equal(gone.structuredContent.met, true, JSON.stringify(gone.structuredContent));
  const listed = await client.callTool({ name: 'window_list', arguments: {} });
  assert.ok(!listed.structuredContent.windows.some((w) => w.title === title));
  // Nothing comes: the wait ends with met false at its time-out.
  const never = await client.callTool({ name: 'wait_for', arguments: { window: 'No window has this title', timeoutMs: 700 } });
  assert.equal(never.structuredContent.met, false);
  assert.ok(never.structuredContent.waitedMs >= 700);
});

test('wait_for on a real page: its text comes, it has loaded, and text that never comes', async () => {
  const chromium = await startChromium();
  try {
    // The browser counts as running once its window is shown.
    const shown = await client.callTool({ name: 'wait_for', arguments: { window: 'Chromium', timeoutMs: 60000 } });
    assert.equal(shown.structuredContent.met, true, 'chromium did not show its window');
    await chromium.endpoint();
    const page = new URL('../fixtures/pages/second.html', import.meta.url).href;
    const navigated = await client.callTool({ name: 'browser_navigate', arguments: { url: page } });
    assert.equal(navigated.isError, false, JSON.stringify(navigated));
    const text = await client.callTool({ name: 'wait_for', arguments: { text: 'second page', timeoutMs: 30000 } });
    assert.deepEqual([text.structuredContent.met, text.structuredContent.condition], [true, 'text'], JSON.stringify(text));
    const loaded = await client.callTool({ name: 'wait_for', arguments: { pageLoaded: true, timeoutMs: 30000 } });
    assert.equal(loaded.structuredContent.met, true, JSON.stringify(loaded));
    const read = await client.callTool({ name: 'browser_get_text', arguments: {} });
    assert.match(read.structuredContent.text, /Second page/);
    const never = await client.callTool({ name: 'wait_for', arguments: { text: 'Third page', timeoutMs: 1000 } });
    assert.equal(never.structuredContent.met, false);
  } finally {
    await chromium.stop();
  }
});

// What the X server itself says of a window: its client area's place and size, whether it is
// shown, its EWMH state and its frame's extents (left, right, top, bottom).
function xWindow(handle) {
  const info = spawnSync('xwininfo', ['-id', String(handle)], { encoding: 'utf8' }).stdout;
  const number = (label) => Number(info.match(new RegExp(`${label}:\\s+(-?\\d+)`))[1]);
  const props = spawnSync('xprop', ['-id', String(handle), '_NET_WM_STATE', '_NET_FRAME_EXTENTS'], { encoding: 'utf8' }).stdout;
  const extents = (props.match(/_NET_FRAME_EXTENTS\(CARDINAL\) = ([\d, ]+)/)?.[1] ?? '0, 0, 0, 0').split(', ').map(Number);
  return {
    viewable: /Map State: IsViewable/.test(info),
    x: number('Absolute upper-left X'), y: number('Absolute upper-left Y'),
    width: number('Width'), height: number('Height'),
    maximized: /MAXIMIZED_VERT/.test(props) && /MAXIMIZED_HORZ/.test(props),
    extents,
  };
}

test('window tools: move, resize, maximise, minimise, restore and close a real window, each as the X server sees it', async () => {
  const title = 'MCP window tools';
  const shown = spawn('xmessage', ['-title', title, '-geometry', '300x120+500+400', 'Arrange me'], { stdio: 'ignore' });
  const exited = once(shown, 'exit');
  try {
    const appeared = await client.callTool({ name: 'wait_for', arguments: { window: title, timeoutMs: 30000 } });
    assert.equal(appeared.structuredContent.met, true);
    const { handle } = (await client.callTool({ name: 'window_get', arguments: { title } })).structuredContent;
    const call = async (name, args = {}) => {
      const result = await client.callTool({ name, arguments: { handle, ...args } });
      assert.equal(result.isError, false, JSON.stringify(result));
      assert.equal(result.structuredContent.verified, true, JSON.stringify(result.structuredContent));
      return result.structuredContent;
    };

    const moved = await call('window_move', { x: 150, y: 250 });
    let x = xWindow(handle);
    const [left, right, top, bottom] = x.extents;
    assert.deepEqual([x.x - left, x.y - top], [150, 250], JSON.stringify(x));
    assert.deepEqual([moved.bounds.left, moved.bounds.top], [150, 250]);

    const resized = await call('window_resize', { width: 520, height: 330 });
    x = xWindow(handle);
    assert.deepEqual([x.width + left + right, x.height + top + bottom], [520, 330], JSON.stringify(x));
    assert.deepEqual([x.x - left, x.y - top], [150, 250], 'the corner stayed');
    assert.deepEqual([resized.bounds.width, resized.bounds.height], [520, 330]);

    assert.equal((await call('window_maximize')).maximized, true);
    x = xWindow(handle);
    assert.equal(x.maximized, true);
    assert.ok(x.width > 1000, JSON.stringify(x));

    assert.equal((await call('window_minimize')).minimized, true);
    assert.equal(xWindow(handle).viewable, false);
    const listed = await client.callTool({ name: 'window_list', arguments: {} });
    assert.ok(!listed.structuredContent.windows.some((w) => w.handle === handle), 'a minimised window is listed');

    const restored = await call('window_restore');
    assert.deepEqual([restored.minimized, restored.maximized], [false, false]);
    x = xWindow(handle);
    assert.equal(x.viewable, true);
    assert.equal(x.maximized, false);
    assert.deepEqual([x.width + left + right, x.height + top + bottom], [520, 330], 'the size before maximising');

    const closed = await call('window_close');
    assert.equal(closed.open, false);
    // The application itself was asked, and it ended.
    await Promise.race([exited, new Promise((_, reject) => setTimeout(() => reject(new Error('xmessage still runs')), 10000))]);

    const gone = await client.callTool({ name: 'window_close', arguments: { handle } });
    assert.equal(gone.isError, true);
    assert.equal(gone.structuredContent.code, 1002);
  } finally {
    shown.kill();
  }
});

test('page forms: typing into a field, choosing an option and a key press, each seen by the page\'s own code', async () => {
  // The page reports what its own event handlers saw to this test, a witness the helper is not.
  const seen = [];
  const server = createServer((request, response) => {
    if (request.method === 'POST') {
      let body = '';
      request.on('data', (chunk) => { body += chunk; });
      request.on('end', () => { seen.push(JSON.parse(body)); response.end(); });
      return;
    }
    response.setHeader('Content-Type', 'text/html; charset=utf-8');
    response.end(`<!doctype html><title>MCP form</title>
<label>Name <input id="name"></label>
<label>Colour <select id="colour"><option value="r">Red</option><option value="g">Green</option></select></label>
<script>
const tell = (what) => fetch('/saw', { method: 'POST', body: JSON.stringify(what) });
document.getElementById('name').addEventListener('input', (e) => tell({ input: e.target.value }));
document.getElementById('colour').addEventListener('change', (e) => tell({ change: e.target.value }));
document.addEventListener('keydown', (e) => tell({ key: e.key, on: document.activeElement.id }));
</script>`);
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const chromium = await startChromium();
  const witnessed = (what) => waitFor(() => seen.find((s) => JSON.stringify(s) === JSON.stringify(what)), 10000,
    JSON.stringify(what));
  try {
    await client.callTool({ name: 'wait_for', arguments: { window: 'Chromium', timeoutMs: 60000 } });
    await chromium.endpoint();
    const page = `http://127.0.0.1:${server.address().port}/form`;
    assert.equal((await client.callTool({ name: 'browser_navigate', arguments: { url: page } })).isError, false);
    await client.callTool({ name: 'wait_for', arguments: { pageLoaded: true, timeoutMs: 30000 } });

    const typed = await client.callTool({ name: 'browser_type_in_page_element', arguments: { field: 'Name', text: 'Zoë Ångström' } });
    assert.equal(typed.structuredContent.typed, true, JSON.stringify(typed));
    assert.equal(typed.structuredContent.value, 'Zoë Ångström');
    await witnessed({ input: 'Zoë Ångström' });

    const chosen = await client.callTool({ name: 'browser_select_option', arguments: { field: 'Colour', option: 'green' } });
    assert.equal(chosen.structuredContent.selected, true, JSON.stringify(chosen));
    assert.deepEqual([chosen.structuredContent.value, chosen.structuredContent.label], ['g', 'Green']);
    await witnessed({ change: 'g' });
    const missing = await client.callTool({ name: 'browser_select_option', arguments: { field: 'Colour', option: 'Purple' } });
    assert.equal(missing.structuredContent.selected, false);
    assert.deepEqual(missing.structuredContent.options, ['Red', 'Green']);

    const pressed = await client.callTool({ name: 'browser_press_key', arguments: { key: 'a', field: 'Name' } });
    assert.equal(pressed.structuredContent.seenByPage, true, JSON.stringify(pressed));
    assert.deepEqual(pressed.structuredContent.keysSeen, ['a']);
    await witnessed({ key: 'a', on: 'name' });
    await witnessed({ input: 'Zoë Ångströma' });
  } finally {
    await chromium.stop();
    server.close();
  }
});

test('a helper error is a tool error with its code and message', async () => {
  const missing = await client.callTool({ name: 'window_get', arguments: { title: 'No such window anywhere' } });
  assert.equal(missing.isError, true);
  assert.equal(textOf(missing), 'Window not found');
  assert.deepEqual(missing.structuredContent, { code: 1002, message: 'Window not found' });

  const outside = await client.callTool({ name: 'capture_display', arguments: { displayIndex: 7 } });
  assert.equal(outside.isError, true);
  assert.equal(outside.structuredContent.code, -32602);
});

test('a missing or mistyped argument is refused before the method runs', async () => {
  await client.callTool({ name: 'clipboard_set_text', arguments: { text: 'before' } });
  const missing = await client.callTool({ name: 'clipboard_set_text', arguments: {} });
  assert.equal(missing.isError, true);
  assert.equal(textOf(missing), "Invalid arguments for clipboard_set_text: missing required argument 'text'");
  const mistyped = await client.callTool({ name: 'clipboard_set_text', arguments: { text: 42 } });
  assert.equal(mistyped.isError, true);
  assert.match(textOf(mistyped), /argument 'text' must be a string/);
  const clipboard = await client.callTool({ name: 'clipboard_get_text', arguments: {} });
  assert.deepEqual(clipboard.structuredContent, { text: 'before' });

  await assert.rejects(client.callTool({ name: 'mouse_teleport', arguments: {} }), /Unknown tool: mouse_teleport/);
});

test('the server still serves after errors', async () => {
  await client.ping();
  const moved = await client.callTool({ name: 'mouse_move', arguments: { x: 10, y: 20, smooth: false } });
  assert.equal(moved.isError, false);
  const position = await client.callTool({ name: 'mouse_get_position' });
  assert.deepEqual(position.structuredContent, { x: 10, y: 20 });
});
