// The WebAssembly is inlined as base64, as a data: URL. It is compiled from
// the decoded bytes and never fetched, so that the page asks for nothing,
// not even for what it holds.
Module['instantiateWasm'] = function (imports, receiveInstance) {
  WebAssembly.instantiate(tryParseAsDataURI(wasmBinaryFile), imports).then(
    (result) => receiveInstance(result.instance, result.module),
    (error) => abort(error));
  return {};
};
