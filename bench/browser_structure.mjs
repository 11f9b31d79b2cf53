// "browser.getPageStructure" round trips through the helper against the same JavaScript evaluated
// by Playwright's page.evaluate, and "browser.getText" against Playwright's innerText('body'), on
// one browser and one page. Prints medians and the ratios.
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
const compare = async (helperCall, peerCall) => {
  const helperTimes = [], peerTimes = [];
  let helperAnswer, peerAnswer;
  for (let i = 0; i < rounds + 5; i++) {
    let t0 = process.hrtime.bigint();
    helperAnswer = await helperCall();
    if (i >= 5) helperTimes.push(ms(t0));
    t0 = process.hrtime.bigint();
    peerAnswer = await peerCall();
    if (i >= 5) peerTimes.push(ms(t0));
  }
  return { h: median(helperTimes), p: median(peerTimes), helperAnswer, peerAnswer };
};

const listing = await compare(() => call('browser.getPageStructure', params), () => page.evaluate(js));
console.log(`elements listed: helper ${listing.helperAnswer.result.count}, playwright ${JSON.parse(listing.peerAnswer).elements.length}`);
console.log(`listing, median over ${rounds} calls: helper ${listing.h.toFixed(2)} ms, playwright page.evaluate ${listing.p.toFixed(2)} ms, ratio helper/playwright = ${(listing.h / listing.p).toFixed(2)}`);

const text = await compare(() => call('browser.getText', { maxChars: 4000 }), () => page.innerText('body'));
if (!text.helperAnswer.result) throw new Error('getText failed: ' + JSON.stringify(text.helperAnswer));
console.log(`page text, median over ${rounds} calls: helper ${text.h.toFixed(2)} ms (${text.helperAnswer.result.text.length} chars kept), playwright innerText(body) ${text.p.toFixed(2)} ms (${text.peerAnswer.length} chars), ratio helper/playwright = ${(text.h / text.p).toFixed(2)}`);
await browser.close().catch(() => {});
helper.stdin.end();
process.exit(0);
