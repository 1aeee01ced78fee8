// Bytes into and out of an Emscripten module's memory, for the page's module (clp.js) and
// the benchmark, which call their modules alike.

// Runs `use` with `bytes` copied into the module's memory; `outOfMemory` makes the error
// thrown when there is no room for them.
export function withCopy(m, bytes, use, outOfMemory) {
    const at = m._malloc(Math.max(1, bytes.length));
    if (at === 0) throw outOfMemory();
    try {
        m.HEAPU8.set(bytes, at);
        return use(at);
    } finally {
        m._free(at);
    }
}

// The heap may have grown during the call, so its view is taken afresh.
export const copyOut = (m, at, length) => m.HEAPU8.slice(at, at + length);
