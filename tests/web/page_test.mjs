// The translators' page in headless Chromium (the machine's own, found on
// PATH or in CHROMIUM), opened from the disk: typed text, its problems
// and the cursor on one, the text as the game shows it, and a download
// byte for byte mktext's game text; no request leaves the page.
// Usage: node page_test.mjs PAGE MKTEXT [SCREENSHOT_DIR]
import { chromium } from 'playwright-core';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const [page_path, mktext, shots] = process.argv.slice(2);
const work = mkdtempSync(join(tmpdir(), 'veqkit-page-'));
const executablePath = process.env.CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium']).toString().trim();
const browser = await chromium.launch({
  executablePath,
  args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
const page = await browser.newPage({ viewport: { width: 900, height: 1000 } });
const errors = [], requests = [];
page.on('pageerror', (e) => errors.push(String(e)));
page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
page.on('request', (r) => /^(file|data|blob):/.test(r.url()) || requests.push(r.url()));
let failures = 0;
const expect = (what, ok) => { if (!ok) { failures++; console.error('FAILED: ' + what); } };

await page.goto('file://' + resolve(page_path));
// The page's encodings are the ones --from takes, as mktext lists them.
{
  const said = spawnSync(mktext, ['--from', 'x', 'a', 'b']).stderr.toString();
  const names = said.slice(said.indexOf('--from takes ') + 13).split('\n')[0].replace(' or ', ', ').split(', ');
  const options = await page.$$eval('#from option', (o) => o.map((x) => x.value || 'utf-8'));
  expect(`the page's encodings are --from's: ${options} against ${names}`,
         options.length === names.length && names.every((n) => options.includes(n)));
}
// An empty page has nothing to convert, and nothing to download.
await page.waitForFunction(() => document.querySelector('#status').textContent !== '');
expect('an empty page says there is nothing to convert', (await page.textContent('#status')).includes('Nothing to convert'));
expect('and gives no download', await page.isDisabled('#save'));
await page.fill('#text', 'Глава 1. «Разведка»\n\fСтр. 2: цена 5 €, № 7\nUSS Ворон[ \nКонец.');
await page.waitForFunction(() => document.querySelector('#status').textContent !== '');
const problems = await page.$$eval('#problems li', (l) => l.map((x) => x.textContent));
expect('the refused text is refused', (await page.textContent('#status')).includes('Refused'));
expect('the euro is named where it stands, in Russian and English',
       problems[0] === "2:17: у U+20AC (€) нет кода в тексте игры / U+20AC (€) has no code in the game's text");
expect('the numero sign too', problems[1].startsWith('2:20: у U+2116 (№) нет кода'));
expect('the summary in both languages', problems.at(-1) === 'замечаний: 2; ничего не записано / 2 problem(s); nothing was written');
expect('a refused text gives nothing to download', await page.isDisabled('#save'));
await page.click('#problems li button');
const selected = await page.$eval('#text', (t) => t.value.slice(t.selectionStart, t.selectionEnd));
expect('a click puts the cursor on the character', selected === '€');
if (shots) await page.screenshot({ path: join(shots, 'translators-refused.png'), fullPage: true });

const text = 'Привет, мир!\nКапитан[ \n\fСтр. 2\nВсё хорошо — «да»…';
await page.fill('#text', text);
await page.waitForFunction(() => !document.querySelector('#save').disabled);
const shown = await page.textContent('#shown');
const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save')]);
await download.saveAs(join(work, 'page.dat'));
writeFileSync(join(work, 'in.txt'), text);
spawnSync(mktext, [join(work, 'in.txt'), join(work, 'native.dat')]);
expect('the download is mktext\'s game text', readFileSync(join(work, 'page.dat')).equals(readFileSync(join(work, 'native.dat'))));
const show = spawnSync(mktext, ['--show', join(work, 'native.dat')]).stdout.toString();
expect('the shown text is mktext --show\'s', shown === show);
{
  // A long text, one paragraph to the game (its lines joined by spaces),
  // is shown in blocks that add up to mktext --show's text; a key at the
  // end replaces the last block only, so that it lays out that block.
  const long = Array.from({ length: 600 }, (_, i) => `Строка ${i}: щиты подняты, курс на станцию.`).join('\n') + '\n\nКонец';
  await page.fill('#text', long);
  await page.waitForFunction(() => !document.querySelector('#save').disabled);
  writeFileSync(join(work, 'long.txt'), long);
  spawnSync(mktext, [join(work, 'long.txt'), join(work, 'long.dat')]);
  const whole = spawnSync(mktext, ['--show', join(work, 'long.dat')]).stdout.toString();
  const blocks = await page.$$eval('#shown > span', (b) => b.map((x) => x.textContent));
  expect(`a long text is shown in blocks (${blocks.length}) of at most 4,096 characters, each after a space`,
         blocks.length > 4 && blocks.every((b, i) => b.length <= 4096 && (i === blocks.length - 1 || b.endsWith(' '))));
  expect('which add up to mktext --show\'s text', blocks.join('') === whole);
  await page.evaluate(() => { window.firstBlocks = [...document.querySelectorAll('#shown > span')].slice(0, -1); });
  await page.type('#text', '!');
  await page.waitForFunction(() => document.querySelector('#shown').textContent.includes('Конец!'));
  expect('a key at the end replaces the last block only', await page.evaluate(() =>
    window.firstBlocks.every((b, i) => b.isConnected && document.querySelectorAll('#shown > span')[i] === b)));
}
// A picked file is shown, read-only: a stray key cannot replace it; its
// problems take the cursor to their characters; the download keeps its
// name; the summary is no button.
writeFileSync(join(work, 'brief.txt'), execFileSync('iconv', ['-f', 'UTF-8', '-t', 'WINDOWS-1251'], { input: 'Цена 5 €\nКонец.' }));
await page.selectOption('#from', 'windows-1251');
await page.setInputFiles('#file', join(work, 'brief.txt'));
await page.waitForFunction(() => document.querySelector('#text').value.startsWith('Цена'));
await page.focus('#text');
await page.keyboard.press('x');
expect('a stray key leaves the file as it is', (await page.inputValue('#text')) === 'Цена 5 €\nКонец.');
expect('the file is still what is checked', (await page.textContent('#status')).includes('Refused'));
await page.click('#problems li button');
expect('a click on a problem selects its character in the file',
       await page.$eval('#text', (t) => t.value.slice(t.selectionStart, t.selectionEnd)) === '€');
expect('the summary is no button', (await page.$$('#problems li:not(:has(button))')).length === 1);
// A file in another encoding than the one chosen: the page names it and
// points at its own list, never at the command line's options.
writeFileSync(join(work, 'koi.txt'), execFileSync('iconv', ['-f', 'UTF-8', '-t', 'KOI8-R'],
  { input: 'Капитан вызывает мостик. Все системы корабля работают нормально, щиты подняты, курс на станцию.\n' }));
for (const [from, says] of [['', 'похоже на koi8-r: выберите koi8-r в списке «Кодировка файла»'],
                            ['windows-1251', 'похоже на koi8-r, а не на windows-1251: выберите koi8-r в списке «Кодировка файла»']]) {
  await page.selectOption('#from', from);
  await page.setInputFiles('#file', join(work, 'koi.txt'));
  await page.waitForFunction(() => document.querySelector('#status').textContent.includes('Refused'));
  const hints = await page.$$eval('#problems li', (l) => l.map((x) => x.textContent));
  expect(`a KOI8-R file read as ${from || 'UTF-8'} is named: ${hints.join(' | ')}`, hints.some((h) => h.startsWith(says)));
  expect('with no command-line option in its words', !hints.some((h) => h.includes('--')));
}
await page.click('#close');
expect('closing the file lets one type again', !(await page.$eval('#text', (t) => t.readOnly)));
await page.fill('#text', 'Конец.');
await page.waitForFunction(() => !document.querySelector('#save').disabled);
await page.setViewportSize({ width: 320, height: 900 });
if (shots) await page.screenshot({ path: join(shots, 'translators-320.png'), fullPage: true });
expect('no error on the page: ' + errors.join('; '), errors.length === 0);
expect('no request leaves the page: ' + requests.join(' '), requests.length === 0);
await browser.close();
console.log(`translators' page: ${failures ? failures + ' failed' : 'all passed'}`);
process.exit(failures ? 1 : 0);
