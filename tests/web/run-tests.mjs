// The page's tests in real headless Chromium: the machine's own browser (CLP_CHROMIUM, else
// chromium on PATH) driven by playwright-core, the page served from build/web/site by a
// small server of this script, and the Linux build's clp tool (build/linux-i386) with
// Pillow as the judges of what the page shows and saves.
//
//   node tests/web/run-tests.mjs      exit status 0 when every check passes
//
// A screenshot of the page with samples loaded is kept as build/web/page.png (and
// page-phone.png at a phone's size, page-kinds.png of a file of every kind extract writes). Nothing waits without a timeout.
import {execFileSync, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

import {launchBrowser, serve} from './browser.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const site = process.env.CLP_WEB_SITE ?? path.join(root, 'build/web/site');
const artifacts = path.join(root, 'build/web');
const clpTool = path.join(process.env.CLP_LINUX_BUILD ?? path.join(root, 'build/linux-i386'), 'bin/clp');
const pixelsScript = path.join(root, 'tests/web/pixels.py');
const textFixturesScript = path.join(root, 'tests/web/text_fixtures.py');
const kindFixturesScript = path.join(root, 'tests/web/kind_fixtures.py');
const samples = path.join(root, 'samples');
const pageBudget = 300 * 1000;  // bytes of the page's own files, wasm included

// The whole run may not take longer than this, whatever hangs.
const watchdog = setTimeout(() => {
    console.error('FAIL: the web tests took longer than 5 minutes');
    process.exit(1);
}, 300_000);
watchdog.unref();

let failures = 0;
let checks = 0;
function check(condition, what) {
    ++checks;
    if (!condition) {
        ++failures;
        console.error(`FAIL: ${what}`);
    }
}

function run(program, args) {
    const result = spawnSync(program, args, {timeout: 60_000, maxBuffer: 1 << 28});
    if (result.error) throw result.error;
    return result;
}

// Pillow's reading of a picture file: {width, height, paletteSize, rgb}; with overWhite,
// transparency laid over white.
function pillowPixels(file, overWhite = false) {
    const out = run('/usr/bin/python3', [pixelsScript, file, ...(overWhite ? ['--over-white'] : [])]);
    if (out.status !== 0) throw new Error(`Pillow cannot read ${file}: ${out.stderr}`);
    const end = out.stdout.indexOf(10);
    const [width, height, paletteSize] = out.stdout.subarray(0, end).toString().split(' ').map(Number);
    return {width, height, paletteSize, rgb: out.stdout.subarray(end + 1)};
}

// What `clp load --all` writes for a file: [{index, format, file}] in index order.
function clpPictures(sample, folder) {
    const out = run(clpTool, ['load', '--all', '-o', folder, sample]);
    if (out.status !== 0) throw new Error(`clp load --all ${sample} failed: ${out.stderr}`);
    return fs.readdirSync(folder).map((name) => {
        const [, format, index] = name.match(/^(.*)-(\d+)\.png$/);
        return {index: Number(index), format, file: path.join(folder, name)};
    }).sort((a, b) => a.index - b.index);
}

const rgbOf = (rgba) => {
    const rgb = Buffer.alloc((rgba.length / 4) * 3);
    for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) {
        rgb[j] = rgba[i];
        rgb[j + 1] = rgba[i + 1];
        rgb[j + 2] = rgba[i + 2];
    }
    return rgb;
};
const inkOf = (rgb) => {
    let ink = 0;
    for (let i = 0; i < rgb.length; i += 3) ink += rgb[i] + rgb[i + 1] + rgb[i + 2] < 3 * 128 ? 1 : 0;
    return ink;
};
const onlyBlackAndWhite = (rgb) => rgb.every((value) => value === 0 || value === 255);
const colourCount = (rgb) => {
    const seen = new Set();
    for (let i = 0; i < rgb.length; i += 3) seen.add((rgb[i] << 16) | (rgb[i + 1] << 8) | rgb[i + 2]);
    return seen.size;
};
const meanDifference = (a, b) => {
    let sum = 0;
    for (let i = 0; i < a.length; ++i) sum += Math.abs(a[i] - b[i]);
    return sum / a.length;
};

// In the page: clp.open of the bytes, pixels back as base64 so that they cross quickly.
async function openInPage(page, bytes) {
    const result = await page.evaluate(async (base64) => {
        const clp = await import('./clp.js');
        const toBase64 = (bytes) => {
            let text = '';
            for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
            return btoa(text);
        };
        const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        try {
            const pictures = await clp.open(bytes);
            return {pictures: pictures.map((p) => ({...p, rgba: p.rgba && toBase64(new Uint8Array(p.rgba.buffer)),
                                                    file: p.file && toBase64(p.file)})), problems: pictures.problems,
                    entryCount: pictures.entryCount, notShown: pictures.notShown};
        } catch (error) {
            return {error: `${error.name}: ${error.message}`, problems: error.problems};
        }
    }, Buffer.from(bytes).toString('base64'));
    for (const picture of result.pictures ?? []) {
        if (picture.rgba !== null) picture.rgba = Buffer.from(picture.rgba, 'base64');
        if (picture.file !== null) picture.file = Buffer.from(picture.file, 'base64');
    }
    return result;
}

// In the page: the browser decodes the picture file as the page does, then clp.save;
// {bytes, depth} of what it made.
async function saveInPage(page, pictureFile, options) {
    const saved = await page.evaluate(async ([source, options]) => {
        const clp = await import('./clp.js');
        const blob = new Blob([Uint8Array.from(atob(source), (c) => c.charCodeAt(0))]);
        const bitmap = await createImageBitmap(blob, {colorSpaceConversion: 'none', premultiplyAlpha: 'none'});
        const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
        canvas.getContext('2d').drawImage(bitmap, 0, 0);
        const image = canvas.getContext('2d').getImageData(0, 0, bitmap.width, bitmap.height);
        const bytes = await clp.save(image.data, image.width, image.height, options);
        let text = '';
        for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        return {base64: btoa(text), depth: bytes.depth};
    }, [fs.readFileSync(pictureFile).toString('base64'), options]);
    return {bytes: Buffer.from(saved.base64, 'base64'), depth: saved.depth};
}

function checkPageSize() {
    const total = fs.readdirSync(site).reduce((sum, name) => sum + fs.statSync(path.join(site, name)).size, 0);
    console.log(`page files: ${total} bytes`);
    check(total <= pageBudget, `the page's files take ${total} bytes, more than ${pageBudget}`);
}

// Every entry `clp list --json` gives (those before the damage of a damaged directory).
function clpListed(file, damaged = false) {
    const out = run(clpTool, ['list', '--json', file]);
    if (out.status !== (damaged ? 1 : 0)) throw new Error(`clp list --json ${file} gives ${out.status}: ${out.stderr}`);
    return JSON.parse(out.stdout.toString()).entries;
}

// The entries `clp list --json` says can be shown, as a picture, as text or both, or that
// `clp extract` makes something of.
const clpReads = (entry) => entry.picture || entry.text || entry.extract !== null;
function clpShowable(file) {
    return clpListed(file).filter(clpReads);
}

// The picture the page drew of an entry against clp's of the same entry.
function checkDrawn(what, picture, want, textCell) {
    const reference = pillowPixels(want.file);
    if (want.format === 'CF_TEXT') {
        // The same number of character cells: the Linux GDI stand-in's are 9 x 18.
        const cells = (width, height, cell) => `${width / cell.width} x ${height / cell.height} cells`;
        const inPage = cells(picture.width, picture.height, textCell);
        const fromClp = cells(reference.width, reference.height, {width: 9, height: 18});
        check(inPage === fromClp, `${what}: ${inPage} in the page, ${fromClp} from clp`);
    } else {
        check(picture.width === reference.width && picture.height === reference.height,
              `${what}: ${picture.width} x ${picture.height} in the page, ${reference.width} x ${reference.height} from clp`);
    }
    const rgb = rgbOf(picture.rgba);
    check(picture.rgba.every((v, k) => k % 4 !== 3 || v === 255), `${what}: pixels are not opaque`);
    if (want.format === 'CF_TEXT') {
        // Fonts differ between the platforms: the size must agree, and both must show ink.
        const inkPage = inkOf(rgb), inkClp = inkOf(reference.rgb);
        check(onlyBlackAndWhite(rgb), `${what}: the drawn text is not black on white`);
        check(inkPage > 0 && inkClp > 0 && inkPage < 2 * inkClp && inkClp < 2 * inkPage,
              `${what}: ink of ${inkPage} pixels in the page, ${inkClp} from clp`);
    } else {
        check(rgb.equals(reference.rgb), `${what}: the pixels differ from clp's`);
    }
}

// Every bundled sample and the text fixtures: the page shows the entries `clp list` can
// show, in its order; their pictures are `clp load --all`'s and their text is `clp text`'s.
async function checkClipboardFiles(page, scratch) {
    const textCell = await page.evaluate(async () => (await import('./clp.js')).textCell());
    console.log(`the page's text cell: ${textCell.width} x ${textCell.height}`);
    const fixtures = fs.mkdtempSync(path.join(scratch, 'text-fixtures-'));
    const made = run('/usr/bin/python3', [textFixturesScript, fixtures]);
    if (made.status !== 0) throw new Error(`text_fixtures.py failed: ${made.stderr}`);
    const files = [
        ...fs.readdirSync(samples).filter((n) => n.endsWith('.clp')).sort().map((n) => path.join(samples, n)),
        ...fs.readdirSync(fixtures).sort().map((n) => path.join(fixtures, n)),
    ];
    for (const file of files) {
        const name = path.basename(file);
        const listed = clpShowable(file);
        const drawn = clpPictures(file, fs.mkdtempSync(path.join(scratch, `${name}-`)));
        const opened = await openInPage(page, fs.readFileSync(file));
        check(!opened.error, `${name}: clp.open failed: ${opened.error}`);
        if (opened.error) continue;
        const got = opened.pictures;
        check(JSON.stringify(got.map((p) => p.index)) === JSON.stringify(listed.map((e) => e.index)),
              `${name}: the page shows entries ${got.map((p) => p.index)}, clp list shows ${listed.map((e) => e.index)}`);
        check(opened.problems.length === 0, `${name}: problems reported: ${opened.problems}`);
        // Every entry is counted, and those not shown are named, as clp list names them.
        const all = clpListed(file);
        const unshown = all.filter((entry) => !clpReads(entry)).map((entry) => ({index: entry.index, format: entry.format}));
        check(opened.entryCount === all.length, `${name}: the page counts ${opened.entryCount} entries, clp list ${all.length}`);
        const notShown = opened.notShown.map(({index, format}) => ({index, format}));
        check(JSON.stringify(notShown) === JSON.stringify(unshown),
              `${name}: the page names ${JSON.stringify(opened.notShown)} as not shown, clp list ${JSON.stringify(unshown)}`);
        for (const [i, listing] of listed.entries()) {
            const picture = got[i];
            if (!picture || picture.index !== listing.index) continue;
            const what = `${name} entry ${listing.index}`;
            check(picture.format === listing.format, `${what}: format ${picture.format}, clp list says ${listing.format}`);
            // Bitmaps are drawn, and every other kind extract writes is offered as its file.
            const wantKind = listing.text ? 'text' : /^picture \(/.test(listing.extract ?? 'picture (') ? 'bitmap' : 'file';
            check(picture.kind === wantKind, `${what}: kind ${picture.kind}, not ${wantKind} as clp list says "${listing.extract}"`);
            // checkKinds holds these to the files extract writes.
            if (wantKind === 'file' || picture.alpha) continue;
            const want = drawn.find((entry) => entry.index === listing.index);
            check(listing.picture === Boolean(want), `${what}: clp list and clp load --all disagree`);
            if (listing.picture && want) {
                checkDrawn(what, picture, want, textCell);
            } else {
                check(picture.width === 0 && picture.height === 0 && picture.rgba === null,
                      `${what}: a picture of ${picture.width} x ${picture.height} where clp draws none`);
            }
            if (listing.text) {
                const text = run(clpTool, ['text', '--entry', String(listing.index), file, '-']);
                check(text.status === 0 && Buffer.from(picture.text ?? '', 'utf8').equals(text.stdout),
                      `${what}: text ${JSON.stringify(picture.text)}, clp text gives ${JSON.stringify(text.stdout.toString())}`);
            } else {
                check(picture.text === undefined, `${what}: a bitmap with text`);
            }
        }
        console.log(`${name}: ${got.length} entries shown, ${listed.length} listed, ${drawn.length} pictures compared`);
    }
}

// A 0xC350 file of CF_TEXT entries with these payloads.
function textClipboard(texts) {
    const head = Buffer.alloc(4 + 89 * texts.length);
    head.writeUInt16LE(0xC350, 0);
    head.writeUInt16LE(texts.length, 2);
    let offset = head.length;
    texts.forEach((text, i) => {
        head.writeUInt16LE(1, 4 + 89 * i);
        head.writeUInt32LE(text.length, 6 + 89 * i);
        head.writeUInt32LE(offset, 10 + 89 * i);
        offset += text.length;
    });
    return Buffer.concat([head, ...texts]);
}

// Text whose picture cannot be made (an empty CF_TEXT draws no pixels, in clp too) is
// still shown as text, in its place, with the reason beside the file.
async function checkUndrawnText(page, scratch) {
    const file = path.join(scratch, 'empty-text.clp');
    fs.writeFileSync(file, textClipboard([Buffer.alloc(0), Buffer.from('one\r\ntwo\0three')]));
    const folder = fs.mkdtempSync(path.join(scratch, 'empty-text-'));
    const loaded = run(clpTool, ['load', '--all', '-o', folder, file]);
    check(loaded.status === 1 && JSON.stringify(fs.readdirSync(folder)) === '["CF_TEXT-1.png"]',
          `clp load --all of the empty text gives ${loaded.status} and ${fs.readdirSync(folder)}`);
    const opened = await openInPage(page, fs.readFileSync(file));
    const [empty, drawnText] = opened.pictures ?? [];
    check(empty?.index === 0 && empty.text === '' && empty.rgba === null && empty.width === 0,
          `the empty text entry comes as entry ${empty?.index}, text ${JSON.stringify(empty?.text)}, ${empty?.width} wide`);
    check(drawnText?.index === 1 && drawnText.text === 'one\ntwo' && drawnText.width > 0,
          `the drawn text entry comes as ${JSON.stringify(drawnText?.text)}, ${drawnText?.width} wide`);
    check(opened.problems?.length === 1 && /^entry 0: /.test(opened.problems[0]), `problems: ${opened.problems}`);
}

// A 0xC350 file of [formatId, payload, {length, offset, name}] entries, payloads back to back.
function clipboardOf(entries, count = entries.length) {
    const head = Buffer.alloc(4 + 89 * entries.length);
    head.writeUInt16LE(0xC350, 0);
    head.writeUInt16LE(count, 2);
    let offset = head.length;
    entries.forEach(([formatId, payload, stated = {}], i) => {
        head.writeUInt16LE(formatId, 4 + 89 * i);
        head.writeUInt32LE(stated.length ?? payload.length, 6 + 89 * i);
        head.writeUInt32LE(stated.offset ?? offset, 10 + 89 * i);
        stated.name?.copy(head, 14 + 89 * i, 0, 79);
        offset += payload.length;
    });
    return Buffer.concat([head, ...entries.map(([, payload]) => payload)]);
}

// A bottom-up packed DIB, uncompressed, with `colours` palette entries of grey.
function packedDib(width, height, bits, rows, colours, coloursUsed = colours) {
    const header = Buffer.alloc(40);
    header.writeUInt32LE(40, 0);
    header.writeInt32LE(width, 4);
    header.writeInt32LE(height, 8);
    header.writeUInt16LE(1, 12);
    header.writeUInt16LE(bits, 14);
    header.writeUInt32LE(coloursUsed, 32);
    const table = Buffer.alloc(4 * colours);
    for (let i = 0; i < colours; ++i) table.fill(i * 37 % 256, 4 * i, 4 * i + 3);
    return Buffer.concat([header, table, rows]);
}

// A damaged file: the page takes the view of the tool's reader, as `clp list` and
// `clp load --all` do, and says what they say.
async function checkDamagedFiles(page, scratch) {
    const bitmap = packedDib(4, 2, 8, Buffer.from([0, 1, 2, 3, 3, 2, 1, 0]), 256);
    const tiny = packedDib(2, 1, 24, Buffer.from([3, 2, 1, 50, 100, 200, 0, 0]), 0);
    // RLE8 whose first run of 8 leaves its row of 4: the filter's load fails with the
    // decoder's code, which both name from one table.
    const runOutside = packedDib(4, 2, 8, Buffer.from([8, 1, 0, 0, 0, 1]), 256);
    runOutside.writeUInt32LE(1, 16);
    const cases = [
        // name, bytes, the entries shown, what clp and the page both say: each the page says once
        ['colours-used.clp', clipboardOf([[8, packedDib(4, 2, 8, Buffer.from([0, 1, 2, 3, 3, 2, 1, 0]), 256, 65535)]]), [],
         ['damaged header: biClrUsed 65535 for an 8-bit picture']],
        ['past-the-end.clp', clipboardOf([[8, bitmap, {length: 5000}]]), [],
         ['payload (5000 bytes at 93) runs past the end of the file (1165 bytes)']],
        ['text-past-the-end.clp', clipboardOf([[8, tiny], [1, Buffer.from('x'), {length: 70}]]), [0],
         ['payload (70 bytes at 230) runs past the end of the file (231 bytes)']],
        ['overcounted.clp', clipboardOf([[8, tiny]], 5), [0],
         ['damaged directory: it declares 5 entries, but the file holds only 1 whole one']],
        // Two facts: the directory's first damage, and a picture entry it does not name.
        ['unterminated-past-the-end.clp', clipboardOf([[8, tiny, {name: Buffer.alloc(79, 'x')}], [8, bitmap, {length: 5000}]]), [0],
         ["damaged directory: entry 0's name is not terminated",
          'payload (5000 bytes at 230) runs past the end of the file (1302 bytes)']],
        ['far-offset.clp', clipboardOf([[8, tiny], [1, Buffer.from('x'), {offset: 1e6}]]), [0],
         ["damaged directory: entry 1's offset (1000000) lies past the end of the file"]],
        ['run-outside.clp', clipboardOf([[8, runOutside]]), [],
         ['cannot load: DECODE_RUN_OUTSIDE (-210): a run-length code runs past its row or the image']],
    ];
    for (const [name, bytes, shown, messages] of cases) {
        const file = path.join(scratch, name);
        fs.writeFileSync(file, bytes);
        const folder = fs.mkdtempSync(path.join(scratch, `${name}-`));
        const loaded = run(clpTool, ['load', '--all', '-o', folder, file]);
        check(loaded.status === 1 && messages.every((message) => loaded.stderr.toString().includes(message)),
              `${name}: clp load --all gives ${loaded.status}: ${loaded.stderr}`);
        const listed = run(clpTool, ['list', '--json', file]);
        const showable = JSON.parse(listed.stdout.toString()).entries.filter((e) => e.picture || e.text).map((e) => e.index);
        // Nothing to show is an error of clp.open, which names the problems.
        const opened = await openInPage(page, bytes);
        check(!opened.error === shown.length > 0, `${name}: clp.open gives ${opened.error}`);
        const got = (opened.pictures ?? []).filter((p) => p.rgba !== null).map((p) => p.index);
        check(JSON.stringify(got) === JSON.stringify(shown), `${name}: the page shows pictures of ${got}, not ${shown}`);
        check(showable.length >= got.length, `${name}: the page shows more than clp list: ${showable}`);
        // Each fact once, in directory order; an entry that cannot be read is no entry "not shown".
        const said = opened.problems ?? [];
        check(said.length === messages.length && messages.every((message, i) => said[i].includes(message)),
              `${name}: the page says ${JSON.stringify(said)}`);
        check(opened.error || opened.notShown.length === 0, `${name}: the page names ${JSON.stringify(opened.notShown)} as not shown`);
        const written = fs.readdirSync(folder);
        check(JSON.stringify(written) === JSON.stringify(shown.map((i) => `CF_DIB-${i}.png`)),
              `${name}: clp load --all writes ${written}`);
        for (const picture of (opened.pictures ?? []).filter((p) => p.rgba !== null)) {
            const want = path.join(folder, `CF_DIB-${picture.index}.png`);
            if (fs.existsSync(want)) checkDrawn(`${name} entry ${picture.index}`, picture, {file: want, format: 'CF_DIB'});
        }
    }
}

// Registered formats whose stored names hold a line break, a tab, an escape sequence and
// markup, beside a picture; names as `clp list --json` gives them.
function storedNamesFile(scratch) {
    const file = path.join(scratch, 'stored-names.clp');
    const tiny = packedDib(2, 1, 24, Buffer.from([3, 2, 1, 50, 100, 200, 0, 0]), 0);
    fs.writeFileSync(file, clipboardOf([
        [0xC123, Buffer.from('abc'), {name: Buffer.from('A\n7\tmade up\x1b[31m<b>x</b>', 'latin1')}],
        [0xC124, Buffer.from('de'), {name: Buffer.from('tab\there', 'latin1')}],
        [8, tiny],
    ]));
    return file;
}

// What `clp list` prints for entry `index` (of format `formatId`): its name, escaped.
function clpListName(file, index, formatId) {
    const listed = run(clpTool, ['list', file]).stdout.toString();
    return listed.match(new RegExp(`^  ${index}  (.*) \\(${formatId}\\)  `, 'm'))?.[1];
}

// Each entry not shown comes whole, its name as stored and as `clp list` prints it, however
// the name would break a list: no entry is lost or made up.
async function checkStoredNames(page, scratch) {
    const file = storedNamesFile(scratch);
    const formats = clpListed(file).map((entry) => entry.format);
    const want = [{index: 0, format: formats[0], shown: clpListName(file, 0, 0xC123)},
                  {index: 1, format: formats[1], shown: clpListName(file, 1, 0xC124)}];
    check(want[0].shown === 'A\\x0a7\\x09made up\\e[31m<b>x</b>' && want[0].format.includes('\x1b'),
          `clp lists the names as ${JSON.stringify(want)}`);
    const opened = await openInPage(page, fs.readFileSync(file));
    check(opened.entryCount === 3 && JSON.stringify(opened.notShown) === JSON.stringify(want),
          `the page names ${JSON.stringify(opened.notShown)} of ${opened.entryCount} entries as not shown, clp ${JSON.stringify(want)}`);
}

// Each kind `clp extract` writes, as the page shows or offers it: [index, kind, file name,
// the preview's element]; the same in a 0xC350 and an NT file.
const kindCases = [
    [0, 'bitmap', 'CF_DIBV5-0.png', 'canvas.over-checkerboard'],
    [1, 'bitmap', 'CF_BITMAP-1.png', 'canvas'],
    [2, 'file', 'PNG-2.png', 'img'],
    [3, 'file', 'JFIF-3.jpg', 'img'],
    [4, 'file', 'GIF-4.gif', 'img'],
    [5, 'file', 'HTML_Format-5.html', 'pre'],
    [6, 'file', 'image_svg+xml-6.svg', 'pre'],
    [7, 'file', 'Rich_Text_Format-7.rtf', 'pre'],
    [8, 'file', 'CF_METAFILEPICT-8.wmf', 'p.why'],
    [9, 'file', 'CF_ENHMETAFILE-9.emf', 'p.why'],
    [10, 'file', 'CF_PALETTE-10.gpl', 'pre'],
    [11, 'file', 'CF_HDROP-11.txt', 'pre'],
    [12, 'file', '', 'p.why'],
    [13, 'bitmap', 'CF_DSPBITMAP-13.png', 'canvas'],
];

// The V5 bitmap's quadrants over the page's checkerboard of 4-pixel squares, white and
// 204 grey: [x, y, RGB] at pixels whose square and alpha are known.
const checkerboardCases = [
    [1, 1, [255, 0, 0]],      // opaque red
    [9, 1, [255, 255, 255]],  // transparent over a white square
    [13, 1, [204, 204, 204]], // transparent over a grey one
    [1, 9, [127, 127, 255]],  // half-transparent blue over white
    [5, 9, [102, 102, 230]],  // and over grey
    [13, 13, [0, 255, 0]],    // opaque green
];

function makeKindFixtures(scratch) {
    const made = run('/usr/bin/python3', [kindFixturesScript, scratch]);
    if (made.status !== 0) throw new Error(`kind_fixtures.py failed: ${made.stderr}`);
}

// What `clp extract` writes of a file: {folder, stderr lines}.
function clpExtracted(file, scratch) {
    const folder = fs.mkdtempSync(path.join(scratch, 'extracted-'));
    const out = run(clpTool, ['extract', '-q', file, '-o', folder]);
    return {folder, status: out.status, stderr: out.stderr.toString().split('\n').filter((line) => line !== '')};
}

// Every kind comes as `clp extract` writes it: the pictures with clp's pixels as Pillow
// reads them, the files byte for byte, the locale as clp says it.
async function checkKinds(page, scratch) {
    for (const name of ['kinds.clp', 'kinds-nt.clp']) {
        const file = path.join(scratch, name);
        const extracted = clpExtracted(file, scratch);
        const opened = await openInPage(page, fs.readFileSync(file));
        check(opened.pictures?.length === kindCases.length && opened.problems.length === 0 && opened.notShown.length === 0,
              `${name}: ${opened.pictures?.length} entries shown, problems ${opened.problems}, not shown ${JSON.stringify(opened.notShown)}`);
        for (const [index, kind, fileName] of kindCases) {
            const entry = opened.pictures?.find((shown) => shown.index === index);
            const what = `${name} entry ${index}`;
            check(entry?.kind === kind && entry.fileName === fileName, `${what} comes as ${entry?.kind} ${entry?.fileName}`);
            if (entry === undefined) continue;
            if (kind === 'bitmap') {
                const want = pillowPixels(path.join(extracted.folder, fileName), true);
                const over = Buffer.alloc(3 * entry.width * entry.height);
                for (let i = 0; i < entry.width * entry.height; ++i)
                    for (let c = 0; c < 3; ++c)
                        over[3 * i + c] = Math.round((entry.rgba[4 * i + c] * entry.rgba[4 * i + 3] + 255 * (255 - entry.rgba[4 * i + 3])) / 255);
                check(entry.width === want.width && entry.height === want.height && meanDifference(over, want.rgb) < 0.5,
                      `${what}: ${entry.width} x ${entry.height} against clp's ${want.width} x ${want.height}`);
            } else if (fileName !== '') {
                check(entry.file.equals(fs.readFileSync(path.join(extracted.folder, fileName))), `${what}: the bytes differ from clp extract's ${fileName}`);
            }
        }
        const alpha = opened.pictures?.[0];
        check(alpha?.alpha === true && alpha.rgba[3] === 255 && alpha.rgba[4 * 9 + 3] === 0 && alpha.rgba[4 * 16 * 9 + 3] === 128,
              `${name}: the V5 bitmap's alpha is ${alpha?.alpha} (${alpha?.rgba?.[3]}, ${alpha?.rgba?.[4 * 9 + 3]})`);
        const locale = run(clpTool, ['list', file]).stdout.toString().match(/^  12  CF_LOCALE \(16\)  .*  (locale .*)$/m)?.[1];
        check(locale !== undefined && opened.pictures?.[12]?.note === locale, `${name}: the locale says "${opened.pictures?.[12]?.note}", clp "${locale}"`);
    }
}

// Lengths that do not fit are said as clp extract says them, and the page reads on.
async function checkHostileKinds(page, scratch) {
    const file = path.join(scratch, 'hostile-kinds.clp');
    const extracted = clpExtracted(file, scratch);
    const want = extracted.stderr.filter((line) => / \(entry \d+\): skipped: /.test(line))
        .map((line) => line.replace(/^.* \(entry (\d+)\): skipped: /, 'entry $1: cannot be shown: '));
    const opened = await openInPage(page, fs.readFileSync(file));
    check(want.length === 5 && JSON.stringify(opened.problems) === JSON.stringify(want),
          `the hostile kinds are said as ${JSON.stringify(opened.problems ?? opened.error)}, clp ${JSON.stringify(want)}`);
    check(await page.evaluate(async () => (await import('./clp.js')).liveKernelObjects()) === 0, 'the hostile kinds leave kernel objects');
}

// The page's card of every kind: the previews of each, the alpha over the checkerboard at
// known pixels, and nothing of the file's HTML or SVG ever run or put into the document.
async function checkKindsOnPage(page, scratch) {
    const asked = [];
    const listen = (request) => asked.push(request.url());
    page.on('request', listen);
    // The page may fetch nothing, blob URLs included: the type each download was made with.
    await page.evaluate(() => {
        window.blobTypes = new Map();
        const make = URL.createObjectURL;
        URL.createObjectURL = (blob) => {
            const url = make(blob);
            window.blobTypes.set(url, blob.type);
            return url;
        };
    });
    await page.setInputFiles('#open-input', [path.join(scratch, 'kinds.clp')]);
    const card = page.locator('article.file', {hasText: 'kinds.clp'}).last();
    await card.locator('canvas.over-checkerboard').waitFor({timeout: 20_000});
    await card.locator('img').nth(2).waitFor();
    const figures = card.locator('figure');
    check(await figures.count() === kindCases.length, `the card of kinds.clp has ${await figures.count()} figures`);
    for (const [index, , fileName, preview] of kindCases) {
        const figure = figures.nth(index);
        check(await figure.locator(preview).count() === 1, `entry ${index}'s figure has no ${preview}`);
        if (fileName !== '' && preview !== 'canvas' && !preview.startsWith('canvas'))
            check(await figure.locator(`a[download="${fileName}"]`).count() === 1, `entry ${index} offers no ${fileName}`);
    }
    const images = await card.locator('img').evaluateAll((all) => all.map((image) => [image.src.slice(0, 5), image.complete, image.naturalWidth]));
    check(JSON.stringify(images) === JSON.stringify([['blob:', true, 3], ['blob:', true, 3], ['blob:', true, 3]]),
          `the stored pictures are shown as ${JSON.stringify(images)}`);
    const seen = await card.locator('canvas.over-checkerboard').evaluate((canvas, cases) => {
        const context = canvas.getContext('2d');
        return cases.map(([x, y]) => Array.from(context.getImageData(x, y, 1, 1).data.slice(0, 3)));
    }, checkerboardCases);
    checkerboardCases.forEach(([x, y, want], i) =>
        check(seen[i].every((value, c) => Math.abs(value - want[c]) <= 1), `the checkerboard at ${x}, ${y} shows ${seen[i]}, not ${want}`));
    // Time for a handler of the file to have fired, had anything of it been parsed.
    await page.waitForTimeout(300);
    const inert = await page.evaluate(() => ({
        ran: window.ranFromFile,
        fromFile: document.getElementById('from-file') !== null,
        elements: document.querySelectorAll('article.file script, article.file iframe:not([sandbox]), article.file svg, article.file p#from-file').length,
    }));
    check(inert.ran === undefined && !inert.fromFile && inert.elements === 0, `the file's HTML or SVG took effect: ${JSON.stringify(inert)}`);
    const sources = await figures.nth(5).locator('pre').textContent();
    check(sources.includes('<script>window.ranFromFile = 1;</script>'), `the HTML's source is shown as "${sources}"`);
    check(/no metafile library/.test(await figures.nth(8).textContent()) && /placeable header/.test(await figures.nth(8).textContent()),
          `the metafile's figure says "${await figures.nth(8).textContent()}"`);
    const downloadTypes = await card.locator('a[download$=".html"], a[download$=".svg"]').evaluateAll(
        (links) => links.map((link) => window.blobTypes.get(link.href)));
    check(JSON.stringify(downloadTypes) === '["application/octet-stream","application/octet-stream"]',
          `the HTML and SVG downloads are of types ${downloadTypes}`);
    await card.screenshot({path: path.join(artifacts, 'page-kinds.png')});
    page.off('request', listen);
    const strays = asked.filter((url) => !url.startsWith('blob:'));
    check(strays.length === 0, `opening kinds.clp asked for ${strays.join(', ')}`);
}

// A file larger than the page reads is refused before it is copied into the module, which
// reads the next file as before.
async function checkLargestFile(page) {
    const said = await page.evaluate(async () => {
        const clp = await import('./clp.js');
        const tooLarge = new Uint8Array(256 * 1024 * 1024 + 1);
        tooLarge.set([0x50, 0xC3]);
        let refused = '';
        try {
            await clp.open(tooLarge);
        } catch (error) {
            refused = error.message;
        }
        const samePicture = (await clp.save(new Uint8Array([1, 2, 3, 255]), 1, 1)).length;
        return {refused, samePicture};
    });
    check(said.refused === 'the file is 268435457 bytes, larger than this page reads (256 MiB)',
          `the file one byte over 256 MiB: "${said.refused}"`);
    check(said.samePicture > 0, 'the module does not save after the refusal');
}

// A small file of many large pictures (ten 8192 x 8192 RLE8 entries sharing one payload):
// the page shows those that fit what it holds at once, names the rest, and works on.
async function checkManyLargePictures(page) {
    const said = await page.evaluate(async () => {
        const clp = await import('./clp.js');
        const width = 8192, height = 8192, count = 10;
        const stream = [];
        for (let y = 0; y < height; ++y) {
            for (let x = 0; x < width; x += 128) stream.push(128, y & 0xFF);
            stream.push(0, 0);
        }
        stream.push(0, 1);
        const length = 40 + 1024 + stream.length;
        const head = 4 + 89 * count;
        const bytes = new Uint8Array(head + length);
        const view = new DataView(bytes.buffer);
        view.setUint16(0, 0xC350, true);
        view.setUint16(2, count, true);
        for (let i = 0; i < count; ++i) {
            view.setUint16(4 + 89 * i, 8, true);
            view.setUint32(6 + 89 * i, length, true);
            view.setUint32(10 + 89 * i, head, true);
        }
        view.setUint32(head, 40, true);
        view.setInt32(head + 4, width, true);
        view.setInt32(head + 8, height, true);
        view.setUint16(head + 12, 1, true);
        view.setUint16(head + 14, 8, true);
        view.setUint32(head + 16, 1, true);
        bytes.set(stream, head + 40 + 1024);
        let shown = -1, problems = '', error = '';
        try {
            const entries = await clp.open(bytes);
            shown = entries.length;
            problems = entries.problems.join('\n');
        } catch (thrown) {
            error = `${thrown.name}: ${thrown.message}`;
        }
        const afterwards = (await clp.save(new Uint8Array([1, 2, 3, 255]), 1, 1)).length;
        return {shown, problems, error, afterwards};
    });
    check(said.error === '' && said.shown === 2, `ten large pictures: ${said.shown} shown, ${said.error}`);
    check(said.problems.includes('entry 2: cannot be shown: the page holds 512 MiB of pictures at once') &&
          said.problems.includes('entry 9: cannot be shown'), `ten large pictures: problems "${said.problems}"`);
    check(said.afterwards > 0, 'the module does not save after ten large pictures');
}

// Measured text is drawn whole: each printable character alone, in a picture one cell
// large, shows all the ink the browser's own fillText of it shows on a roomy canvas, and
// three times that in a row of three, with nothing clipped at the picture's edges nor lost
// where neighbours meet.
async function checkTextIsDrawnWhole(page) {
    const undefinedBytes = [0x7F, 0x81, 0x8D, 0x8F, 0x90, 0x9D];
    const codes = [];
    for (let code = 0x21; code < 0x100; ++code) if (!undefinedBytes.includes(code)) codes.push(code);
    const texts = codes.flatMap((code) => [Buffer.from([code]), Buffer.from([code, code, code])]);
    const opened = await openInPage(page, textClipboard(texts));
    const browserInk = await page.evaluate((codes) => {
        const context = new OffscreenCanvas(60, 60).getContext('2d', {willReadFrequently: true});
        context.font = '15px monospace';
        const decoder = new TextDecoder('windows-1252');
        return codes.map((code) => {
            context.clearRect(0, 0, 60, 60);
            context.fillText(decoder.decode(new Uint8Array([code])), 15, 30);
            return context.getImageData(0, 0, 60, 60).data.filter((v, i) => i % 4 === 3 && v >= 128).length;
        });
    }, codes);
    check(!opened.error && opened.pictures.length === texts.length, `the characters' file: ${opened.error}`);
    const clipped = [];
    let inked = 0;
    codes.forEach((code, i) => {
        const [one, three] = [opened.pictures?.[2 * i], opened.pictures?.[2 * i + 1]];
        const inkOne = one ? inkOf(rgbOf(one.rgba)) : -1;
        if (inkOne !== browserInk[i] || !three || inkOf(rgbOf(three.rgba)) !== 3 * inkOne) clipped.push(code.toString(16));
        inked += inkOne > 0 ? 1 : 0;
    });
    check(clipped.length === 0, `characters drawn with ink missing or clipped: ${clipped.join(' ')}`);
    // All but the no-break space and the soft hyphen, which browsers draw blank.
    check(inked === codes.length - 2, `only ${inked} of ${codes.length} characters show ink`);
}

// What `clp save` of the Linux build writes for a picture file, with these arguments.
function clpSave(pictureFile, args, saved) {
    const out = run(clpTool, ['save', '-f', '-q', pictureFile, saved, ...args]);
    if (out.status !== 0) throw new Error(`clp save ${pictureFile} ${args.join(' ')} failed: ${out.stderr}`);
    return fs.readFileSync(saved);
}

// The saved entry's biBitCount and biCompression: its header starts behind the file's
// 4-byte header and one directory entry.
const savedDepth = (bytes) => bytes.readUInt16LE(93 + 14);
const savedCompression = (bytes) => bytes.readUInt32LE(93 + 16);

// The pictures the saves start from. Of other writers, as users drop them: ImageMagick's
// BMP and JPEG of photo.png, ImageMagick's own photograph (rose:, 210 x 138, 22263
// colours) whole and reduced to 2 ... 300 colours without dithering, and its plasma
// fractal, whose palettes the page and the tool make a little differently.
function makeSaveSources(scratch) {
    const convert = (args, name) => {
        const made = run('/usr/bin/convert', [...args, path.join(scratch, name)]);
        if (made.status !== 0) throw new Error(`ImageMagick cannot write ${name}: ${made.stderr}`);
    };
    for (const kind of ['bmp', 'jpg']) convert([path.join(samples, 'photo.png')], `photo.${kind}`);
    convert(['rose:', '-resize', '300%'], 'rose.png');
    convert(['-seed', '7', '-size', '256x192', 'plasma:fractal'], 'plasma.png');
    for (const colours of [2, 16, 17, 256, 257, 300])
        convert(['rose:', '-resize', '300%', '+dither', '-colors', String(colours)], `rose-${colours}.png`);
}

const sourcePath = (scratch, name) => fs.existsSync(path.join(scratch, name)) ? path.join(scratch, name) : path.join(samples, name);

// A save in the page at a chosen depth, read back by Pillow (the bitmap entry as a DIB) and
// loaded by the Linux build. `exact`: every pixel kept. `likeClp`: the same pixels as `clp
// save` writes at that depth. `nearClp`: a palette picture whose mean difference from the
// source is at most 5 % (and 0.05 levels) above that of `clp save`'s. Both take
// libimagequant's palette at speed 10 and give the same pixels here, but Debian's build
// of it runs x87 floating point and OpenMP, the page's WebAssembly's on one thread, so
// another machine may see a colour or two differ.
async function checkSaves(page, scratch) {
    // PNGs of 16 bits, interlaced, and with transparency, which the browser decodes; laid
    // over white in their stored values (half-transparent black is 128, not 186 as in linear light).
    const translucent = ['-size', '37x23', 'gradient:rgba(0,0,0,0.5)-rgba(0,0,255,0.1)'];
    const pngs = {
        'photo-16-interlaced.png': [path.join(samples, 'photo.png'), '-depth', '16', '-interlace', 'PNG', 'PNG48:'],
        'grey-16-interlaced.png': [path.join(samples, 'photo.png'), '-colorspace', 'gray', '-depth', '16', '-interlace', 'PNG',
                                   '-define', 'png:color-type=0', '-define', 'png:bit-depth=16', 'PNG:'],
        'translucent.png': [...translucent, 'PNG32:'],
        'translucent-16-interlaced.png': [...translucent, '-depth', '16', '-interlace', 'PNG', 'PNG64:'],
    };
    for (const [name, args] of Object.entries(pngs)) {
        const made = run('/usr/bin/convert', [...args.slice(0, -1), args.at(-1) + path.join(scratch, name)]);
        if (made.status !== 0) throw new Error(`ImageMagick cannot write ${name}: ${made.stderr}`);
    }
    const cases = [
        {source: 'photo.png', depth: 24, rle: false, exact: true},
        {source: 'picture.png', depth: 24, rle: false, exact: true},
        {source: 'photo.bmp', depth: 24, rle: false, exact: true},
        ...Object.keys(pngs).map((source) => ({source, depth: 24, rle: false, exact: true, overWhite: true})),
        // Two JPEG decoders may differ by a level here and there.
        {source: 'photo.jpg', depth: 24, rle: false, worst: 1},
        // picture.png has 11 colours: a palette holds them as they are.
        {source: 'picture.png', depth: 8, rle: true, exact: true},
        {source: 'picture.png', depth: 8, rle: false, exact: true},
        {source: 'picture.png', depth: 4, rle: false, exact: true},
        {source: 'rose-256.png', depth: 8, rle: false, exact: true},
        {source: 'rose-16.png', depth: 4, rle: false, exact: true},
        // Black and white by the host's brightness threshold, as the tool draws it.
        {source: 'picture.png', depth: 1, rle: false, likeClp: true},
        // More colours than the depth holds: libimagequant's palette.
        {source: 'rose-300.png', depth: 8, rle: false, nearClp: true},
        {source: 'rose.png', depth: 8, rle: false, nearClp: true},
        {source: 'rose.png', depth: 8, rle: true, nearClp: true},
        {source: 'rose.png', depth: 4, rle: false, nearClp: true},
        {source: 'photo.png', depth: 8, rle: false, nearClp: true},
        {source: 'photo.png', depth: 4, rle: false, nearClp: true},
        {source: 'rose-17.png', depth: 4, rle: false, nearClp: true},
        {source: 'plasma.png', depth: 8, rle: false, nearClp: true},
        {source: 'plasma.png', depth: 4, rle: false, nearClp: true},
    ];
    for (const c of cases) {
        const what = `save of ${c.source} at ${c.depth} bits${c.rle ? ' with RLE8' : ''}`;
        const sourceFile = sourcePath(scratch, c.source);
        const source = pillowPixels(sourceFile, c.overWhite);
        const {bytes} = await saveInPage(page, sourceFile, {depth: c.depth, rle: c.rle});
        const saved = path.join(scratch, `saved-${c.depth}-${c.rle}-${c.source}.clp`);
        fs.writeFileSync(saved, bytes);
        check(savedDepth(bytes) === c.depth && savedCompression(bytes) === (c.rle ? 1 : 0),
              `${what}: ${savedDepth(bytes)} bits, compression ${savedCompression(bytes)}`);
        const fromPillow = pillowPixels(saved);
        const png = path.join(scratch, `loaded-${c.depth}-${c.rle}-${c.source}.png`);
        const loaded = run(clpTool, ['load', saved, png]);
        check(loaded.status === 0, `${what}: clp cannot load it: ${loaded.stderr}`);
        if (loaded.status !== 0) continue;
        const back = pillowPixels(png);
        check(back.rgb.equals(fromPillow.rgb), `${what}: clp loads other pixels than Pillow reads`);
        check(back.width === source.width && back.height === source.height, `${what}: comes back ${back.width} x ${back.height}`);
        const difference = meanDifference(fromPillow.rgb, source.rgb);
        if (c.exact) {
            check(fromPillow.rgb.equals(source.rgb), `${what}: pixels changed, mean difference ${difference.toFixed(2)}`);
        } else if (c.depth === 24) {
            check(difference <= c.worst, `${what}: mean difference ${difference.toFixed(2)} from Pillow's decoding`);
        } else {
            const args = ['--depth', String(c.depth), ...(c.rle ? ['--rle'] : [])];
            const clpFile = path.join(scratch, `clp-${path.basename(saved)}`);
            clpSave(sourceFile, args, clpFile);
            const byClp = pillowPixels(clpFile);
            const clpDifference = meanDifference(byClp.rgb, source.rgb);
            check(fromPillow.paletteSize > 0 && fromPillow.paletteSize <= 2 ** c.depth, `${what}: ${fromPillow.paletteSize} palette entries`);
            check(colourCount(fromPillow.rgb) <= 2 ** c.depth, `${what}: ${colourCount(fromPillow.rgb)} colours`);
            if (c.likeClp) check(fromPillow.rgb.equals(byClp.rgb), `${what}: other pixels than clp save's`);
            if (c.nearClp !== undefined) {
                console.log(`${what}: mean difference from the source ${difference.toFixed(3)} in the page, ${clpDifference.toFixed(3)} by clp save`);
                check(difference <= 1.05 * clpDifference + 0.05,
                      `${what}: mean difference ${difference.toFixed(3)} from the source, clp save's ${clpDifference.toFixed(3)}`);
            }
            const reopened = await openInPage(page, bytes);
            check(!reopened.error && rgbOf(reopened.pictures[0].rgba).equals(back.rgb),
                  `${what}: the page opens it to other pixels than clp loads`);
        }
    }
}

// Without a depth the page saves as `clp save` does without --depth: the smallest depth
// that keeps every colour (2 colours: 1 bit, 16: 4, 256: 8, more: 24), 8 with RLE8; the
// same file, every pixel kept.
async function checkAutomaticDepth(page, scratch) {
    const cases = [
        {source: 'rose-2.png', colours: 2, depth: 1},
        {source: 'picture.png', colours: 11, depth: 4},
        {source: 'rose-16.png', colours: 16, depth: 4},
        {source: 'rose-17.png', colours: 17, depth: 8},
        {source: 'rose-256.png', colours: 256, depth: 8},
        {source: 'rose-257.png', colours: 257, depth: 24},
        {source: 'photo.png', colours: 1189, depth: 24},
        {source: 'picture.png', colours: 11, depth: 8, rle: true},
        {source: 'rose-17.png', colours: 17, depth: 8, rle: true},
    ];
    for (const c of cases) {
        const what = `save of ${c.source} at the automatic depth${c.rle ? ' with RLE8' : ''}`;
        const sourceFile = sourcePath(scratch, c.source);
        const source = pillowPixels(sourceFile);
        check(colourCount(source.rgb) === c.colours, `${what}: the source has ${colourCount(source.rgb)} colours, not ${c.colours}`);
        const {bytes, depth} = await saveInPage(page, sourceFile, c.rle ? {rle: true} : {});
        const saved = path.join(scratch, `auto-${c.rle ? 'rle-' : ''}${c.source}.clp`);
        fs.writeFileSync(saved, bytes);
        check(depth === c.depth && savedDepth(bytes) === c.depth, `${what}: ${savedDepth(bytes)} bits (said ${depth}), not ${c.depth}`);
        check(pillowPixels(saved).rgb.equals(source.rgb), `${what}: pixels changed`);
        const byClp = clpSave(sourceFile, c.rle ? ['--rle'] : [], path.join(scratch, `clp-${path.basename(saved)}`));
        check(bytes.equals(byClp), `${what}: not the file clp save writes (${savedDepth(byClp)} bits, ${byClp.length} bytes)`);
    }
}

// The page itself: files through its controls, damaged ones among them, and a screenshot.
async function checkPage(page, scratch) {
    const damaged = path.join(scratch, 'damaged.clp');
    const whole = fs.readFileSync(path.join(samples, 'picture-rle8.clp'));
    fs.writeFileSync(damaged, whole.subarray(0, 400));
    // several.clp claiming more entries than it holds: its 3 pictures and the damage.
    const overcounted = path.join(scratch, 'overcounted.clp');
    const several = Buffer.from(fs.readFileSync(path.join(samples, 'several.clp')));
    several.writeUInt16LE(9, 2);
    fs.writeFileSync(overcounted, several);
    const notClipboard = path.join(scratch, 'not-a-clipboard.clp');
    fs.copyFileSync(path.join(samples, 'photo.png'), notClipboard);
    await page.setInputFiles('#open-input', [damaged, notClipboard, overcounted, path.join(samples, 'several.clp')]);
    const cards = page.locator('article.file');
    await page.locator('article.file:nth-of-type(4) canvas').first().waitFor({timeout: 20_000});
    const overcountedStatus = await cards.nth(2).locator('.status.error').textContent();
    // As many entries as the tool's reader finds in the directory, those it cannot show named.
    const overcountedEntries = clpListed(overcounted, true).length;
    check(new RegExp(`^${overcountedEntries} entries: 3 pictures, 2 texts; (not shown: [^;]*; )?damaged directory: `).test(overcountedStatus) &&
          await cards.nth(2).locator('canvas').count() === 3, `the file claiming 9 entries says "${overcountedStatus}"`);
    const damagedStatus = await cards.nth(0).locator('.status').textContent();
    // Its one picture's payload runs past the cut, said once, for the entry.
    check(/^Cannot be opened: entry 0: cannot be shown: its payload \(\d+ bytes at 93\) runs past the end of the file \(400 bytes\)$/.test(damagedStatus) &&
          await cards.nth(0).locator('.status.error').count() === 1,
          `the damaged file says "${damagedStatus}"`);
    const foreignStatus = await cards.nth(1).locator('.status').textContent();
    check(/not a clipboard file/.test(foreignStatus), `the file that is no clipboard file says "${foreignStatus}"`);
    const severalCard = cards.nth(3);
    check(await severalCard.locator('canvas').count() === 3, 'several.clp after the damaged files does not show its 3 pictures');
    // Its CF_OEMTEXT as text alone, its CF_TEXT as text beside the drawn picture.
    const severalTexts = await severalCard.locator('pre').allTextContents();
    check(severalTexts.length === 2 && severalTexts.some((text) => /Hello from the clipboard/.test(text)),
          `several.clp shows ${severalTexts.length} selectable texts: ${JSON.stringify(severalTexts)}`);
    check(await severalCard.locator('figure.text-only canvas, figure.text-only a').count() === 0,
          'several.clp\'s text that is not drawn has a picture or a link');
    await page.locator('article.file:nth-of-type(4) a[href^="blob:"]').nth(2).waitFor({timeout: 10_000});
    check(await severalCard.locator('a[download][href^="blob:"]').count() === 3, 'several.clp has no Download PNG link per picture');
    // What "Download PNG" gives, read by Pillow, is clp's picture of the same entry.
    const link = severalCard.locator('a[download][href^="blob:"]').nth(2);
    const downloaded = path.join(scratch, await link.getAttribute('download'));
    const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
    await download.saveAs(downloaded);
    const fromClp = clpPictures(path.join(samples, 'several.clp'), fs.mkdtempSync(path.join(scratch, 'download-')))
        .find((entry) => entry.index === 3);
    check(pillowPixels(downloaded).rgb.equals(pillowPixels(fromClp.file).rgb), 'the downloaded PNG of entry 3 is not clp\'s picture');

    // The depth is the automatic one until another is chosen: picture.png's 11 colours
    // make a 4-bit file, as `clp save` without --depth makes it.
    check(await page.inputValue('#depth') === 'auto' && !await page.isDisabled('#rle'),
          `the depth starts as "${await page.inputValue('#depth')}", RLE8 ${await page.isDisabled('#rle') ? 'disabled' : 'enabled'}`);
    await page.setInputFiles('#make-input', path.join(samples, 'picture.png'));
    await page.locator('article.file:nth-of-type(5) canvas').waitFor({timeout: 20_000});
    const automatic = await cards.nth(4).locator('p:has(a[download$=".clp"])').textContent();
    check(/ \(\d+ bytes, 4 bits\)$/.test(automatic), `picture.png made at the automatic depth says "${automatic}"`);
    await page.selectOption('#depth', '8');
    await page.check('#rle');
    await page.setInputFiles('#make-input', path.join(samples, 'picture.png'));
    await page.locator('article.file:nth-of-type(6) canvas').waitFor({timeout: 20_000});
    const made = await cards.nth(5).locator('a[download$=".clp"]').getAttribute('href');
    check(made?.startsWith('blob:'), 'the made .clp has no download link');
    check(/ \(\d+ bytes, 8 bits, RLE8\)$/.test(await cards.nth(5).locator('p:has(a[download$=".clp"])').textContent()),
          'picture.png made at 8 bits with RLE8 does not say so');

    // A file dropped on the page, as a drag from the desktop brings it.
    const dropped = await page.evaluateHandle((base64) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], 'mixed.clp'));
        return transfer;
    }, fs.readFileSync(path.join(samples, 'mixed.clp')).toString('base64'));
    await page.dispatchEvent('#drop', 'drop', {dataTransfer: dropped});
    await page.locator('article.file:nth-of-type(7) canvas').first().waitFor({timeout: 20_000});
    check(await cards.nth(6).locator('canvas').count() === 2, 'the dropped mixed.clp does not show its 2 pictures');
    // Its status counts every entry and names those nothing here reads.
    const mixedStatus = await cards.nth(6).locator('.status').textContent();
    check(mixedStatus === '6 entries: 2 pictures, 3 texts, 2 entries of other kinds',
          `the dropped mixed.clp says "${mixedStatus}"`);
    // In the order of `clp list`: the texts that are not drawn among the pictures.
    const mixedCaptions = (await cards.nth(6).locator('figcaption').allTextContents()).map((c) => c.split(' · ').slice(0, 2).join(' '));
    check(JSON.stringify(mixedCaptions) === JSON.stringify(['Entry 0 CF_UNICODETEXT', 'Entry 1 CF_LOCALE', 'Entry 2 Rich Text Format',
                                                           'Entry 3 CF_TEXT', 'Entry 4 CF_OEMTEXT', 'Entry 5 CF_DIB']),
          `the dropped mixed.clp shows ${JSON.stringify(mixedCaptions)}`);
    // Stored names in the status as text, escaped as `clp list` prints them, never as markup.
    const namesFile = storedNamesFile(scratch);
    await page.setInputFiles('#open-input', namesFile);
    await page.locator('article.file:nth-of-type(8) canvas').waitFor({timeout: 20_000});
    const namesStatus = cards.nth(7).locator('.status');
    const namesText = await namesStatus.textContent();
    const wantNames = `3 entries: 1 picture; not shown: ${clpListName(namesFile, 0, 0xC123)} (entry 0), ${clpListName(namesFile, 1, 0xC124)} (entry 1)`;
    check(namesText === wantNames && await namesStatus.locator('*').count() === 0,
          `the names' file says "${namesText}", not "${wantNames}"`);
    const live = await page.evaluate(async () => (await import('./clp.js')).liveKernelObjects());
    check(live === 0, `after every open and save the module's kernel still holds ${live} objects`);
    await page.screenshot({path: path.join(artifacts, 'page.png'), fullPage: true});
}

async function checkPhoneAndKeyboard(browser, origin) {
    const page = await browser.newPage({viewport: {width: 375, height: 720}, deviceScaleFactor: 2});
    page.setDefaultTimeout(20_000);
    await page.goto(`${origin}/index.html`);
    await page.keyboard.press('Tab');
    check(await page.evaluate(() => document.activeElement?.id) === 'open-input', 'the first Tab does not reach the open control');
    await page.setInputFiles('#open-input', [path.join(samples, 'several.clp'), path.join(samples, 'text.clp')]);
    await page.locator('article.file:nth-of-type(2) canvas').waitFor();
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    check(overflow <= 0, `at 375 pixels wide the page scrolls sideways by ${overflow}`);
    // Keyboard alone: Tab reaches a Download PNG link.
    let reached = false;
    for (let i = 0; i < 30 && !reached; ++i) {
        await page.keyboard.press('Tab');
        reached = await page.evaluate(() => document.activeElement?.textContent === 'Download PNG');
    }
    check(reached, 'Tab never reaches a Download PNG link');
    await page.screenshot({path: path.join(artifacts, 'page-phone.png'), fullPage: true});
    await page.close();
}

async function main() {
    for (const needed of [site, clpTool])
        if (!fs.existsSync(needed)) throw new Error(`${needed} is missing: build the web and linux-i386 presets first`);
    checkPageSize();
    const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'clp-web-tests-'));
    const server = await serve(site);
    const origin = `http://127.0.0.1:${server.address().port}`;
    const browser = await launchBrowser();
    try {
        const page = await browser.newPage({viewport: {width: 1100, height: 900}});
        page.setDefaultTimeout(20_000);
        const foreign = [];
        const errors = [];
        page.on('request', (request) => { if (!request.url().startsWith(origin) && !request.url().startsWith('blob:')) foreign.push(request.url()); });
        page.on('pageerror', (error) => errors.push(error.message));
        page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
        await page.goto(`${origin}/index.html`);
        await checkClipboardFiles(page, scratch);
        await checkUndrawnText(page, scratch);
        await checkDamagedFiles(page, scratch);
        await checkStoredNames(page, scratch);
        makeKindFixtures(scratch);
        await checkKinds(page, scratch);
        await checkHostileKinds(page, scratch);
        await checkLargestFile(page);
        await checkManyLargePictures(page);
        await checkTextIsDrawnWhole(page);
        makeSaveSources(scratch);
        await checkSaves(page, scratch);
        await checkAutomaticDepth(page, scratch);
        await checkPage(page, scratch);
        await checkKindsOnPage(page, scratch);
        check(foreign.length === 0, `the page asked for ${foreign.join(', ')}`);
        check(errors.length === 0, `the page reported errors: ${errors.join(' | ')}`);
        await checkPhoneAndKeyboard(browser, origin);
    } finally {
        await browser.close();
        server.close();
        fs.rmSync(scratch, {recursive: true, force: true});
    }
    console.log(`${checks - failures} of ${checks} checks passed; screenshots in ${artifacts}/page.png and page-phone.png`);
    if (failures > 0) process.exit(1);
}

main().then(() => clearTimeout(watchdog), (error) => {
    console.error(`FAIL: ${error.stack ?? error}`);
    process.exit(1);
});
