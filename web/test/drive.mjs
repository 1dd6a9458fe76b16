// Drives the web page in Debian's chromium (headless, through
// playwright-core) with an input script in the programs' own script
// language, as a caller would: each key or click is given once the page has
// settled (the program waits for input and the picture has stopped
// changing), as a person acts once the screen is still.
//
//   node drive.mjs URL SCRIPT OUTDIR
//
// Script lines (coordinates in the program's 640-pixel picture):
//   move X Y | press [left|right] X Y | release [left|right] X Y |
//   click [left|right] X Y | drag X1 Y1 X2 Y2 | key NAME | type TEXT |
//   tap X Y (a finger on a touch screen) |
//   wait MS | snap NAME          (NAME.png, NAME.txt: screen text, NAME.state)
// and for the browser only:
//   await-state STATE [MS]       until window.tvx.state() is STATE
//   await-text TEXT...           until the text screen holds TEXT (30 s)
//   hang-up                      the page's WebSocket is closed, as a cut line
//   reload                       the page is loaded again (a new visit)
//   probe NAME X Y               NAME.rgb: the canvas's colour at X Y, "r g b"
//   viewport W H                 the window's size
//   await-file NAME              until OUTDIR/NAME exists (60 s), then its
//                                lines run here: the test's next steps,
//                                planned from what the door stored
// Exit status 0 when the script ran to its end, 1 with the failing line.
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const [url, scriptPath, outDir] = process.argv.slice(2);
if (!url || !scriptPath || !outDir) {
  console.error('usage: node drive.mjs URL SCRIPT OUTDIR');
  process.exit(2);
}

function findChromium() {
  if (process.env.TVX_CHROMIUM) return process.env.TVX_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', 'command -v ' + name]).toString().trim();
    } catch (e) { /* next */ }
  }
  throw new Error('no chromium on PATH (set TVX_CHROMIUM)');
}

const KEYS = {
  ESC: 'Escape', ENTER: 'Enter', BACKSPACE: 'Backspace', TAB: 'Tab', DEL: 'Delete', INS: 'Insert',
  HOME: 'Home', END: 'End', PGUP: 'PageUp', PGDN: 'PageDown', UP: 'ArrowUp', DOWN: 'ArrowDown',
  LEFT: 'ArrowLeft', RIGHT: 'ArrowRight',
};
for (let i = 1; i <= 10; i++) KEYS['F' + i] = 'F' + i;

const SETTLED_MS = 150;       // the page is still this long before the next input
const SETTLE_BOUND_MS = 30000;

const browser = await chromium.launch({
  executablePath: findChromium(),
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required'],
});
let status = 0;
try {
  const page = await browser.newPage({ viewport: { width: 1300, height: 1010 }, hasTouch: true });
  const log = fs.createWriteStream(path.join(outDir, 'console.txt'));
  page.on('console', (m) => log.write(m.type() + ': ' + m.text() + '\n'));
  page.on('pageerror', (e) => log.write('pageerror: ' + e.message + '\n'));
  await page.goto(url);
  await page.waitForFunction(() => window.tvx && window.tvx.state() !== 'closed', null, { timeout: 20000 });

  let where = scriptPath, lineNo = 0;
  // Waits until the program waits for input with nothing queued and the
  // picture has not changed for SETTLED_MS.
  async function settle() {
    const end = Date.now() + SETTLE_BOUND_MS;
    let still = 0, last = '';
    while (Date.now() < end) {
      const s = await page.evaluate(() => window.tvx.settledSign());
      if (s.idle && s.sign === last) {
        still += 25;
        if (still >= SETTLED_MS) return;
      } else {
        still = 0;
      }
      last = s.sign;
      await page.waitForTimeout(25);
    }
    log.write(`note: ${where}:${lineNo + 1}: the page did not settle within ${SETTLE_BOUND_MS} ms\n`);
  }

  async function at(x, y) {
    const r = await page.evaluate(() => window.tvx.picture());
    return { x: r.left + (x + 0.5) * r.width / 640, y: r.top + (y + 0.5) * r.height / r.picH };
  }

  const lines = fs.readFileSync(scriptPath, 'utf8').split('\n');
  for (let n = 0; n < lines.length; n++) {
    lineNo = n;
    const raw = lines[n].replace(/#.*$/, '').trim();
    if (!raw) continue;
    const [cmd, ...words] = raw.split(/\s+/);
    const rest = raw.slice(cmd.length).trim();
    const num = (i) => Number(words[i]);
    try {
      switch (cmd) {
        case 'move': { await settle(); const p = await at(num(0), num(1)); await page.mouse.move(p.x, p.y); break; }
        case 'press':
        case 'release':
        case 'click': {
          const right = words[0] === 'right';
          const xy = words[0] === 'left' || right ? [num(1), num(2)] : [num(0), num(1)];
          await settle();
          const p = await at(xy[0], xy[1]);
          const button = right ? 'right' : 'left';
          if (cmd === 'click') await page.mouse.click(p.x, p.y, { button });
          else {
            await page.mouse.move(p.x, p.y);
            if (cmd === 'press') await page.mouse.down({ button }); else await page.mouse.up({ button });
          }
          break;
        }
        case 'tap': { await settle(); const p = await at(num(0), num(1)); await page.touchscreen.tap(p.x, p.y); break; }
        case 'drag': {
          await settle();
          const a = await at(num(0), num(1)), b = await at(num(2), num(3));
          await page.mouse.move(a.x, a.y);
          await page.mouse.down();
          await page.mouse.move(b.x, b.y, { steps: 8 });
          await page.mouse.up();
          break;
        }
        case 'key': {
          await settle();
          const name = words[0];
          if (/^ALT-.$/.test(name)) await page.keyboard.press('Alt+' + name[4].toLowerCase());
          else if (KEYS[name]) await page.keyboard.press(KEYS[name]);
          else await page.keyboard.type(name);
          break;
        }
        case 'type': await settle(); await page.keyboard.type(rest, { delay: 10 }); break;
        case 'wait': await page.waitForTimeout(num(0)); break;
        case 'snap': {
          await settle();
          const base = path.join(outDir, words[0]);
          await page.locator('#canvas').screenshot({ path: base + '.png' });
          fs.writeFileSync(base + '.txt', await page.evaluate(() => window.tvx.screenText()));
          fs.writeFileSync(base + '.state', await page.evaluate(() => window.tvx.state()));
          break;
        }
        case 'await-state':
          await page.waitForFunction((s) => window.tvx.state() === s, words[0], { timeout: words[1] ? num(1) : 30000 });
          break;
        case 'await-text':
          await page.waitForFunction((t) => window.tvx.screenText().includes(t), rest, { timeout: 30000 });
          break;
        case 'probe': {
          await settle();
          const rgb = await page.evaluate(([x, y]) => {
            const c = document.getElementById('canvas');
            const pic = window.tvx.picture();
            const d = c.getContext('2d').getImageData(Math.floor((x + 0.5) * c.width / 640),
              Math.floor((y + 0.5) * c.height / pic.picH), 1, 1).data;
            return d[0] + ' ' + d[1] + ' ' + d[2];
          }, [num(1), num(2)]);
          fs.writeFileSync(path.join(outDir, words[0] + '.rgb'), rgb);
          break;
        }
        case 'hang-up': await page.evaluate(() => window.tvx.hangUp()); break;
        case 'reload':
          await page.reload();
          await page.waitForFunction(() => window.tvx && window.tvx.state() !== 'closed', null, { timeout: 20000 });
          break;
        case 'viewport': await page.setViewportSize({ width: num(0), height: num(1) }); break;
        case 'await-file': {
          const f = path.join(outDir, words[0]);
          const end = Date.now() + 60000;
          while (!fs.existsSync(f)) {
            if (Date.now() > end) throw new Error('no ' + f);
            await page.waitForTimeout(50);
          }
          await page.waitForTimeout(50);   // written whole: the test renames it into place
          lines.splice(n + 1, 0, ...fs.readFileSync(f, 'utf8').split('\n'));
          where = scriptPath + ' + ' + words[0];
          break;
        }
        default: throw new Error('unknown command');
      }
    } catch (e) {
      console.error(`${where}:${n + 1}: ${raw}: ${e.message}`);
      await page.screenshot({ path: path.join(outDir, 'failed.png') }).catch(() => {});
      fs.writeFileSync(path.join(outDir, 'failed.txt'),
        await page.evaluate(() => window.tvx.state() + '\n' + window.tvx.screenText()).catch(() => ''));
      status = 1;
      break;
    }
  }
  log.end();
} finally {
  await browser.close();
}
process.exit(status);
