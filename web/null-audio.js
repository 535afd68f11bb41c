// Where the page gets no AudioWorklet (a page served without a secure context), the audio
// module runs in this worker instead, into no output: the program still learns from the
// engine what each of its modules is, as on a machine without a sound device.
'use strict';
self.sampleRate = 48000;
self.currentFrame = 0;
self.currentTime = 0;
self.AudioWorkletProcessor = class {
  constructor() {
    this.port = self;
  }
};
// The page's first message is the audio module's compiled WebAssembly.
self.registerProcessor = function (name, Processor) {
  self.onmessage = function (event) {
    new Processor({processorOptions: {wasm: event.data}});
  };
};
importScripts('kov0793-audio.js');
