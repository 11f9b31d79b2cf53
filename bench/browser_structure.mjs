// "browser.getPageStructure" round trips through the helper against the same JavaScript evaluated
// by Playwright's page.evaluate, on one browser and one page. Prints medians and the ratio.
//   node bench/browser_structure.mjs HELPER PLAYWRIGHT_DIR DEVTOOLS_PORT PAGE_URL JS_FILE ROUNDS
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { createInterface } from 'node:readline';

const [helperPath, playwrightDir, port, pageUrl, jsFile, roundsText] = process.argv.slice(2);
const rounds = Number(roundsText);
const js = readFileSync(jsFile, 'utf8');
const { chromium } = createRequire(playwrightDir + '/')('playwright-core');

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const ms = (t0) => Number(process.hrtime.bigint() - t0) / 1e6;

// The helper over its stdio protocol, one request at a time.
const helper = spawn(helperPath, ['serve'], { stdio: ['pipe', 'pipe', 'inherit'] });
const lines = createInterface({ input: helper.stdout });
const waiting = [];
lines.on('line', (line) => waiting.shift()(JSON.parse(line)));
let nextId = 1;
const call = (method, params = {}) => new Promise((resolve) => {
  waiting.push(resolve);
  helper.stdin.write(JSON.stringify({ jsonrpc: '2.0', id: nextId++, method, params }) + '\n');
});

const nav = await call('browser.navigate', { url: pageUrl });
if (!nav.result) throw new Error('navigate failed: ' + JSON.stringify(nav));
for (let i = 0; i < 100; i++) {
  const s = await call('browser.getState');
  if (s.result && s.result.loading === false) break;
}
const params = { contentOnly: false, maxResults: 500 };
const browser = await chromium.connectOverCDP('http://127.0.0.1:' + port);
// Pages attach to the CDP connection a moment after it opens.
let page;
for (let i = 0; i < 40 && !page; i++) {
  page = browser.contexts().flatMap((c) => c.pages()).find((p) => p.url() === pageUrl);
  if (!page) await new Promise((r) => setTimeout(r, 50));
}
if (!page) {
  const seen = browser.contexts().flatMap((c) => c.pages()).map((p) => p.url());
  throw new Error('Playwright does not see the page ' + pageUrl + '; it sees ' + JSON.stringify(seen));
}

// The two sides take turns, call by call, so that both meet the same machine load.
const helperTimes = [], peerTimes = [];
let helperCount = 0, peerCount = 0;
for (let i = 0; i < rounds + 5; i++) {
  let t0 = process.hrtime.bigint();
  const r = await call('browser.getPageStructure', params);
  if (i >= 5) helperTimes.push(ms(t0));
  helperCount = r.result.count;
  t0 = process.hrtime.bigint();
  const text = await page.evaluate(js);
  if (i >= 5) peerTimes.push(ms(t0));
  peerCount = JSON.parse(text).elements.length;
}
await browser.close().catch(() => {});
helper.stdin.end();

const h = median(helperTimes), p = median(peerTimes);
console.log(`elements listed: helper ${helperCount}, playwright ${peerCount}`);
console.log(`median round trip over ${rounds} calls: helper ${h.toFixed(2)} ms, playwright page.evaluate ${p.toFixed(2)} ms`);
console.log(`ratio helper/playwright = ${(h / p).toFixed(2)} (goal <= 1.2)`);
process.exit(0);
