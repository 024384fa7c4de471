// The players' page on its folder path in headless Chromium, beside the
// native install on the same game in the same run: made-up executables
// of each size (the second half the first's) and a kit of 3,000 blocks
// each, put in the page in place of the kit it was built with. The
// folder is a directory of the origin private file system, as in
// tests/web/players_test.mjs; a page of the same origin without the
// page's rules fills it, untimed, before each round. The time is from
// the click to the outcome; native install is timed with its own flush.
// After five runs on the largest size, each renderer's resident memory.
// Not a test: the figures go to bench/README.md.
// Usage: node bench/players.mjs build/web/veqkit-players.html BIN_DIR
//   [SIZE_MIB...], from the source folder once tests/web/run.sh has
//   installed playwright-core.
import { createRequire } from 'node:module';
import { execFileSync, spawnSync } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const { chromium } = createRequire(resolve('tests/web') + '/')('playwright-core');
const [pagePath, binDir, ...sizeArgs] = process.argv.slice(2);
const sizes = (sizeArgs.length ? sizeArgs : ['10', '100']).map(Number);
const bin = resolve(binDir);
const work = mkdtempSync(join(tmpdir(), 'veqkit-players-bench-'));
const template = readFileSync(pagePath, 'utf8');
const gen = (...a) => execFileSync('python3', [resolve('bench/gen.py'), ...a.map(String)]);

// A kit for one size: both executables and the four patch files.
function kit(mib) {
  const at = join(work, `kit-${mib}`);
  mkdirSync(join(at, 'kit'), { recursive: true });
  gen('pair', mib << 20, 3000, 16, join(at, 't0'), join(at, 't1'));
  gen('pair', mib << 19, 3000, 16, join(at, 'w0'), join(at, 'w1'));
  execFileSync(join(bin, 'mkpatch'), [join(at, 't0'), join(at, 't1'), join(at, 'kit/installa.dat'), join(at, 'kit/uninsta.dat')]);
  execFileSync(join(bin, 'mkpatch'), [join(at, 'w0'), join(at, 'w1'), join(at, 'kit/installb.dat'), join(at, 'kit/uninstb.dat')]);
  const files = {};
  for (const f of ['installa.dat', 'installb.dat', 'uninsta.dat', 'uninstb.dat', 'installa.sum', 'installb.sum', 'uninsta.sum', 'uninstb.sum'])
    files[f] = readFileSync(join(at, 'kit', f)).toString('hex');
  const html = template.replace(/(<script id="kit" type="application\/json">)[^<]*(<\/script>)/, (_, a, b) => a + JSON.stringify(files) + b);
  return { at, html, t0: readFileSync(join(at, 't0')), w0: readFileSync(join(at, 'w0')) };
}

let current = null;
const server = createServer((req, res) => {
  const body = req.url === '/' ? current.html : req.url === '/t0' ? current.t0 : req.url === '/w0' ? current.w0 : req.url === '/setup' ? '' : null;
  res.writeHead(body === null ? 404 : 200, { 'content-type': req.url === '/' || req.url === '/setup' ? 'text/html; charset=utf-8' : 'application/octet-stream' });
  res.end(body ?? '');
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const url = `http://127.0.0.1:${server.address().port}`;

const executablePath = process.env.CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium']).toString().trim();
const browser = await chromium.launch({ executablePath, args: ['--disable-gpu', '--no-first-run'] });
const context = await browser.newContext();
const setup = await context.newPage();
await setup.goto(`${url}/setup`);
const fill = () => setup.evaluate(async () => {
  const root = await navigator.storage.getDirectory();
  for await (const name of root.keys()) await root.removeEntry(name, { recursive: true });
  for (const [dir, file, from] of [['VEQ2EXE', 'TACTICAL.EXE', '/t0'], ['veqexe', 'worldmap.exe', '/w0']]) {
    const d = await root.getDirectoryHandle(dir, { create: true });
    const w = await (await d.getFileHandle(file, { create: true })).createWritable();
    await w.write(await (await fetch(from)).blob());
    await w.close();
  }
});

function nativeRun(k) {
  const game = join(work, 'game');
  rmSync(game, { recursive: true, force: true });
  mkdirSync(join(game, 'veq2exe'), { recursive: true });
  mkdirSync(join(game, 'veqexe'), { recursive: true });
  cpSync(join(k.at, 'kit'), game, { recursive: true });
  cpSync(join(k.at, 't0'), join(game, 'veq2exe/tactical.exe'));
  cpSync(join(k.at, 'w0'), join(game, 'veqexe/worldmap.exe'));
  execFileSync('sync');
  const t0 = process.hrtime.bigint();
  const r = spawnSync(join(bin, 'install'), [], { cwd: game });
  const ms = Number(process.hrtime.bigint() - t0) / 1e6;
  if (r.status !== 0) throw new Error('native install failed: ' + r.stderr);
  return ms;
}

const median = (v) => [...v].sort((a, b) => a - b)[v.length >> 1];
let page = null; const LOG = process.env.BENCH_LOG;
for (const mib of sizes) {
  current = kit(mib);
  if (page) await page.close();
  page = await context.newPage();
  if (LOG) page.on('console', (m) => console.log('  page: ' + m.text()));
  await page.goto(`${url}/`);
  await page.waitForFunction(() => document.body.dataset.ready === '1');
  await page.evaluate(() => { window.showDirectoryPicker = () => navigator.storage.getDirectory(); });
  const ours = [], floor = [], ratio = [];
  for (let i = 0; i < 5; i++) {
    await fill();
    const ms = await page.evaluate(async () => {
      const o = document.querySelector('#outcome');
      o.textContent = '';
      const t0 = performance.now();
      document.querySelector('#install-folder').click();
      await new Promise((done) => {
        const seen = new MutationObserver(() => {
          if (!document.querySelector('#install-folder').disabled && o.className === 'ok') { seen.disconnect(); done(); }
        });
        seen.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
      });
      return performance.now() - t0;
    });
    ours.push(ms);
    floor.push(nativeRun(current));
    ratio.push(ours[i] / floor[i]);
  }
  console.log(`${mib} + ${mib / 2} MiB: the page's folder path ${median(ours).toFixed(0)} ms, native install ${median(floor).toFixed(0)} ms, ratio ${median(ratio).toFixed(1)}`);
}
// Each renderer's resident memory, after the five runs on the last size.
const cdp = await browser.newBrowserCDPSession();
const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
for (const p of processInfo.filter((p) => p.type === 'renderer')) {
  const rss = /VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${p.id}/status`, 'utf8'));
  console.log(`renderer ${p.id}: ${(Number(rss[1]) / 1024).toFixed(0)} MiB resident`);
}
await browser.close();
server.close();
rmSync(work, { recursive: true, force: true });
