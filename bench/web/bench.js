// The page's benchmark in this browser: the filter's load and save as the page's module
// runs them, beside the native figures when the address brings them.
import createClpBench from './clpbench.js';
import {copyOut, withCopy} from './memory.js';

function element(tag, properties = {}, children = []) {
    const made = Object.assign(document.createElement(tag), properties);
    made.append(...children);
    return made;
}

// Runs `use` with `bytes` copied into the module's memory.
const withBenchCopy = (m, bytes, use) => withCopy(m, bytes, use, () => new Error('not enough memory for the benchmark'));

// The benchmark: a 4096 x 4096 8-bit picture of bands of 32-pixel runs saved with RLE8, the
// entry loaded (each row only looked at, as the native benchmark does) and saved again; and
// a save of photographic rows (a gradient with noise of -4 to +4 levels), as the native
// save benchmark has. Medians of `runs` runs, in milliseconds.
async function benchmark({size = 4096, runs = 5} = {}) {
    const m = await createClpBench();
    const median = (times) => times.slice().sort((a, b) => a - b)[Math.floor(times.length / 2)];
    const timed = (run) => {
        const at = m._malloc(8 * runs);
        try {
            const result = run(at);
            if (result !== 1) throw new Error(`the benchmark failed (result ${result})`);
            return median(Array.from(new Float64Array(copyOut(m, at, 8 * runs).buffer)));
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
    const saveBands = withBenchCopy(m, bands, (at) => timed((times) => m._clpbenchSave(at, size, size, runs, times)));
    const file = copyOut(m, m._clpbenchSaved(), m._clpbenchSavedSize());
    const load = withBenchCopy(m, file, (at) => timed((times) => m._clpbenchLoad(at, file.length, size, size, runs, times)));
    const savePhoto = withBenchCopy(m, photo, (at) => timed((times) => m._clpbenchSave(at, size, size, runs, times)));
    return {size, runs, fileBytes: file.length, load, saveBands, savePhoto};
}

// Native figures of the same run may come in the address, as
// ?native-load=MS&native-save=MS (the test step passes them).
document.getElementById('bench-run').addEventListener('click', async (event) => {
    const result = document.getElementById('bench-result');
    event.target.disabled = true;
    result.textContent = 'Running…';
    try {
        const figures = await benchmark();
        const query = new URLSearchParams(location.search);
        const native = {load: Number(query.get('native-load')) || null, savePhoto: Number(query.get('native-save')) || null};
        const rows = [
            ['load the RLE8 entry', 'load'],
            ['save it again (RLE8)', 'saveBands'],
            ['save photographic rows (RLE8)', 'savePhoto'],
        ].map(([label, key]) => {
            const ratio = native[key] ? `${(figures[key] / native[key]).toFixed(2)} ×` : '—';
            return element('tr', {}, [label, `${figures[key].toFixed(1)} ms`,
                native[key] ? `${native[key].toFixed(1)} ms` : '—', ratio].map((text, i) => element(i === 0 ? 'th' : 'td', {textContent: text})));
        });
        const head = element('tr', {}, ['4096 × 4096', 'this page', 'native', 'page / native'].map((text) => element('th', {textContent: text})));
        const table = element('table', {id: 'bench-table'}, [element('thead', {}, [head]), element('tbody', {}, rows)]);
        table.dataset.figures = JSON.stringify(figures);
        result.replaceChildren(table);
    } catch (error) {
        result.textContent = `The benchmark failed: ${error.message}`;
    } finally {
        event.target.disabled = false;
    }
});
