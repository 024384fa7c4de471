// The players' core built with the team's key, against the native
// install_keyed and uninstall_keyed with the same key put in place of
// their stand-in: a kit signed by the key, unsigned, signed by another
// key, with no check files; the same status, messages and bytes, and
// the signer that the page shows.
// Usage: node keyed_test.mjs WEB_MODULE BIN_DIR KIT_DIR KEY_LINE OTHER_SECRET_KEY STAND_IN
import { execFileSync, spawnSync } from 'node:child_process';
import { chmodSync, cpSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { removeMemory, toMemory } from './memfs.mjs';

const [modulePath, binDir, kitDir, keyLine, otherKey, standIn] = process.argv.slice(2);
const m = await createRequire(import.meta.url)(resolve(modulePath))();
const bin = resolve(binDir), work = mkdtempSync(join(tmpdir(), 'veqkit-keyed-'));
const exes = ['veq2exe/tactical.exe', 'veqexe/worldmap.exe'];
const sums = ['installa.sum', 'installb.sum', 'uninsta.sum', 'uninstb.sum'];

// The native programs with the key in place of the stand-in.
for (const p of ['install', 'uninstall']) {
  const exe = readFileSync(join(bin, `${p}_keyed`)).toString('latin1');
  if (!exe.includes(standIn)) throw new Error(`${p}_keyed carries no stand-in key`);
  writeFileSync(join(work, p), Buffer.from(exe.split(standIn).join(keyLine), 'latin1'));
  chmodSync(join(work, p), 0o755);
}

let failures = 0;
function game(name, spoil, program, want) {
  const dir = join(work, name);
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(join(dir, 'veq2exe'), { recursive: true });
  mkdirSync(join(dir, 'veqexe'), { recursive: true });
  for (const f of readdirSync(kitDir)) if (/\.(dat|sum|minisig)$/.test(f)) cpSync(join(kitDir, f), join(dir, f));
  const undo = program === 'uninstall';
  writeFileSync(join(dir, exes[0]), readFileSync(join(kitDir, undo ? 't1' : 't0')));
  writeFileSync(join(dir, exes[1]), readFileSync(join(kitDir, undo ? 'w1' : 'w0')));
  spoil(dir);
  toMemory(m.FS, dir, '/game');
  const status = m.ccall('vk_patch', 'number', ['string', 'number'], ['/game', undo ? 1 : 0]);
  const web = m.UTF8ToString(m._vk_messages()), signer = m.UTF8ToString(m._vk_signer());
  const webExes = exes.map((e) => Buffer.from(m.FS.readFile(`/game/${e}`)));
  removeMemory(m.FS, '/game');
  const r = spawnSync(join(work, program), [], { cwd: dir, env: { ...process.env, LC_ALL: 'ru_RU.CP866' } });
  const native = execFileSync('iconv', ['-f', 'CP866', '-t', 'UTF-8'], { input: r.stdout }).toString();
  const problems = [];
  if (status !== want || r.status !== want) problems.push(`status web ${status}, native ${r.status}, want ${want}`);
  if (web !== native) problems.push(`messages differ: ${JSON.stringify(web)} / ${JSON.stringify(native)}`);
  exes.forEach((e, i) => { if (!webExes[i].equals(readFileSync(join(dir, e)))) problems.push(`${e} differs`); });
  if ((want === 0) !== /^ID [0-9A-F]{16}: timestamp:/.test(signer)) problems.push(`signer ${JSON.stringify(signer)}`);
  if (problems.length) {
    failures++;
    console.error(`${name} (${program}): ${problems.join('; ')}`);
  }
}

const unsigned = (dir) => sums.forEach((s) => rmSync(join(dir, `${s}.minisig`)));
const cases = [
  ['signed', () => {}, 0],
  ['unsigned', unsigned, 11],
  ['other-key', (dir) => execFileSync(join(bin, 'mkpatch'), ['--sign', resolve(otherKey), ...sums], { cwd: dir }), 11],
  ['no-check-files', (dir) => { unsigned(dir); sums.forEach((s) => rmSync(join(dir, s))); }, 11],
];
for (const [name, spoil, want] of cases)
  for (const program of ['install', 'uninstall']) game(`${name}-${program}`, spoil, program, want);
rmSync(work, { recursive: true, force: true });
if (failures) process.exit(1);
console.log(`keyed core: ${cases.length * 2} cases, web and native alike`);
