// The players' page in headless Chromium, served from 127.0.0.1, with a
// kit made by mkpatch in it: the download path (pick the two files, get
// the patched copies) and the folder path (the folder picker answered by
// a directory of the origin private file system, a real directory handle,
// so that the page's own write path runs), each against the native
// install and uninstall; another game version leaves the files as they
// were.
// Usage: node players_test.mjs PAGE KIT_GAME BIN_DIR [SCREENSHOT_DIR]
//   KIT_GAME: a folder with t0 and w0 (the game's files the kit is for)
import { chromium } from 'playwright-core';
import { execFileSync, spawnSync } from 'node:child_process';
import { cpSync, mkdtempSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const [pagePath, kitGame, binDir, shots] = process.argv.slice(2);
// What install and uninstall say, from the tests' own list (tests/words.txt,
// which the C++ tests read too), as the page shows it: no bell, no
// surrounding line ends.
const wordList = Object.fromEntries(readFileSync(join(dirname(fileURLToPath(import.meta.url)), '../words.txt'), 'utf8')
  .split('\n').filter((l) => l && !l.startsWith('#') && l.includes(' = '))
  .map((l) => [l.slice(0, l.indexOf(' = ')), l.slice(l.indexOf(' = ') + 3)]));
const words = (name, ...names) => names.reduce((t, n) => t.replace('%s', n), wordList[name])
  .replace(/\\n/g, '\n').replace(/\\a/g, '').trim();
const bin = resolve(binDir);
const html = readFileSync(pagePath);
const server = createServer((req, res) => {
  res.writeHead(req.url === '/' ? 200 : 404, { 'content-type': 'text/html; charset=utf-8' });
  res.end(req.url === '/' ? html : '');
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const url = `http://127.0.0.1:${server.address().port}/`;
const work = mkdtempSync(join(tmpdir(), 'veqkit-players-'));
const t0 = readFileSync(join(kitGame, 't0')), w0 = readFileSync(join(kitGame, 'w0'));

// What the native programs make of the same game with the same kit.
function native(program, t, w) {
  const game = join(work, `native-${program}`);
  mkdirSync(join(game, 'veq2exe'), { recursive: true });
  mkdirSync(join(game, 'veqexe'), { recursive: true });
  cpSync(join(kitGame, 'kit'), game, { recursive: true });
  writeFileSync(join(game, 'veq2exe/tactical.exe'), t);
  writeFileSync(join(game, 'veqexe/worldmap.exe'), w);
  const r = spawnSync(join(bin, program), [], { cwd: game });
  return { status: r.status, t: readFileSync(join(game, 'veq2exe/tactical.exe')), w: readFileSync(join(game, 'veqexe/worldmap.exe')) };
}

const executablePath = process.env.CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium']).toString().trim();
const browser = await chromium.launch({
  executablePath,
  args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 900, height: 1100 } });
const page = await context.newPage();
const errors = [], requests = [];
page.on('pageerror', (e) => errors.push(String(e)));
page.on('request', (r) => r.url() === url || /^(data|blob):/.test(r.url()) || requests.push(r.url()));
let failures = 0;
const expect = (what, ok) => { if (!ok) { failures++; console.error('FAILED: ' + what); } };
await page.goto(url);
await page.waitForFunction(() => document.body.dataset.ready === '1');

// The download path: the two files picked under the names given, the
// button clicked, and each download as the page offers it.
const byDownload = async (button, t, w, names = ['tactical.exe', 'worldmap.exe']) => {
  writeFileSync(join(work, names[0]), t);
  writeFileSync(join(work, names[1]), w);
  await page.setInputFiles('#tactical', join(work, names[0]));
  await page.setInputFiles('#worldmap', join(work, names[1]));
  await page.evaluate(() => document.querySelector('#downloads').replaceChildren());
  await page.click(button);
  await page.waitForFunction(() => document.querySelectorAll('#downloads a').length === 2);
  const got = [];
  for (const link of await page.$$('#downloads a')) {
    const [d] = await Promise.all([page.waitForEvent('download'), link.click()]);
    got.push({ bytes: readFileSync(await d.path()), name: d.suggestedFilename() });
  }
  return got;
};
const got = (await byDownload('#install-files', t0, w0)).map((d) => d.bytes);
const installed = native('install', t0, w0);
expect('install by download gives install\'s bytes', got[0].equals(installed.t) && got[1].equals(installed.w));
expect('the outcome is install\'s', (await page.textContent('#outcome')).includes(words('install.success')));
{
  // Both files' sizes and CRC-32s, before and after, and the kit's.
  const crc = (b) => {
    let c = ~0;
    for (const x of b) { c ^= x; for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xEDB88320 & -(c & 1)); }
    return ((~c) >>> 0).toString(16).toUpperCase().padStart(8, '0');
  };
  const shownSums = await page.textContent('#outcome');
  expect('the outcome shows the sums: ' + shownSums,
         shownSums.includes(`veq2exe\\tactical.exe: было ${t0.length} байт, CRC-32 ${crc(t0)}; стало ${installed.t.length} байт, CRC-32 ${crc(installed.t)}; набор ждёт ${t0.length} байт, CRC-32 ${crc(t0)}, после - ${installed.t.length} байт, CRC-32 ${crc(installed.t)}`));
}
if (shots) await page.screenshot({ path: join(shots, 'players-downloads.png'), fullPage: true });
// And back, the same way.
const back = (await byDownload('#uninstall-files', got[0], got[1])).map((d) => d.bytes);
expect('uninstall by download gives back the game', back[0].equals(t0) && back[1].equals(w0));

// The folder path, on a real directory handle of the origin's own.
const toFolder = async (t, w) => page.evaluate(async ([t, w]) => {
  const root = await navigator.storage.getDirectory();
  for await (const name of root.keys()) await root.removeEntry(name, { recursive: true });
  for (const [dir, file, bytes] of [['VEQ2EXE', 'TACTICAL.EXE', t], ['veqexe', 'worldmap.exe', w]]) {
    const d = await root.getDirectoryHandle(dir, { create: true });
    const f = await (await d.getFileHandle(file, { create: true })).createWritable();
    await f.write(new Uint8Array(bytes));
    await f.close();
  }
  window.showDirectoryPicker = async () => root;
}, [Array.from(t), Array.from(w)]);
const fromFolder = async () => (await page.evaluate(async () => {
  const root = await navigator.storage.getDirectory();
  const read = async (d, f) => Array.from(new Uint8Array(await (await (await (await root.getDirectoryHandle(d)).getFileHandle(f)).getFile()).arrayBuffer()));
  return [await read('VEQ2EXE', 'TACTICAL.EXE'), await read('veqexe', 'worldmap.exe')];
})).map((a) => Buffer.from(a));
const outcome = async (button) => {
  await page.evaluate(() => { document.querySelector('#outcome').textContent = ''; });
  await page.click(button);
  await page.waitForFunction(() => !document.querySelector('#install-folder').disabled &&
                             document.querySelector('#outcome').textContent !== '');
  return page.textContent('#outcome');
};

await toFolder(t0, w0);
let text = await outcome('#install-folder');
let [t, w] = await fromFolder();
expect('install in the folder gives install\'s bytes: ' + text, t.equals(installed.t) && w.equals(installed.w));
text = await outcome('#uninstall-folder');
[t, w] = await fromFolder();
expect('uninstall in the folder gives back the game: ' + text, t.equals(t0) && w.equals(w0));
expect('the outcome is uninstall\'s', text.includes(words('uninstall.success')));
const other = Buffer.concat([w0, Buffer.from('x')]);
await toFolder(t0, other);
text = await outcome('#install-folder');
[t, w] = await fromFolder();
expect('another version is refused and nothing is written', text.includes('не та версия игры') && t.equals(t0) && w.equals(other));
expect('the native program refuses it too', native('install', t0, other).status === 8);
if (shots) await page.screenshot({ path: join(shots, 'players-other-version.png'), fullPage: true });

// A file that cannot be changed (read-only, or held by another program)
// is found before either is written: nothing changes, and the outcome
// names the file and why, in install's words.
const refuseWritable = (file, name) => page.evaluate(([file, name]) => {
  const open = FileSystemFileHandle.prototype.createWritable;
  window.restoreWritable = () => { FileSystemFileHandle.prototype.createWritable = open; };
  FileSystemFileHandle.prototype.createWritable = function (...a) {
    if (this.name === file) return Promise.reject(new DOMException('held', name));
    return open.apply(this, a);
  };
}, [file, name]);
for (const name of ['NoModificationAllowedError', 'NotAllowedError']) {
  await toFolder(t0, w0);
  await refuseWritable('worldmap.exe', name);
  text = await outcome('#install-folder');
  [t, w] = await fromFolder();
  expect(`a worldmap.exe that cannot be written (${name}) leaves both as they were`, t.equals(t0) && w.equals(w0));
  expect('the outcome names it: ' + text, text.includes(words('open_failure', 'veqexe\\worldmap.exe')));
  expect('and does not say done: ' + text, !text.includes('Готово'));
  await page.evaluate(() => window.restoreWritable());
}
// The second file fails as it is written, as it is closed (the browser
// moves its copy into place), or reads back other than written: each
// file already changed is put back, and the outcome says which it was.
const faults = [['write', 'не изменены'], ['close', 'возвращены к прежнему виду'], ['read back', 'возвращены к прежнему виду']];
for (const [when, said] of faults) {
  await toFolder(t0, w0);
  await page.evaluate((when) => {
    const open = FileSystemFileHandle.prototype.createWritable, get = FileSystemFileHandle.prototype.getFile;
    window.restoreWritable = () => {
      FileSystemFileHandle.prototype.createWritable = open;
      FileSystemFileHandle.prototype.getFile = get;
    };
    let closed = false;
    FileSystemFileHandle.prototype.createWritable = async function (...a) {
      const w = await open.apply(this, a);
      if (this.name !== 'worldmap.exe') return w;
      const close = w.close.bind(w);
      if (when === 'write') w.write = () => Promise.reject(new DOMException('disk full', 'QuotaExceededError'));
      if (when === 'close') w.close = () => Promise.reject(new DOMException('moved away', 'InvalidStateError'));
      if (when === 'read back') w.close = async () => { await close(); closed = true; };
      return w;
    };
    // The read back of worldmap.exe, once its new bytes are in place.
    FileSystemFileHandle.prototype.getFile = async function () {
      const f = await get.apply(this);
      return this.name === 'worldmap.exe' && closed ? new File([new Uint8Array(f.size)], f.name) : f;
    };
  }, when);
  text = await outcome('#install-folder');
  await page.evaluate(() => window.restoreWritable());
  [t, w] = await fromFolder();
  expect(`a second file that fails at its ${when} leaves both as they were: ${text}`, t.equals(t0) && w.equals(w0));
  expect('and says so: ' + text, text.includes(words('write_failure', 'veqexe\\worldmap.exe')) && text.includes(said) &&
         !text.includes('Готово'));
}

// While a run works, every button is off: a second click is never lost
// in silence. The outcome takes the focus, in view.
await toFolder(t0, w0);
const during = await page.evaluate(() => {
  document.querySelector('#install-folder').click();
  return [...document.querySelectorAll('button')].map((b) => b.disabled);
});
expect('all buttons are off during a run: ' + during, during.every((d) => d));
expect('and the run says it works', (await page.textContent('#outcome')).length > 0);
await page.waitForFunction(() => !document.querySelector('#install-folder').disabled);
expect('the outcome has the focus', await page.evaluate(() => document.activeElement.id === 'outcome'));

// Downloads under the names the player gave; a file not yet picked is
// named, with no word of folders.
const suggested = (await byDownload('#install-files', t0, w0, ['TACTICAL.EXE', 'WORLDMAP.EXE'])).map((d) => d.name);
expect('downloads keep the names given: ' + suggested, suggested.join() === 'TACTICAL.EXE,WORLDMAP.EXE');
const shown = await page.textContent('#outcome');
expect('the download path says what to do first, and last what is still to do, never done: ' + shown,
       shown.startsWith('Сохраните оба файла') && shown.includes('Осталось положить оба сохранённых файла') &&
       !shown.includes('Готово') && await page.evaluate(() => document.querySelector('#outcome').className === 'todo'));
expect('and that the names must stay', await page.evaluate(() => !document.querySelector('#keep-names').hidden));

// The check-only run, on both paths: the verdict, nothing written.
text = await outcome('#check-files');
expect('a check of the two files: ' + text, text.includes('Всё в порядке: можно запускать install.') &&
       text.includes('Можно русифицировать') && await page.evaluate(() => document.querySelectorAll('#downloads a').length === 0));
await toFolder(installed.t, installed.w);
text = await outcome('#check-folder');
[t, w] = await fromFolder();
expect('a check of the folder: ' + text, text.includes('Игра уже русифицирована этим набором.') &&
       t.equals(installed.t) && w.equals(installed.w));

// A new run lets go of the last run's downloads, whatever its path.
await byDownload('#install-files', t0, w0);
await page.evaluate(() => {
  window.revoked = [];
  const revoke = URL.revokeObjectURL;
  URL.revokeObjectURL = (u) => { window.revoked.push(u); revoke(u); };
});
const hrefs = await page.$$eval('#downloads a', (as) => as.map((a) => a.href));
await toFolder(t0, w0);
await outcome('#install-folder');
const revoked = await page.evaluate(() => window.revoked);
expect('a folder run revokes the downloads before it: ' + revoked, hrefs.every((h) => revoked.includes(h)));

// What a browser killed while the page wrote left (Chromium's swap
// file beside the game's file) goes at the next run in that folder.
await toFolder(t0, w0);
await page.evaluate(async () => {
  const root = await navigator.storage.getDirectory();
  const f = await (await (await root.getDirectoryHandle('veqexe')).getFileHandle('worldmap.exe.crswap', { create: true })).createWritable();
  await f.write(new Uint8Array(640));
  await f.close();
});
text = await outcome('#install-folder');
const left = await page.evaluate(async () => {
  const names = [];
  for await (const n of (await (await navigator.storage.getDirectory()).getDirectoryHandle('veqexe')).keys()) names.push(n);
  return names;
});
expect('a leftover swap file is removed and said: ' + text + ' ' + left,
       left.join() === 'worldmap.exe' && text.includes('Удалён остаток прерванной записи: veqexe\\worldmap.exe.crswap'));
await page.setInputFiles('#worldmap', []);
text = await outcome('#install-files');
expect('a forgotten file is named: ' + text, text.includes('Выберите файл VEQEXE\\WORLDMAP.EXE') && !text.includes('главн'));

// Dropped on the page: two files and a stray one, then a folder (a
// fake of the entries API, as a browser hands a dropped folder over).
// The fields fill by name, the stray is named, and nothing runs until
// a button is clicked.
await page.evaluate(() => {
  document.querySelector('#tactical').value = '';
  document.querySelector('#worldmap').value = '';
  document.querySelector('#outcome').textContent = '';
});
await page.evaluate(([t, w]) => {
  const dt = new DataTransfer();
  dt.items.add(new File([new Uint8Array(t)], 'TACTICAL.EXE'));
  dt.items.add(new File([new Uint8Array(w)], 'worldmap.exe'));
  dt.items.add(new File(['hello'], 'readme.txt'));
  document.querySelector('#drop').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
}, [Array.from(t0), Array.from(w0)]);
await page.waitForFunction(() => document.querySelector('#dropped').textContent !== '');
text = await page.textContent('#dropped');
expect('dropped files fill the fields and the stray is named: ' + text,
       text.includes('Это не файлы игры: readme.txt') && text.includes('Оба файла на месте') &&
       await page.evaluate(() => document.querySelector('#outcome').textContent === ''));
let dl = (await byDownload('#install-files', t0, w0)).map((d) => d.bytes);
expect('and install them', dl[0].equals(installed.t) && dl[1].equals(installed.w));
await page.evaluate(() => {
  document.querySelector('#tactical').value = '';
  document.querySelector('#worldmap').value = '';
  document.querySelector('#dropped').textContent = '';
});
await page.evaluate(([t, w]) => {
  const file = (name, bytes) => ({ isFile: true, name, file: (ok) => ok(new File([new Uint8Array(bytes)], name)) });
  const folder = (name, children) => ({
    isDirectory: true, name,
    createReader: () => { let given = false; return { readEntries: (ok) => { const now = given ? [] : children; given = true; ok(now); } }; },
  });
  const game = folder('VEQ', [folder('VEQ2EXE', [file('TACTICAL.EXE', t)]), folder('veqexe', [])]);
  const e = new Event('drop', { bubbles: true, cancelable: true });
  Object.defineProperty(e, 'dataTransfer', { value: { items: [{ webkitGetAsEntry: () => game, getAsFile: () => null }] } });
  document.querySelector('#drop').dispatchEvent(e);
}, [Array.from(t0), Array.from(w0)]);
await page.waitForFunction(() => document.querySelector('#dropped').textContent !== '');
text = await page.textContent('#dropped');
expect('a dropped folder fills what it holds and names what it lacks: ' + text,
       text.includes('Не хватает: VEQEXE\\WORLDMAP.EXE') &&
       await page.evaluate(() => document.querySelector('#tactical').files[0].name === 'TACTICAL.EXE' &&
                                 !document.querySelector('#worldmap').files[0]));

// No accessibility rule broken (axe-core), here and with the outcome shown.
await page.addScriptTag({ path: join(dirname(fileURLToPath(import.meta.url)), 'node_modules/axe-core/axe.min.js') });
const violations = await page.evaluate(async () => (await window.axe.run()).violations.map((v) => v.id));
expect('no accessibility violation: ' + violations.join(' '), violations.length === 0);

// A browser without the folder picker (Firefox, Safari) says so, and
// points to the two files.
const plain = await context.newPage();
await plain.addInitScript(() => { delete window.showDirectoryPicker; delete Window.prototype.showDirectoryPicker; });
await plain.goto(url);
await plain.waitForFunction(() => document.body.dataset.ready === '1');
expect('no folder section without the picker', await plain.evaluate(() => document.querySelector('#folder').hidden));
expect('and the page says why', await plain.evaluate(() => !document.querySelector('#nofolder').hidden));
await plain.close();

expect('no error on the page: ' + errors.join('; '), errors.length === 0);
expect('no request leaves the page: ' + requests.join(' '), requests.length === 0);
await browser.close();
server.close();
console.log(`players' page: ${failures ? failures + ' failed' : 'all passed'}`);
process.exit(failures ? 1 : 0);
