// The audio module's WebAssembly comes compiled from the page, with the processor's options
// (a worklet fetches nothing): the runtime waits for it, and starts once it is instantiated.
let kovReceiveCode = null;
const kovCode = new Promise(function (resolve) { kovReceiveCode = resolve; });
Module.instantiateWasm = function (imports, receiveInstance) {
  kovCode.then(function (code) {
    return WebAssembly.instantiate(code, imports).then(function (instance) {
      receiveInstance(instance, code);
    });
  });
  return {};
};
