// The web page's figures (not run in CI; bench/web_page.sh starts the test
// BBS and websockify and calls this): the time from opening the page to the
// BBS's menu, the time from the door's greeting to the lobby's first wait
// for input, and a whole present (scale and put on the canvas). Prints one
// line per figure with the median of ROUNDS runs.
//
//   node bench/web_page.mjs URL ROUNDS
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { chromium } = await import(pathToFileURL(path.join(here, '../web/test/node_modules/playwright-core/index.mjs')));
const [url, roundsText] = process.argv.slice(2);
const rounds = Number(roundsText || 5);
const exe = process.env.TVX_CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium']).toString().trim();

const median = (a) => { const s = [...a].sort((x, y) => x - y); return s[Math.floor(s.length / 2)]; };
const browser = await chromium.launch({
  executablePath: exe,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});
const toMenu = [], toLobby = [], present = [];
for (let i = 0; i < rounds; i++) {
  const ctx = await browser.newContext({ viewport: { width: 1300, height: 1010 } });
  const page = await ctx.newPage();
  await page.goto(url);
  await page.waitForFunction(() => window.tvx && window.tvx.screenText().includes('Your name:'), null,
    { polling: 'raf', timeout: 30000 });
  toMenu.push(await page.evaluate(() => performance.now()));
  await page.keyboard.type('BENCH CALLER ' + i);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.tvx.screenText().includes('Your choice:'), null, { timeout: 30000 });
  await page.keyboard.press('d');
  await page.waitForFunction(() => window.tvx.marks().lobbyInput, null, { timeout: 60000 });
  const m = await page.evaluate(() => window.tvx.marks());
  toLobby.push(m.lobbyInput - m.lobby);
  present.push(await page.evaluate(() => window.tvx.benchPresent(50)));
  await ctx.close();
}
await browser.close();
console.log(`page open to the BBS's menu: ${median(toMenu).toFixed(0)} ms`);
console.log(`door's greeting to the lobby: ${median(toLobby).toFixed(1)} ms`);
console.log(`whole present (1280 x 960): ${median(present).toFixed(2)} ms`);
