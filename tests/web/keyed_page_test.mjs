// The players' page built with the team's key, in headless Chromium: it
// says whose key signed its kit when it checks and installs.
// Usage: node keyed_page_test.mjs PAGE KIT_GAME KEY_ID [SCREENSHOT_DIR]
//   KIT_GAME: a folder with t0 and w0 (the game's files the kit is for)
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const [pagePath, kitGame, keyId, shots] = process.argv.slice(2);
const html = readFileSync(pagePath);
const server = createServer((req, res) => {
  res.writeHead(req.url === '/' ? 200 : 404, { 'content-type': 'text/html; charset=utf-8' });
  res.end(req.url === '/' ? html : '');
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const work = mkdtempSync(join(tmpdir(), 'veqkit-keyed-page-'));
writeFileSync(join(work, 'tactical.exe'), readFileSync(join(kitGame, 't0')));
writeFileSync(join(work, 'worldmap.exe'), readFileSync(join(kitGame, 'w0')));
const executablePath = process.env.CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium']).toString().trim();
const browser = await chromium.launch({ executablePath, args: ['--disable-gpu', '--no-first-run'] });
const page = await browser.newPage({ viewport: { width: 900, height: 1100 } });
const errors = [];
page.on('pageerror', (e) => errors.push(String(e)));
await page.goto(`http://127.0.0.1:${server.address().port}/`);
await page.waitForFunction(() => document.body.dataset.ready === '1');
await page.setInputFiles('#tactical', join(work, 'tactical.exe'));
await page.setInputFiles('#worldmap', join(work, 'worldmap.exe'));
let failures = 0;
for (const button of ['#check-files', '#install-files']) {
  await page.evaluate(() => { document.querySelector('#outcome').textContent = ''; });
  await page.click(button);
  await page.waitForFunction(() => !/^($|Идёт работа)/.test(document.querySelector('#outcome').textContent));
  const text = await page.textContent('#outcome');
  const said = `Набор подписан ключом команды русификации / The kit is signed by the team's key: ID ${keyId}: timestamp:`;
  if (!text.includes(said)) {
    failures++;
    console.error(`FAILED: ${button} does not say who signed the kit: ${text}`);
  }
}
if (shots) await page.screenshot({ path: join(shots, 'players-signed.png'), fullPage: true });
if (errors.length) { failures++; console.error('FAILED: page errors: ' + errors.join('; ')); }
await browser.close();
server.close();
if (failures) process.exit(1);
console.log('keyed players\' page: says whose key signed its kit');
