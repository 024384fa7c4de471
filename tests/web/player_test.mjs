// The players' core compiled to WebAssembly, against the native install
// and uninstall on the same game folders: made-up executables and kits
// that mkpatch makes, whole, cut, foreign, with another version of the
// game, without a file, without check files, an executable forged to
// the kit's CRC-32 (which the digests refuse); the same status, the same
// messages and the same bytes in both executables afterwards.
// Usage: node player_test.mjs WEB_MODULE BIN_DIR
import { execFileSync, spawnSync } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fromMemory, removeMemory, toMemory } from './memfs.mjs';

const [modulePathArg, binDir] = process.argv.slice(2);
const modulePath = resolve(modulePathArg), bin = resolve(binDir);
const m = await createRequire(import.meta.url)(modulePath)();
const work = mkdtempSync(join(tmpdir(), 'veqkit-player-'));
let seed = 17;
const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
const random = (n) => Buffer.from(Array.from({ length: n }, () => next() % 256));
// zlib's CRC-32, and b with the four bytes at at set so that its CRC-32
// is want: the CRC of a fixed length is affine in the bits, so the 32
// bits' effects are measured and the system solved over GF(2).
const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (b) => {
  let c = 0xFFFFFFFF;
  for (const x of b) c = crcTable[(c ^ x) & 0xFF] ^ (c >>> 8);
  return (c ^ 0xFFFFFFFF) >>> 0;
};
function forceCrc(b, at, want) {
  b.fill(0, at, at + 4);
  const base = crc32(b), cols = [];
  for (let i = 0; i < 32; i++) {
    b[at + (i >> 3)] ^= 1 << (i & 7);
    cols.push((crc32(b) ^ base) >>> 0);
    b[at + (i >> 3)] ^= 1 << (i & 7);
  }
  const rhs = (base ^ want) >>> 0;
  const rows = Array.from({ length: 32 }, (_, r) => ({ bits: cols.reduce((v, c, i) => v | (((c >>> r) & 1) * 2 ** i), 0), rhs: (rhs >>> r) & 1 }));
  for (let i = 0, r = 0; i < 32; i++, r++) {
    const p = rows.findIndex((row, k) => k >= r && Math.floor(row.bits / 2 ** i) % 2);
    [rows[r], rows[p]] = [rows[p], rows[r]];
    for (let q = 0; q < 32; q++) {
      if (q !== r && Math.floor(rows[q].bits / 2 ** i) % 2) {
        rows[q] = { bits: xor32(rows[q].bits, rows[r].bits), rhs: rows[q].rhs ^ rows[r].rhs };
      }
    }
  }
  rows.forEach((row, i) => { if (row.rhs) b[at + (i >> 3)] ^= 1 << (i & 7); });
  return b;
}
function xor32(a, b) { return ((a ^ b) >>> 0); }


let cases = 0, failures = 0;
function same(name, dir, program, check = false) {
  cases++;
  const native = join(work, 'native');
  rmSync(native, { recursive: true, force: true });
  cpSync(dir, native, { recursive: true });
  // The code page 866 bytes, which the page's core gives too.
  const r = spawnSync(join(bin, program), check ? ['--check'] : [], { cwd: native, env: { ...process.env, LC_ALL: 'ru_RU.CP866' } });
  const nativeOut = execFileSync('iconv', ['-f', 'CP866', '-t', 'UTF-8'], { input: r.stdout }).toString();
  toMemory(m.FS, dir, '/game');
  const status = m.ccall(check ? 'vk_check' : 'vk_patch', 'number', ['string', 'number'], ['/game', program === 'uninstall' ? 1 : 0]);
  const webOut = m.UTF8ToString(m._vk_messages());
  let ok = status === r.status && webOut === nativeOut;
  for (const exe of ['veq2exe/tactical.exe', 'veqexe/worldmap.exe']) {
    const a = fromMemory(m.FS, '/game', exe), b = existsSync(join(native, exe)) ? readFileSync(join(native, exe)) : null;
    ok &&= (a === null && b === null) || (a !== null && b !== null && a.equals(b));
  }
  removeMemory(m.FS, '/game');
  if (!ok) {
    failures++;
    console.error(`${name} (${program}${check ? ' --check' : ''}): web ${status} ${JSON.stringify(webOut)}; native ${r.status} ${JSON.stringify(nativeOut)}`);
  }
  return r.status;
}

for (let round = 0; round < 40; round++) {
  const kit = join(work, `kit${round}`), game = join(work, `game${round}`);
  mkdirSync(kit, { recursive: true });
  const t0 = random(200 + (next() % 3000)), w0 = random(100 + (next() % 2000));
  const t1 = Buffer.from(t0), w1 = Buffer.from(w0);
  for (let k = next() % 40; k-- > 0;) t1[next() % t1.length] ^= 1 + (next() % 255);
  for (let k = next() % 40; k-- > 0;) w1[next() % w1.length] ^= 1 + (next() % 255);
  for (const [name, data] of [['t0', t0], ['t1', t1], ['w0', w0], ['w1', w1]]) writeFileSync(join(kit, name), data);
  mkdirSync(join(game, 'veq2exe'), { recursive: true });
  mkdirSync(join(game, 'veqexe'), { recursive: true });
  execFileSync(join(bin, 'mkpatch'), [join(kit, 't0'), join(kit, 't1'), join(game, 'installa.dat'), join(game, 'uninsta.dat')]);
  execFileSync(join(bin, 'mkpatch'), [join(kit, 'w0'), join(kit, 'w1'), join(game, 'installb.dat'), join(game, 'uninstb.dat')]);
  writeFileSync(join(game, 'veq2exe/tactical.exe'), t0);
  writeFileSync(join(game, 'veqexe/worldmap.exe'), w0);
  same(`round ${round}`, game, 'install');
  switch (round % 8) {
    case 1: writeFileSync(join(game, 'installb.dat'), readFileSync(join(game, 'installb.dat')).subarray(0, next() % 12)); break;
    case 2: writeFileSync(join(game, 'installa.dat'), readFileSync(join(game, 'uninsta.dat'))); break;
    case 3: writeFileSync(join(game, 'veqexe/worldmap.exe'), Buffer.concat([w0, Buffer.from('x')])); break;
    case 4: rmSync(join(game, 'veqexe/worldmap.exe')); break;
    case 5: for (const f of ['installa.sum', 'installb.sum', 'uninsta.sum', 'uninstb.sum']) rmSync(join(game, f)); break;
    case 6: writeFileSync(join(game, 'veq2exe/tactical.exe'), t1); writeFileSync(join(game, 'veqexe/worldmap.exe'), w1); break;
    case 7: rmSync(join(game, 'installb.sum')); break;
    case 0: { // other code in tactical.exe, its CRC-32 mended to the kit's
      const forged = Buffer.from(t0);
      forged.write('EVIL', 100);
      writeFileSync(join(game, 'veq2exe/tactical.exe'), forceCrc(forged, 104, crc32(t0)));
      if (crc32(forged) !== crc32(t0) || forged.equals(t0)) { failures++; console.error('the forgery did not take'); }
      break;
    }
    default: break;
  }
  same(`round ${round}, mistake ${round % 8}, --check`, game, 'install', true);
  same(`round ${round}, mistake ${round % 8}, --check`, game, 'uninstall', true);
  const status = same(`round ${round}, mistake ${round % 8}`, game, 'install');
  if (round % 8 === 0 && status !== 8) { failures++; console.error(`round ${round}: a forged executable got status ${status}`); }
  same(`round ${round}, mistake ${round % 8}`, game, 'uninstall');
}

console.log(`web player core: ${cases} cases, ${failures} differ from install and uninstall`);
process.exit(failures ? 1 : 0);
