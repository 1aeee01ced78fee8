// The page: opens dropped or chosen .clp files through clp.js and makes .clp files of
// pictures the browser decodes.
import * as clp from './clp.js';

const files = document.getElementById('files');
const depth = document.getElementById('depth');
const rle = document.getElementById('rle');

const baseName = (name) => name.replace(/\.[^.]*$/, '') || name;

function element(tag, properties = {}, children = []) {
    const made = Object.assign(document.createElement(tag), properties);
    made.append(...children);
    return made;
}

// A card for one file, in the order the files came; its status line says how it went.
function fileCard(name) {
    document.getElementById('empty').hidden = true;
    const status = element('p', {className: 'status', textContent: 'Reading…'});
    status.setAttribute('role', 'status');
    const card = element('article', {className: 'file'}, [element('h3', {textContent: name}), status]);
    files.append(card);
    return {card, status};
}

function showProblem(status, message) {
    status.textContent = message;
    status.className = 'status error';
    status.setAttribute('role', 'alert');
}

// The squares transparency is shown over, in the picture's own pixels.
export const checkerSquare = 4;
export const checkerColours = ['#ffffff', '#cccccc'];

function drawCheckerboard(context, width, height) {
    for (let y = 0; y < height; y += checkerSquare)
        for (let x = 0; x < width; x += checkerSquare) {
            context.fillStyle = checkerColours[((x + y) / checkerSquare) % 2];
            context.fillRect(x, y, checkerSquare, checkerSquare);
        }
}

function rgbaCanvas(picture) {
    const canvas = element('canvas', {width: picture.width, height: picture.height});
    canvas.getContext('2d').putImageData(new ImageData(picture.rgba, picture.width, picture.height), 0, 0);
    return canvas;
}

// Small pictures are shown enlarged, whole pixels each; one with alpha over a
// checkerboard, its download keeping the alpha.
function pictureCanvas(picture) {
    const pixels = rgbaCanvas(picture);
    let canvas = pixels;
    if (picture.alpha) {
        canvas = element('canvas', {width: picture.width, height: picture.height, className: 'over-checkerboard'});
        const context = canvas.getContext('2d');
        drawCheckerboard(context, picture.width, picture.height);
        context.drawImage(pixels, 0, 0);
    }
    canvas.pixels = pixels;
    const scale = Math.max(1, Math.min(4, Math.floor(320 / Math.max(picture.width, picture.height))));
    canvas.style.width = `${picture.width * scale}px`;
    canvas.setAttribute('role', 'img');
    return canvas;
}

function pngLink(canvas, fileName) {
    const link = element('a', {textContent: 'Download PNG', download: fileName, href: '#'});
    link.setAttribute('aria-disabled', 'true');
    canvas.pixels.toBlob((blob) => {
        link.href = URL.createObjectURL(blob);
        link.removeAttribute('aria-disabled');
    }, 'image/png');
    return link;
}

function selectableText(entry) {
    const text = element('pre', {textContent: entry.text, tabIndex: 0});
    text.setAttribute('aria-label', `Text of entry ${entry.index}`);
    return text;
}

// The picture files a registered entry may hold, by the first bytes that make them one.
const pictureSignatures = [
    ['image/png', [0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]],
    ['image/jpeg', [0xFF, 0xD8, 0xFF]],
    ['image/gif', [...'GIF87a'].map((c) => c.charCodeAt(0))],
    ['image/gif', [...'GIF89a'].map((c) => c.charCodeAt(0))],
];

const pictureType = (bytes) =>
    pictureSignatures.find(([, signature]) => signature.every((byte, i) => bytes[i] === byte))?.[0];

// Files shown as their source, never as a document: HTML and SVG from a file would run.
const sourceExtensions = new Set(['txt', 'gpl', 'html', 'rtf', 'svg']);
const metafileExtensions = new Set(['wmf', 'emf']);

const extensionOf = (fileName) => fileName.replace(/^.*\./, '').toLowerCase();

// A preview that nothing in the file can run: an image of checked picture bytes, text, or
// a sentence why there is none.
function filePreview(entry) {
    const extension = extensionOf(entry.fileName);
    const type = pictureType(entry.file);
    if (type !== undefined && ['png', 'jpg', 'gif'].includes(extension)) {
        const image = element('img', {alt: `${entry.format}, entry ${entry.index}`,
            src: URL.createObjectURL(new Blob([entry.file], {type}))});
        return image;
    }
    if (sourceExtensions.has(extension)) {
        const source = element('pre', {className: 'source', textContent: new TextDecoder('utf-8').decode(entry.file), tabIndex: 0});
        source.setAttribute('aria-label', `Source of entry ${entry.index}`);
        return source;
    }
    if (metafileExtensions.has(extension))
        return element('p', {className: 'why', textContent: `This page cannot draw metafiles: its build has no metafile library. ` +
            `The download is the .${extension} file clp extract writes${extension === 'wmf' ? ', with its placeable header' : ''}, ` +
            `for a program that draws them.`});
    if (entry.fileName === '') return element('p', {className: 'why', textContent: entry.note});
    return element('p', {className: 'why', textContent: 'Offered as stored, to open in a program of its own.'});
}

// Downloaded, never opened here: as plain bytes, nothing of the file is run in the page.
function fileLink(entry) {
    return element('a', {textContent: `Download ${entry.fileName}`, download: entry.fileName,
        href: URL.createObjectURL(new Blob([entry.file], {type: 'application/octet-stream'}))});
}

function fileFigure(entry, label) {
    const caption = element('figcaption', {}, [`${label} · ${entry.becomes}`]);
    if (entry.fileName !== '') caption.append(' · ', fileLink(entry));
    if (entry.note !== '' && entry.fileName !== '') caption.append(` · ${entry.note}`);
    return element('figure', {className: 'file-entry'}, [filePreview(entry), caption]);
}

// An entry as a figure: its picture with a PNG link, its text, both side by side, or the
// file extract writes of it with a preview.
function entryFigure(entry, name) {
    const label = `Entry ${entry.index} · ${entry.format}`;
    if (entry.kind === 'file') return fileFigure(entry, label);
    if (entry.rgba === null)
        return element('figure', {className: 'text-only'}, [selectableText(entry), element('figcaption', {textContent: `${label} · text`})]);
    const size = `${label} · ${entry.width} × ${entry.height}`;
    const canvas = pictureCanvas(entry);
    canvas.setAttribute('aria-label', `${name}, ${size}`);
    const caption = element('figcaption', {}, [size, ' · ', pngLink(canvas, `${baseName(name)}-entry${entry.index}.png`)]);
    if (entry.note !== '') caption.append(` · ${entry.note}`);
    const figure = element('figure', {}, [canvas, caption]);
    if (entry.kind === 'text') figure.append(selectableText(entry));
    return figure;
}

const counted = (count, one, many = `${one}s`) => `${count} ${count === 1 ? one : many}`;

async function showClipboard(bytes, name, card, status) {
    try {
        const entries = await clp.open(bytes);
        const pictures = entries.filter((entry) => entry.rgba !== null).length;
        const texts = entries.filter((entry) => entry.kind === 'text').length;
        const offered = entries.filter((entry) => entry.kind === 'file').length;
        const kinds = [[pictures, 'picture'], [texts, 'text'], [offered, 'entry of another kind', 'entries of other kinds']].filter(([count]) => count > 0).map(([count, ...nouns]) => counted(count, ...nouns));
        const notShown = entries.notShown.map((entry) => `${entry.shown} (entry ${entry.index})`);
        const skipped = notShown.length > 0 ? `; not shown: ${notShown.join(', ')}` : '';
        const shown = `${counted(entries.entryCount, 'entry', 'entries')}: ${kinds.join(', ')}${skipped}`;
        status.textContent = shown;
        if (entries.problems.length > 0) showProblem(status, `${shown}; ${entries.problems.join('; ')}`);
        card.append(element('div', {className: 'pictures'}, entries.map((entry) => entryFigure(entry, name))));
    } catch (error) {
        showProblem(status, `Cannot be opened: ${error.message}`);
    }
}

async function openClipboardFile(file) {
    const {card, status} = fileCard(file.name);
    await showClipboard(new Uint8Array(await file.arrayBuffer()), file.name, card, status);
}

// The browser decodes the picture; its pixels are taken as they are, without colour management.
async function decodePicture(file) {
    const bitmap = await createImageBitmap(file, {colorSpaceConversion: 'none', premultiplyAlpha: 'none'});
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    bitmap.close();
    return context.getImageData(0, 0, canvas.width, canvas.height);
}

async function makeClipboardFile(file) {
    const options = {depth: depth.value === 'auto' ? 'auto' : Number(depth.value), rle: rle.checked && !rle.disabled};
    const name = `${baseName(file.name)}.clp`;
    const {card, status} = fileCard(`${name} (from ${file.name})`);
    try {
        const image = await decodePicture(file);
        const bytes = await clp.save(image.data, image.width, image.height, options);
        const link = element('a', {textContent: `Download ${name}`, download: name,
            href: URL.createObjectURL(new Blob([bytes], {type: 'application/octet-stream'}))});
        card.append(element('p', {}, [link, ` (${bytes.length} bytes, ${bytes.depth} bits${options.rle ? ', RLE8' : ''})`]));
        await showClipboard(bytes, name, card, status);
    } catch (error) {
        showProblem(status, `Cannot be made: ${error.message}`);
    }
}

const isClipboardFile = (file) => /\.clp$/i.test(file.name) || !/^image\//.test(file.type);

async function takeFiles(list, forceClipboard) {
    for (const file of list) {
        if (forceClipboard || isClipboardFile(file)) await openClipboardFile(file);
        else await makeClipboardFile(file);
    }
}

document.getElementById('open-input').addEventListener('change', async (event) => {
    await takeFiles([...event.target.files], true);
    event.target.value = '';
});
document.getElementById('make-input').addEventListener('change', async (event) => {
    for (const file of event.target.files) await makeClipboardFile(file);
    event.target.value = '';
});
// RLE8 has 8 bits only, which the automatic depth then is.
depth.addEventListener('change', () => {
    rle.disabled = depth.value !== '8' && depth.value !== 'auto';
    if (rle.disabled) rle.checked = false;
});

document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dragging');
});
document.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) document.body.classList.remove('dragging');
});
document.addEventListener('drop', async (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    await takeFiles([...event.dataTransfer.files], false);
});
