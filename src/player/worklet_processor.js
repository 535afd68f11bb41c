// The AudioWorklet processor around the audio module (worklet_audio.cpp): messages from the
// page become the engine player's operations, and each render quantum is pulled from it.
(function () {
  'use strict';
  let port = null;
  let ready = false;
  const waiting = [];

  function copyIn(bytes) {
    const at = _malloc(bytes.length);
    HEAPU8.set(bytes, at);
    return at;
  }

  function handle(message) {
    switch (message.type) {
      case 'files':
        FS.mkdir(message.folder);
        for (const file of message.files)
          FS.writeFile(message.folder + '/' + file.name, new Uint8Array(file.bytes));
        FS.chdir(message.folder);
        break;
      case 'init':
        _kov_audio_init(message.frame);
        break;
      case 'volumes':
        _kov_audio_volumes(message.frame, message.volumes[0], message.volumes[1],
                           message.volumes[2], message.volumes[3]);
        break;
      case 'play': {
        const name = copyIn(message.name);
        const status = _kov_audio_play(message.frame, message.device, message.mixRate,
                                       message.skipVolumeSlides, message.repeatMode, name,
                                       message.name.length);
        _free(name);
        port.postMessage({type: 'played', id: message.id, status: status});
        break;
      }
      case 'stop':
        _kov_audio_stop(message.frame);
        break;
      case 'beep':
        _kov_audio_beep(message.frame);
        break;
      case 'lateness':
        port.postMessage({type: 'lateness', changes: _kov_audio_late_changes(),
                          latestFrames: _kov_audio_latest_change_frames()});
        break;
    }
  }

  Module.onRuntimeInitialized = function () {
    _kov_audio_start(sampleRate);
    ready = true;
    for (const message of waiting.splice(0)) handle(message);
  };

  class Kov0793Audio extends AudioWorkletProcessor {
    constructor(options) {
      super();
      kovReceiveCode(options.processorOptions.wasm);
      port = this.port;
      port.onmessage = function (event) {
        if (ready) {
          handle(event.data);
        } else {
          waiting.push(event.data);
        }
      };
    }

    process(inputs, outputs) {
      const out = outputs[0];
      const frames = out[0].length;
      if (!ready) return true;
      const block = _kov_audio_render(frames, currentFrame) >> 2;
      const left = out[0];
      const right = out.length > 1 ? out[1] : null;
      for (let i = 0; i < frames; ++i) {
        left[i] = HEAPF32[block + 2 * i];
        if (right) right[i] = HEAPF32[block + 2 * i + 1];
      }
      return true;
    }
  }
  registerProcessor('kov0793-audio', Kov0793Audio);
})();
