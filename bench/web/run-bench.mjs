// The page's benchmark beside the native one, in one run: bench_load's 4096 x 4096 RLE8
// load and bench_save's RLE8 save (build/linux-i386), then the benchmark page's button in
// headless Chromium with those figures passed in. Prints the page's table as Markdown.
//
//   node bench/web/run-bench.mjs   (after npm ci in tests/web/, whose browser it drives)
import {spawnSync} from 'node:child_process';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

import {launchBrowser, serve} from '../../tests/web/browser.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const site = path.join(root, 'build/web/bench-site');
const bin = path.join(process.env.CLP_LINUX_BUILD ?? path.join(root, 'build/linux-i386'), 'bin');

const watchdog = setTimeout(() => {
    console.error('FAIL: the benchmark took longer than 10 minutes');
    process.exit(1);
}, 600_000);
watchdog.unref();

// The median real time in ms of one native benchmark.
function native(program, filter) {
    const out = spawnSync(path.join(bin, program), [`--benchmark_filter=${filter}`, '--benchmark_repetitions=5',
                          '--benchmark_format=json'], {timeout: 300_000, maxBuffer: 1 << 26});
    if (out.status !== 0) throw new Error(`${program} failed: ${out.stderr}`);
    const median = JSON.parse(out.stdout).benchmarks.find((b) => b.aggregate_name === 'median');
    const scale = {ns: 1e-6, us: 1e-3, ms: 1, s: 1e3}[median.time_unit];
    return median.real_time * scale;
}

const load = native('bench_load', '^BM_FltLoadRle8/4096/4096');
const save = native('bench_save', '^BM_FltSaveRle8/');
const server = await serve(site);
const browser = await launchBrowser();
try {
    const page = await browser.newPage();
    page.setDefaultTimeout(300_000);
    await page.goto(`http://127.0.0.1:${server.address().port}/index.html?native-load=${load}&native-save=${save}`);
    await page.click('#bench-run');
    const table = page.locator('#bench-table');
    await table.waitFor();
    const rows = await table.locator('tr').evaluateAll((trs) => trs.map((tr) => [...tr.children].map((c) => c.textContent)));
    console.log(`| ${rows[0].join(' | ')} |\n|${rows[0].map(() => '---').join('|')}|`);
    for (const row of rows.slice(1)) console.log(`| ${row.join(' | ')} |`);
    console.log(`\n${await table.getAttribute('data-figures')}`);
} finally {
    await browser.close();
    server.close();
}
clearTimeout(watchdog);
