// The WebAssembly is inlined gzip'd, as base64 in a data: URL (see
// compress_wasm.mjs). It is decompressed and compiled from the decoded
// bytes and never fetched, so that the page asks for nothing, not even for
// what it holds.
Module['instantiateWasm'] = function (imports, receiveInstance) {
  const packed = new Blob([tryParseAsDataURI(wasmBinaryFile)]);
  new Response(packed.stream().pipeThrough(new DecompressionStream('gzip'))).arrayBuffer()
    .then((wasm) => WebAssembly.instantiate(wasm, imports))
    .then((result) => receiveInstance(result.instance, result.module), (error) => abort(error));
  return {};
};
