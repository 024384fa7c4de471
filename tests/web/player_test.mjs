// The players' core compiled to WebAssembly, against the native install
// and uninstall on the same game folders: made-up executables and kits
// that mkpatch makes, whole, cut, foreign, with another version of the
// game, without a file, without check files; the same status, the same
// messages and the same bytes in both executables afterwards.
// Usage: node player_test.mjs WEB_MODULE BIN_DIR
import { execFileSync, spawnSync } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const [modulePathArg, binDir] = process.argv.slice(2);
const modulePath = resolve(modulePathArg), bin = resolve(binDir);
const m = await createRequire(import.meta.url)(modulePath)();
const work = mkdtempSync(join(tmpdir(), 'veqkit-player-'));
let seed = 17;
const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
const random = (n) => Buffer.from(Array.from({ length: n }, () => next() % 256));

// Copies a folder on the disk into the in-memory file system, and back.
function toMemory(dir, at) {
  m.FS.mkdir(at);
  for (const e of readdirSync(dir, { withFileTypes: true })) {
    if (e.isDirectory()) toMemory(join(dir, e.name), `${at}/${e.name}`);
    else m.FS.writeFile(`${at}/${e.name}`, readFileSync(join(dir, e.name)));
  }
}
function fromMemory(at, rel) {
  try { return Buffer.from(m.FS.readFile(`${at}/${rel}`)); } catch { return null; }
}
function removeMemory(at) {
  for (const name of m.FS.readdir(at)) {
    if (name === '.' || name === '..') continue;
    const p = `${at}/${name}`;
    if (m.FS.isDir(m.FS.stat(p).mode)) removeMemory(p); else m.FS.unlink(p);
  }
  m.FS.rmdir(at);
}

let cases = 0, failures = 0;
function same(name, dir, program, check = false) {
  cases++;
  const native = join(work, 'native');
  rmSync(native, { recursive: true, force: true });
  cpSync(dir, native, { recursive: true });
  // The code page 866 bytes, which the page's core gives too.
  const r = spawnSync(join(bin, program), check ? ['--check'] : [], { cwd: native, env: { ...process.env, LC_ALL: 'ru_RU.CP866' } });
  const nativeOut = execFileSync('iconv', ['-f', 'CP866', '-t', 'UTF-8'], { input: r.stdout }).toString();
  toMemory(dir, '/game');
  const status = m.ccall(check ? 'vk_check' : 'vk_patch', 'number', ['string', 'number'], ['/game', program === 'uninstall' ? 1 : 0]);
  const webOut = m.UTF8ToString(m._vk_messages());
  let ok = status === r.status && webOut === nativeOut;
  for (const exe of ['veq2exe/tactical.exe', 'veqexe/worldmap.exe']) {
    const a = fromMemory('/game', exe), b = existsSync(join(native, exe)) ? readFileSync(join(native, exe)) : null;
    ok &&= (a === null && b === null) || (a !== null && b !== null && a.equals(b));
  }
  removeMemory('/game');
  if (!ok) {
    failures++;
    console.error(`${name} (${program}${check ? ' --check' : ''}): web ${status} ${JSON.stringify(webOut)}; native ${r.status} ${JSON.stringify(nativeOut)}`);
  }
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
    default: break;
  }
  same(`round ${round}, mistake ${round % 8}, --check`, game, 'install', true);
  same(`round ${round}, mistake ${round % 8}, --check`, game, 'uninstall', true);
  same(`round ${round}, mistake ${round % 8}`, game, 'install');
  same(`round ${round}, mistake ${round % 8}`, game, 'uninstall');
}

console.log(`web player core: ${cases} cases, ${failures} differ from install and uninstall`);
process.exit(failures ? 1 : 0);
