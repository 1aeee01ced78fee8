// Windows clipboard files (.clp) in the browser, through the clipboard filter compiled to
// WebAssembly. Nothing leaves the page: bytes in, pictures or bytes out.
//
//   const entries = await clp.open(bytes);
//       [{index, kind: 'bitmap' | 'text' | 'file', format, width, height, rgba, alpha, text?,
//         file, fileName, becomes, note}] in directory order, every entry that `clp list`
//       says can be shown or `clp extract` writes; format is its CF_ name (a registered
//       format's stored name, escaped as `clp list` prints it). rgba is top row first,
//       opaque unless alpha (a V4 or V5 bitmap's own); width and height are 0 and rgba null
//       for text that is not drawn (all but a 0xC350 file's CF_TEXT) and for a 'file'. A
//       'file' entry's file is the bytes `clp extract` writes as fileName (FORMAT-N.EXT; ''
//       for an entry that makes no file, such as a locale), becomes what `clp list` says it
//       becomes, note what extract says beside it (the palette used, the locale). A text entry carries its text as `clp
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
import {copyOut, withCopy} from './memory.js';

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
const withFileCopy = (m, bytes, use) => withCopy(m, bytes, use, () => new ClpError('not enough memory for this file'));

// `count` 32-bit fields of a result at `at`, read once; pointers and counts are unsigned,
// `| 0` makes a field signed.
const fields = (m, at, count) => Array.from(new Uint32Array(copyOut(m, at, 4 * count).buffer));

// A NUL-terminated string of the module's memory.
const cString = (m, at) => m.UTF8ToString(at);

// The module decodes text as the tool does and hands it over as UTF-8.
const utf8 = new TextDecoder('utf-8');

const pictureFields = 14;
const kinds = {1: 'bitmap', 2: 'text', 3: 'file'};

// One entry shown, from its fields: index, kind, format, width, height, rgba, text, text
// size, alpha, file, file size, file name, what it becomes, note.
function pictureAt(m, at) {
    const [index, kind, format, width, height, rgba, text, textSize, alpha, file, fileSize, fileName, becomes, note] =
        fields(m, at, pictureFields);
    const picture = {
        index,
        kind: kinds[kind],
        format: cString(m, format),
        width: width | 0,
        height: height | 0,
        rgba: rgba !== 0 && (width | 0) > 0 ? new Uint8ClampedArray(copyOut(m, rgba, 4 * width * height).buffer) : null,
        alpha: alpha !== 0,
        file: kinds[kind] === 'file' ? copyOut(m, file, fileSize) : null,
        fileName: cString(m, fileName),
        becomes: cString(m, becomes),
        note: cString(m, note),
    };
    if (picture.kind === 'text') picture.text = utf8.decode(copyOut(m, text, textSize));
    return picture;
}

export async function open(bytes) {
    const m = await core();
    const file = asBytes(bytes);
    const largest = m._clpwebLargestFile() >>> 0;
    if (file.length > largest)
        throw new ClpError(`the file is ${file.length} bytes, larger than this page reads (${largest / 2 ** 20} MiB)`);
    const result = withFileCopy(m, file, (at) => m._clpwebOpen(at, file.length));
    try {
        // owner, shown, entry count, problems, pictures (count, at), not shown (count, at)
        const [, shown, entryCount, problemText, pictureCount, picturesAt, notShownCount, notShownAt] = fields(m, result, 8);
        const count = shown | 0;
        const problems = cString(m, problemText).split('\n').filter((line) => line !== '');
        if (count <= 0) throw new ClpError(problems.join('; ') || 'nothing in it can be shown', problems);
        const pictures = [];
        for (let i = 0; i < pictureCount; ++i) pictures.push(pictureAt(m, picturesAt + 4 * pictureFields * i));
        pictures.problems = problems;
        pictures.entryCount = entryCount;
        pictures.notShown = [];
        for (let i = 0; i < notShownCount; ++i) {
            const [index, format, shownName] = fields(m, notShownAt + 12 * i, 3);
            pictures.notShown.push({index, format: cString(m, format), shown: cString(m, shownName)});
        }
        return pictures;
    } finally {
        m._clpwebRelease(result);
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
    const asked = depth === 'auto' ? 0 : depth;
    const saved = withFileCopy(m, pixels, (at) => m._clpwebSave(at, width, height, asked, rle ? 1 : 0));
    try {
        // owner, fltSave's result, depth, bytes (at, size)
        const [, result, savedDepth, at, size] = fields(m, saved, 5);
        if ((result | 0) !== 1) throw new ClpError(`the save failed (result ${result | 0})`);
        const bytes = copyOut(m, at, size);
        bytes.depth = savedDepth | 0;
        return bytes;
    } finally {
        m._clpwebRelease(saved);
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
