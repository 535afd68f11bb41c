// The page around the presenter: it fetches the pack's five files, starts the audio graph
// and the program, and says how the program ended.
(function () {
  'use strict';
  const PackFiles = ['KOV1.DAT', 'KOV2.DAT', 'KOV-0793.NFO', 'KOV-0793.SIT', 'KOV-0793.MEM'];
  const PackFolder = '/pack';

  const view = document.getElementById('view');
  const notice = document.getElementById('notice');

  // A file the server does not have is simply absent, as on a disk.
  function fetchPackFile(name) {
    return fetch(name, {cache: 'no-cache'})
        .then(function (response) { return response.ok ? response.arrayBuffer() : null; })
        .catch(function () { return null; })
        .then(function (bytes) { return {name: name, bytes: bytes}; });
  }

  // Without an AudioWorklet (a page served without a secure context has none) the engine
  // player runs in a worker with no output, as on a machine without a sound device.
  function startSilentAudio() {
    return {context: null, node: {port: new Worker('null-audio.js')}};
  }

  // The music plays in an AudioWorklet. Browsers start audio only after a user gesture, so
  // the context waits, suspended, for the first key.
  function startAudio() {
    const AudioContextClass = window.AudioContext || window.webkitAudioContext;
    let context = null;
    try {
      if (AudioContextClass) context = new AudioContextClass({latencyHint: 'interactive'});
    } catch (error) {
      context = null;
    }
    if (!context || !context.audioWorklet) {
      if (context) context.close();
      return Promise.resolve(startSilentAudio());
    }
    return context.audioWorklet.addModule('kov0793-audio.js')
        .then(function () {
          const node = new AudioWorkletNode(context, 'kov0793-audio',
                                            {numberOfInputs: 0, outputChannelCount: [2]});
          node.connect(context.destination);
          return {context: context, node: node};
        })
        .catch(function (error) {
          console.error('kov0793: no audio: ' + error);
          context.close();
          return startSilentAudio();
        });
  }

  // The first key (or click) starts the audio; one before the audio module is there starts it
  // when it comes.
  let audioReady = null;
  let resumeWanted = false;
  function resumeAudio() {
    resumeWanted = true;
    const context = audioReady && audioReady.context;
    if (context && context.state !== 'running') context.resume();
  }

  function showEnd(exitCode, reportLine) {
    document.getElementById('how').textContent =
        'The presenter has ended (exit code ' + exitCode + ').';
    document.getElementById('report').textContent = reportLine;
    const end = document.getElementById('end');
    end.hidden = false;
    const again = document.getElementById('again');
    again.onclick = function () { location.reload(); };
    again.focus();
    document.title = 'kov0793 (ended, exit code ' + exitCode + ')';
    window.kov0793 = {ended: true, exitCode: exitCode, reportLine: reportLine};
    // The music has stopped; the audio thread goes once the stop has reached it.
    const audio = window.kov0793Audio;
    setTimeout(function () {
      if (audio.context) {
        audio.context.close();
      } else {
        audio.node.port.terminate();
      }
    }, 250);
  }

  // The pack, the audio module and the program load side by side: the program's first frame
  // waits for the pack alone, and the player's first operation for the audio module.
  const packFiles = Promise.all(PackFiles.map(fetchPackFile)).then(function (files) {
    return files.filter(function (file) { return file.bytes !== null; });
  });
  const audio = startAudio().then(function (ready) {
    // For a look from outside (the browser tests read the music back from the graph).
    window.kov0793Audio = ready;
    return packFiles.then(function (present) {
      ready.node.port.postMessage({type: 'files', folder: PackFolder, files: present});
      audioReady = ready;
      if (resumeWanted) resumeAudio();
      return ready;
    });
  });
  view.addEventListener('keydown', resumeAudio, true);
  // A touch lets audio start only as it ends.
  document.addEventListener('touchend', resumeAudio);
  // The keys go to the screen, wherever the page is clicked.
  document.addEventListener('pointerdown', function (event) {
    if (event.target.id === 'again') return;
    // On the screen's text a drag selects; the view has the keys again as it ends.
    if (!event.target.closest('#text')) event.preventDefault();
    view.focus();
    resumeAudio();
  });
  packFiles.then(function (present) {
    // The text layer's, the touch keys' and the focus's hooks (kov0793Hooks) join these.
    return createKov0793(Object.assign({
      screenCanvas: document.getElementById('screen'),
      viewCanvas: view,
      audio: audio,
      preRun: [function (module) {
        module.FS.mkdir(PackFolder);
        for (const file of present)
          module.FS.writeFile(PackFolder + '/' + file.name, new Uint8Array(file.bytes));
        module.FS.chdir(PackFolder);
      }],
      onFirstFrame: function () {
        notice.hidden = true;
        window.kov0793FirstFrameMs = performance.now();  // since navigation began
      },
      onProgramEnd: showEnd,
      measure: window.kov0793Measure === true,
    }, window.kov0793Hooks));
  }).then(function (module) {
    window.kov0793Module = module;
  }).catch(function (error) {
    notice.textContent = 'kov0793 could not start: ' + error;
  });
  view.focus();
})();
