// The page's side of the worklet player (player/worklet_player.cpp): the program's player
// operations as messages to the audio module (in the AudioWorklet, or in a worker without
// output), each stamped with the audio context's frame it is heard at. Module.audio is the
// page's promise of {context, node}; the program starts before the audio module has loaded,
// and what it asks of the player meanwhile waits for it (the page says what loads while a
// module waits: Module.onMusicWait). Module.onModuleRefused hears of each module the engine
// would not play. Without an audio module at all, no module plays.
Module.kovAudio = (function () {
  'use strict';
  // A change is heard this long after the output's own latency: the audio thread renders a
  // block or two ahead of what it plays, and the message must arrive before then.
  const MarginSeconds = 0.004;
  let audio = null;
  const waiting = [];
  const replies = new Map();
  let nextId = 1;
  let lastFrame = 0;
  // When the page asks (a benchmark): each volume step's place in the output less the time
  // the program made it, in milliseconds; a constant but for the clock's jitter.
  const placements = Module.measure ? [] : null;
  let latenessReply = null;
  let failed = false;
  let waitOver = null;
  const NotAMod = 1;  // music::play_status

  Module.audio.then(function (ready) {
    audio = ready;
    audio.node.port.onmessage = function (event) {
      const message = event.data;
      if (message.type === 'lateness' && latenessReply) latenessReply(message);
      if (message.type !== 'played') return;
      const reply = replies.get(message.id);
      replies.delete(message.id);
      if (message.status === NotAMod && Module.onModuleRefused)
        Module.onModuleRefused(reply.name);
      reply.wakeUp(message.status);
    };
    for (const message of waiting.splice(0)) post(message);
    endWait();
  }, function () {
    failed = true;
    for (const message of waiting.splice(0)) post(message);
    endWait();
  });

  function endWait() {
    if (waitOver) waitOver();
    waitOver = null;
  }

  // The frame of the audio context a change made now is heard at: the frame playing now (the
  // output timestamp carries the performance clock it was read at), then the latency.
  function frameNow() {
    const context = audio.context;
    if (!context) return 0;
    let seconds = context.currentTime;
    const stamp = context.getOutputTimestamp ? context.getOutputTimestamp() : null;
    if (stamp && stamp.performanceTime > 0)
      seconds = stamp.contextTime + (performance.now() - stamp.performanceTime) / 1000;
    seconds += (context.baseLatency || 0) + (context.outputLatency || 0) + MarginSeconds;
    // Changes keep their order, whatever the clock readings do.
    lastFrame = Math.max(lastFrame, Math.round(seconds * context.sampleRate));
    return lastFrame;
  }

  function post(message) {
    if (failed) {
      if (message.type !== 'play') return;
      const reply = replies.get(message.id);
      replies.delete(message.id);
      reply.wakeUp(NotAMod);
      return;
    }
    if (!audio) {
      waiting.push(message);
      if (message.type === 'play' && !waitOver && Module.onMusicWait)
        waitOver = Module.onMusicWait();
      return;
    }
    message.frame = frameNow();
    audio.node.port.postMessage(message);
    if (placements && message.type === 'volumes' && audio.context)
      placements.push(message.frame / audio.context.sampleRate * 1000 - performance.now());
  }

  return {
    init: function () {
      post({type: 'init'});
    },
    volumes: function (volumes) {
      post({type: 'volumes', volumes: volumes});
    },
    play: function (device, mixRate, skipVolumeSlides, repeatMode, name, wakeUp) {
      const id = nextId++;
      replies.set(id, {wakeUp: wakeUp, name: String.fromCharCode.apply(null, name)});
      post({type: 'play', id: id, device: device, mixRate: mixRate,
            skipVolumeSlides: skipVolumeSlides, repeatMode: repeatMode, name: name});
    },
    stop: function () {
      post({type: 'stop'});
    },
    beep: function () {
      post({type: 'beep'});
    },
    placements: placements,
    // Calls back with the changes that reached the audio thread after their frame had played.
    lateness: function (callback) {
      latenessReply = callback;
      audio.node.port.postMessage({type: 'lateness'});
    },
  };
})();
