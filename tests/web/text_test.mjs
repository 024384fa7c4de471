// The translators' core compiled to WebAssembly, against the native
// mktext on the same texts: real ones (Debian's Russian man pages) in
// each encoding mktext reads, and random ones; the same status and the
// very same game text for each.
// Usage: node text_test.mjs WEB_MODULE MKTEXT
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const [modulePathArg, mktextArg] = process.argv.slice(2);
const modulePath = resolve(modulePathArg), mktext = resolve(mktextArg);
const m = await createRequire(import.meta.url)(modulePath)();
const work = mkdtempSync(join(tmpdir(), 'veqkit-web-'));

function web(bytes, from, strict) {
  const p = m._malloc(bytes.length || 1);
  m.HEAPU8.set(bytes, p);
  const status = m.ccall('vk_convert', 'number', ['number', 'number', 'string', 'number'], [p, bytes.length, from, strict]);
  m._free(p);
  const game = Buffer.from(m.HEAPU8.subarray(m._vk_game(), m._vk_game() + m._vk_game_size()));
  return { status, game };
}

function native(bytes, from, strict) {
  const input = join(work, 'in.txt'), output = join(work, 'out.dat');
  writeFileSync(input, bytes);
  spawnSync('rm', ['-f', output]);
  const args = [...(from ? ['--from', from] : []), ...(strict ? ['--strict'] : []), input, output];
  const r = spawnSync(mktext, args);
  return { status: r.status, game: existsSync(output) ? readFileSync(output) : Buffer.alloc(0) };
}

let cases = 0, failures = 0;
function same(name, bytes, from = '', strict = 0) {
  const a = web(bytes, from, strict), b = native(bytes, from, strict);
  cases++;
  if (a.status !== b.status || !a.game.equals(b.game)) {
    failures++;
    console.error(`${name}: web status ${a.status}, ${a.game.length} bytes; mktext status ${b.status}, ${b.game.length} bytes`);
  }
}

function iconv(text, charset) {
  return execFileSync('iconv', ['-f', 'UTF-8', '-t', charset], { input: text });
}

const pages = existsSync('/usr/share/man/ru/man1')
  ? readdirSync('/usr/share/man/ru/man1').filter((f) => f.endsWith('.gz')).slice(0, 12)
  : [];
for (const page of pages) {
  const text = execFileSync('gzip', ['-dc', join('/usr/share/man/ru/man1', page)]);
  same(page, text);
  same(`${page} strict`, text, '', 1);
  for (const [charset, from] of [['WINDOWS-1251//TRANSLIT', 'windows-1251'], ['KOI8-R//TRANSLIT', 'koi8-r'],
                                 ['CP866//TRANSLIT', 'cp866']]) {
    const bytes = iconv(text, charset);
    same(`${page} ${from}`, bytes, from);
    same(`${page} ${from} as UTF-8`, bytes);
  }
  same(`${page} UTF-16`, Buffer.concat([Buffer.from([0xFF, 0xFE]), iconv(text, 'UTF-16LE')]));
}

// Random texts of the characters that matter: letters, markers, line
// ends of every kind, page breaks, controls, typography, invisibles.
const pieces = ['а', 'Я', 'ё', 'Ё', 'x', 'Q', ' ', '[', ']', '_', '\n', '\r', '\r\n', '\f', '\t', '\u00A0', '«', '—',
                '…', '№', '€', '\u00AD', '\u200B', '\u0301', '\uFEFF', '\u2009', '\x1A', '\x00', '\x1B', '5'];
let seed = 20261221;
const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
for (let i = 0; i < 300; i++) {
  let text = '';
  const n = next() % 60;
  for (let k = 0; k < n; k++) text += pieces[next() % pieces.length];
  const bytes = Buffer.from(text, 'utf8');
  same(`random ${i}`, bytes);
  if (i % 3 === 0) same(`random ${i} strict`, bytes, '', 1);
  if (i % 5 === 0) { bytes[next() % (bytes.length || 1)] ^= 0x80; same(`random ${i} broken`, bytes); }
}

console.log(`web text core: ${cases} cases, ${failures} differ from mktext`);
process.exit(failures ? 1 : 0);
