// Windows clipboard files (.clp) in the browser, through the clipboard filter compiled to
// WebAssembly. Nothing leaves the page: bytes in, pictures or bytes out.
//
//   const entries = await clp.open(bytes);
//       [{index, kind: 'bitmap' | 'text', format, width, height, rgba, text?}] in directory
//       order, every entry that `clp list` says can be shown; format is its CF_ name. rgba
//       is top row first, opaque; width and height are 0 and rgba null for text that is not
//       drawn (all but a 0xC350 file's CF_TEXT). A text entry carries its text as `clp
//       text` writes it (CR LF as LF). entries.problems lists what could not be shown,
//       entries.entryCount is the number of entries in the file's directory, and
//       entries.notShown [{index, format, shown}] the entries that nothing here reads:
//       format as `clp list --json` names it (a registered format's stored name, whatever
//       it holds), shown as `clp list` prints it, its control characters escaped. A
//       picture or text entry that cannot be read is among the problems, not here.
//       Throws a ClpError when the bytes are no clipboard file, nothing in them can be
//       shown, or there are more than the page reads (256 MiB, as the tool reads a stream).
//   const bytes = await clp.save(rgba, width, height, {depth: 'auto' | 1 | 4 | 8 | 24, rle: false});
//       a clipboard file of one bitmap entry, as `clp save` makes it; bytes.depth is the
//       depth it was saved at. 'auto' (the default) is `clp save`'s: 8 with RLE8, else the
//       smallest that keeps every colour (2 colours: 1 bit, 16: 4, 256: 8, more: 24). A
//       picture with no more colours than the depth holds keeps them exactly; otherwise 4
//       and 8 bits get libimagequant's palette and 1 bit a brightness threshold. rle asks
//       for RLE8 and needs depth 8 or 'auto'.
//   const {width, height} = await clp.textCell();
//       the character cell text entries are measured and drawn in.
//   await clp.liveKernelObjects()   0 unless the module's kernel leaked something
import createClpCore from './clpcore.js';

export class ClpError extends Error {
    constructor(message, problems = [message]) {
        super(message);
        this.name = 'ClpError';
        this.problems = problems;
    }
}

let corePromise = null;

function core() {
    corePromise ??= createClpCore();
    return corePromise;
}

function asBytes(bytes) {
    if (bytes instanceof Uint8Array) return bytes;
    if (bytes instanceof ArrayBuffer || ArrayBuffer.isView(bytes))
        return new Uint8Array(bytes.buffer ?? bytes, bytes.byteOffset ?? 0, bytes.byteLength);
    throw new TypeError('expected the bytes of a file (Uint8Array or ArrayBuffer)');
}

// Runs `use` with `bytes` copied into the module's memory.
function withCopy(m, bytes, use) {
    const at = m._malloc(Math.max(1, bytes.length));
    if (at === 0) throw new ClpError('not enough memory for this file');
    try {
        m.HEAPU8.set(bytes, at);
        return use(at);
    } finally {
        m._free(at);
    }
}

// The heap may have grown during the call, so its view is taken afresh.
const copyOut = (m, at, length) => m.HEAPU8.slice(at, at + length);

// The module decodes text as the tool does and hands it over as UTF-8.
const utf8 = new TextDecoder('utf-8');

function pictureAt(m, i) {
    const width = m._clpwebPictureWidth(i);
    const height = m._clpwebPictureHeight(i);
    const picture = {
        index: m._clpwebPictureIndex(i),
        kind: m._clpwebPictureKind(i) === 2 ? 'text' : 'bitmap',
        format: m.UTF8ToString(m._clpwebPictureFormat(i)),
        width,
        height,
        rgba: width > 0 ? new Uint8ClampedArray(copyOut(m, m._clpwebPictureRgba(i), 4 * width * height).buffer) : null,
    };
    if (picture.kind === 'text') picture.text = utf8.decode(copyOut(m, m._clpwebPictureText(i), m._clpwebPictureTextSize(i)));
    return picture;
}

export async function open(bytes) {
    const m = await core();
    const file = asBytes(bytes);
    const largest = m._clpwebLargestFile() >>> 0;
    if (file.length > largest)
        throw new ClpError(`the file is ${file.length} bytes, larger than this page reads (${largest / 2 ** 20} MiB)`);
    try {
        const count = withCopy(m, file, (at) => m._clpwebOpen(at, file.length));
        const problems = m.UTF8ToString(m._clpwebProblems()).split('\n').filter((line) => line !== '');
        if (count <= 0) throw new ClpError(problems.join('; ') || 'nothing in it can be shown', problems);
        const pictures = [];
        for (let i = 0; i < count; ++i) pictures.push(pictureAt(m, i));
        pictures.problems = problems;
        pictures.entryCount = m._clpwebEntryCount();
        pictures.notShown = [];
        for (let i = 0; i < m._clpwebNotShownCount(); ++i) {
            pictures.notShown.push({index: m._clpwebNotShownIndex(i), format: m.UTF8ToString(m._clpwebNotShownFormat(i)),
                                    shown: m.UTF8ToString(m._clpwebNotShownShown(i))});
        }
        return pictures;
    } finally {
        m._clpwebRelease();
    }
}

export async function save(rgba, width, height, {depth = 'auto', rle = false} = {}) {
    if (!['auto', 1, 4, 8, 24].includes(depth))
        throw new ClpError(`a depth of ${depth} bits cannot be saved: use 'auto', 1, 4, 8 or 24`);
    if (rle && depth !== 8 && depth !== 'auto') throw new ClpError('RLE8 needs a depth of 8 bits');
    if (!(Number.isInteger(width) && Number.isInteger(height) && width > 0 && height > 0))
        throw new ClpError(`a picture of ${width} x ${height} cannot be saved`);
    const pixels = asBytes(rgba);
    if (pixels.length !== 4 * width * height)
        throw new ClpError(`expected ${4 * width * height} bytes of RGBA for ${width} x ${height}, got ${pixels.length}`);
    const m = await core();
    try {
        const asked = depth === 'auto' ? 0 : depth;
        const result = withCopy(m, pixels, (at) => m._clpwebSave(at, width, height, asked, rle ? 1 : 0));
        if (result !== 1) throw new ClpError(`the save failed (result ${result})`);
        const bytes = copyOut(m, m._clpwebSaved(), m._clpwebSavedSize());
        bytes.depth = m._clpwebSavedDepth();
        return bytes;
    } finally {
        m._clpwebRelease();
    }
}

export async function textCell() {
    const m = await core();
    const at = m._malloc(8);
    try {
        m._clpwebTextCell(at);
        const [width, height] = new Int32Array(m.HEAPU8.slice(at, at + 8).buffer);
        return {width, height};
    } finally {
        m._free(at);
    }
}

// What the module's kernel still holds between calls (blocks, files, bitmaps, contexts and
// row accesses): 0 unless something leaked.
export async function liveKernelObjects() {
    return (await core())._clpwebLiveKernelObjects();
}

// The benchmark: a 4096 x 4096 8-bit picture of bands of 32-pixel runs saved with RLE8, the
// entry loaded (each row only looked at, as the native benchmark does) and saved again; and
// a save of photographic rows (a gradient with noise of -4 to +4 levels), as the native
// save benchmark has. Medians of `runs` runs, in milliseconds.
export async function benchmark({size = 4096, runs = 5} = {}) {
    const m = await core();
    const median = (times) => times.slice().sort((a, b) => a - b)[Math.floor(times.length / 2)];
    const timed = (run) => {
        const at = m._malloc(8 * runs);
        try {
            const result = run(at);
            if (result !== 1) throw new ClpError(`the benchmark failed (result ${result})`);
            return median(Array.from(new Float64Array(m.HEAPU8.slice(at, at + 8 * runs).buffer)));
        } finally {
            m._free(at);
        }
    };
    const bands = new Uint8Array(size * size);
    const photo = new Uint8Array(size * size);
    let seed = 1;
    const noise = () => ((seed = (seed * 1103515245 + 12345) >>> 0) >>> 16) % 9 - 4;
    for (let y = 0; y < size; ++y) {
        for (let x = 0; x < size; ++x) {
            bands[y * size + x] = ((x >> 5) + (y >> 3)) & 0xFF;
            photo[y * size + x] = Math.trunc(64 + (128 * x) / size + 12 * Math.sin((x + y * 7) / 300)) + noise();
        }
    }
    try {
        const saveBands = withCopy(m, bands, (at) => timed((times) => m._clpwebBenchSave(at, size, size, runs, times)));
        const file = copyOut(m, m._clpwebSaved(), m._clpwebSavedSize());
        const load = withCopy(m, file, (at) => timed((times) => m._clpwebBenchLoad(at, file.length, size, size, runs, times)));
        const savePhoto = withCopy(m, photo, (at) => timed((times) => m._clpwebBenchSave(at, size, size, runs, times)));
        return {size, runs, fileBytes: file.length, load, saveBands, savePhoto};
    } finally {
        m._clpwebRelease();
    }
}
