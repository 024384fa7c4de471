// Key to painted list on the translators' page in headless Chromium: a
// made-up Russian text of each size is typed into, one key at a time,
// and the time from the key to the frame that shows the page's new list
// is measured, beside the same key in a bare textarea (the browser's own
// cost, the floor) in the same run. Not a test: the figures go to
// bench/README.md.
// Usage: node bench/page.mjs build/web/veqkit-translators.html, from the
// source folder once tests/web/run.sh has installed playwright-core.
import { createRequire } from 'node:module';
import { execFileSync } from 'node:child_process';
import { resolve } from 'node:path';

const { chromium } = createRequire(resolve('tests/web') + '/')('playwright-core');
const [page_path] = process.argv.slice(2);
const executablePath = process.env.CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium']).toString().trim();
const browser = await chromium.launch({ executablePath, args: ['--disable-gpu', '--no-first-run'] });
const page = await browser.newPage({ viewport: { width: 1000, height: 900 } });
const bare = await browser.newPage({ viewport: { width: 1000, height: 900 } });
await bare.setContent('<textarea id="text" style="width: 100%; min-height: 12em"></textarea><div id="status"></div>');
await page.goto('file://' + resolve(page_path));
await page.waitForFunction(() => document.querySelector('#status').textContent !== '');
const line = 'Капитан вызывает мостик: щиты подняты, курс на станцию «Сектор 7» — всё готово…\n';
// One key at the end of the text; the list is painted when the status
// has changed for this key and a frame has been drawn behind it.
function key(p) {
  return p.evaluate(() => new Promise((done) => {
    const t = document.querySelector('#text'), status = document.querySelector('#status');
    const seen = new MutationObserver(() => {
      seen.disconnect();
      requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0));
    });
    seen.observe(status, { childList: true, subtree: true, characterData: true });
    const t0 = performance.now();
    t.setRangeText('ё', t.value.length, t.value.length, 'end');
    t.dispatchEvent(new InputEvent('input', { inputType: 'insertText', data: 'ё' }));
    if (!t.closest('body').querySelector('#problems')) status.textContent = String(t0); // the bare page
  }));
}
const median = (v) => [...v].sort((a, b) => a - b)[v.length >> 1];
for (const size of [10000, 100000, 1000000]) {
  const text = line.repeat(Math.ceil(size / line.length)).slice(0, size);
  for (const p of [page, bare])
    await p.$eval('#text', (t, v) => { t.value = v; t.dispatchEvent(new Event('input')); }, text);
  await page.waitForTimeout(1500);
  const ours = [], floor = [], ratio = [];
  for (let i = 0; i < 9; i++) { // paired rounds: the page, then the bare textarea
    ours.push(await key(page));
    floor.push(await key(bare));
    ratio.push(ours[i] / floor[i]);
    await page.waitForTimeout(200);
  }
  console.log(`${size} characters: key to painted list ${median(ours).toFixed(0)} ms, bare textarea ${median(floor).toFixed(0)} ms, ratio ${median(ratio).toFixed(2)}`);
}
await browser.close();
