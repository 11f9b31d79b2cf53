// Latency of the browser families through one running helper, next to Playwright (playwright-core
// from npm, connected over CDP to the same Debian Chromium): navigate until loaded, page text, page
// structure, click by text. Prints one JSON object per family, as bench/latency.py does.
//   node bench/latency_browser.mjs HELPER PLAYWRIGHT_DIR DEVTOOLS_PORT PAGE_URL JS_FILE RUNS
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { createInterface } from 'node:readline';

const [helperPath, playwrightDir, port, pageUrl, jsFile, runsText] = process.argv.slice(2);
const runs = Number(runsText);
const js = readFileSync(jsFile, 'utf8');
const { chromium } = createRequire(playwrightDir + '/')('playwright-core');
const CALL_TIMEOUT_MS = 60000;

const helper = spawn(helperPath, ['serve'], { stdio: ['pipe', 'pipe', 'inherit'] });
const lines = createInterface({ input: helper.stdout });
const waiting = [];
lines.on('line', (line) => waiting.shift()(JSON.parse(line)));
let nextId = 1;
const call = (method, params = {}) => new Promise((resolve, reject) => {
  const timer = setTimeout(() => reject(new Error(`no answer to ${method}`)), CALL_TIMEOUT_MS);
  waiting.push((answer) => {
    clearTimeout(timer);
    if (answer.error) reject(new Error(`${method} failed: ${JSON.stringify(answer.error)}`));
    else resolve(answer.result);
  });
  helper.stdin.write(JSON.stringify({ jsonrpc: '2.0', id: nextId++, method, params }) + '\n');
});

const ms = (t0) => Number(process.hrtime.bigint() - t0) / 1e6;
const timed = async (body) => {
  const samples = [];
  for (let i = 0; i < runs; i++) {
    const t0 = process.hrtime.bigint();
    await body(i);
    samples.push(ms(t0));
  }
  return samples;
};
const report = (family, helperCall, helperMs, peer, peerMs, note = '') =>
  console.log(JSON.stringify({ family, helper: helperCall, helperMs, peer, peerMs, note }));

// The helper navigates its own tab; "loaded" is its state saying so for the URL asked for.
const helperLoad = async (url) => {
  await call('browser.navigate', { url });
  const deadline = Date.now() + CALL_TIMEOUT_MS;
  for (;;) {
    const s = await call('browser.getState');
    if (s.loading === false && s.url === url) return;
    if (Date.now() > deadline) throw new Error('the page never finished loading: ' + JSON.stringify(s));
  }
};
await helperLoad(pageUrl + '?warm');

const browser = await chromium.connectOverCDP('http://127.0.0.1:' + port);
const page = await browser.contexts()[0].newPage();
await page.goto(pageUrl + '?warm');

report('browser navigate', 'browser.navigate + getState until loaded', await timed((i) => helperLoad(`${pageUrl}?h${i}`)),
  'Playwright page.goto', await timed((i) => page.goto(`${pageUrl}?p${i}`)));
report('browser page text', 'browser.getText', await timed(() => call('browser.getText', { maxChars: 4000 })),
  'Playwright innerText(body)', await timed(() => page.innerText('body')));
report('browser page structure', 'browser.getPageStructure',
  await timed(() => call('browser.getPageStructure', { maxResults: 500 })),
  'Playwright evaluate (same script)', await timed(() => page.evaluate(js)));
report('browser click', 'browser.clickPageElement by text',
  await timed((i) => call('browser.clickPageElement', { selectorOrText: `Button ${i % 50}` }).then((r) => {
    if (!r.clicked) throw new Error('not clicked: ' + JSON.stringify(r));
  })),
  'Playwright click text=', await timed((i) => page.click(`text="Button ${i % 50}"`)));

await browser.close().catch(() => {});
helper.stdin.end();
process.exit(0);
