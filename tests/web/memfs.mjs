// A folder on the disk copied into a core's in-memory file system, a
// file read back from it, and the copy removed: for the players' core
// tests. fs is the core's FS.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

export function toMemory(fs, dir, at) {
  fs.mkdir(at);
  for (const e of readdirSync(dir, { withFileTypes: true })) {
    if (e.isDirectory()) toMemory(fs, join(dir, e.name), `${at}/${e.name}`);
    else fs.writeFile(`${at}/${e.name}`, readFileSync(join(dir, e.name)));
  }
}

export function fromMemory(fs, at, rel) {
  try { return Buffer.from(fs.readFile(`${at}/${rel}`)); } catch { return null; }
}

export function removeMemory(fs, at) {
  for (const name of fs.readdir(at)) {
    if (name === '.' || name === '..') continue;
    const p = `${at}/${name}`;
    if (fs.isDir(fs.stat(p).mode)) removeMemory(fs, p); else fs.unlink(p);
  }
  fs.rmdir(at);
}
