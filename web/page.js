// The page around the presenter: it fetches the pack's five files, starts the audio graph
// and the program, and says how the program ended.
// The page around the presenter: it loads the program, its audio module and the pack's five
// files (load.js), starts the audio graph and the program, and says how the program ended.
(function () {
  'use strict';
  const PackFolder = '/pack';
  // The program reads its text files as the viewer opens them: they are small, and come with
  // the program; the audio module and the modules after it, the first module first.
  const TextFiles = ['KOV-0793.NFO', 'KOV-0793.SIT', 'KOV-0793.MEM'];
  const Modules = ['KOV1.DAT', 'KOV2.DAT'];
  const MusicFiles = ['kov0793-audio.js', 'kov0793-audio.wasm'].concat(Modules);

  const load = window.kov0793Load;
  const view = document.getElementById('view');

  if (load.fromDisk) {
    load.tell('loading', 'Opened from a disk, the page cannot load its files: open ' +
                         'kov0793.html (make web-single) instead, or serve this folder ' +
                         'from a web server (make web-serve).');
    return;
  }

  // A file the server did not send is absent, as on a disk, and the page says which.
  function packFile(name) {
    return load.file(name, {cache: 'no-cache'}).then(function (file) {
      if (!file.bytes) load.tell(name, name + ' is missing: ' + load.statusText(file.status));
      return file;
    });
  }

  // The program's WebAssembly compiles as it comes.
  // The picture's area (the touch keys' hook may take part of the page) leaves room for what
  // the page says.
  const hooks = window.kov0793Hooks = window.kov0793Hooks || {};
  const pictureArea = hooks.viewArea || function () {
    return {left: 0, top: 0, width: document.documentElement.clientWidth,
            height: document.documentElement.clientHeight};
  };
  hooks.viewArea = function () { return load.leaveRoom(pictureArea()); };

  const programCode = load.wasm('kov0793.wasm');
  const textFiles = Promise.all(TextFiles.map(packFile));
  const musicStarts = programCode.then(function () {}, function () {});

  // Without an AudioWorklet (a page served without a secure context has none) the engine
  // player runs in a worker with no output, as on a machine without a sound device.
  function startSilentAudio(code) {
    const worker = new Worker('null-audio.js');
    worker.postMessage(code);
    return {context: null, node: {port: worker}};
  }

  // The music plays in an AudioWorklet, whose module's WebAssembly the page compiles as it
  // comes and hands over (a worklet fetches nothing). Browsers start audio only after a user
  // gesture, so the context waits, suspended, for the first key.
  function startAudio() {
    const AudioContextClass = window.AudioContext || window.webkitAudioContext;
    let context = null;
    try {
      if (AudioContextClass) context = new AudioContextClass({latencyHint: 'interactive'});
    } catch (error) {
      context = null;
    }
    const code = load.wasm('kov0793-audio.wasm');
    if (!context || !context.audioWorklet) {
      if (context) context.close();
      if (!window.isSecureContext)
        load.tell('https', 'Music needs https: this page was served without it, and plays silent.');
      return code.then(startSilentAudio);
    }
    return Promise.all([code, context.audioWorklet.addModule(load.scriptUrl('kov0793-audio.js'))])
        .then(function (loaded) {
          const node = new AudioWorkletNode(context, 'kov0793-audio', {
            numberOfInputs: 0, outputChannelCount: [2], processorOptions: {wasm: loaded[0]}});
          node.connect(context.destination);
          return {context: context, node: node};
        }, function (error) {
          context.close();
          throw error;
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
    document.getElementById('version').textContent = 'kov0793 ' + globalThis.kov0793Version;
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

  // The audio module and the modules load once the program has come; the player's first
  // operation waits for them, saying how far they are if it has to.
  const modules = musicStarts.then(function () { return Promise.all(Modules.map(packFile)); });
  const audio = musicStarts.then(startAudio).then(function (ready) {
    // For a look from outside (the browser tests read the music back from the graph).
    window.kov0793Audio = ready;
    return Promise.all([textFiles, modules]).then(function (files) {
      const present = files[0].concat(files[1]).filter(function (file) { return file.bytes; });
      ready.node.port.postMessage({type: 'files', folder: PackFolder, files: present});
      audioReady = ready;
      if (resumeWanted) resumeAudio();
      return ready;
    });
  });
  audio.catch(function (error) {
    load.tell('music', 'No music: ' + error.message);
  });
  // Once all has come, the site is kept for an offline start (offline.js): not sooner, where
  // its fetches would share the link with the page's own.
  const keepOffline = function () { if (window.kov0793Offline) window.kov0793Offline.keep(); };
  audio.then(keepOffline, keepOffline);
  view.addEventListener('keydown', resumeAudio, true);
  // A touch lets audio start only as it ends.
  document.addEventListener('touchend', resumeAudio, {passive: true});
  // The keys go to the screen, wherever the page is clicked.
  document.addEventListener('pointerdown', function (event) {
    if (event.target.id === 'again') return;
    // On the screen's text a drag selects; the view has the keys again as it ends.
    if (!event.target.closest('#text')) event.preventDefault();
    view.focus();
    resumeAudio();
  });
  Promise.all([programCode, textFiles]).then(function (loaded) {
    const code = loaded[0];
    const present = loaded[1].filter(function (file) { return file.bytes; });
    // The text layer's, the touch keys' and the focus's hooks (kov0793Hooks) join these.
    return createKov0793(Object.assign({
      instantiateWasm: function (imports, receiveInstance) {
        WebAssembly.instantiate(code, imports).then(function (instance) {
          receiveInstance(instance, code);
        });
        return {};
      },
      screenCanvas: document.getElementById('screen'),
      viewCanvas: view,
      audio: audio,
      earlyKeys: load.takeKeys,
      // What the music waits for, said while it waits.
      onMusicWait: function () {
        return load.showProgress('music', 'Loading the music', MusicFiles);
      },
      onModuleRefused: function (name) {
        load.tell('refused ' + name, name + ': the music engine could not read it');
      },
      preRun: [function (module) {
        module.FS.mkdir(PackFolder);
        for (const file of present)
          module.FS.writeFile(PackFolder + '/' + file.name, new Uint8Array(file.bytes));
        module.FS.chdir(PackFolder);
      }],
      onFirstFrame: function () {
        load.tell('loading', null);
        window.kov0793FirstFrameMs = performance.now();  // since navigation began
      },
      onProgramEnd: showEnd,
      measure: window.kov0793Measure === true,
    }, window.kov0793Hooks));
  }).then(function (module) {
    window.kov0793Module = module;
  }).catch(function (error) {
    load.tell('loading', 'kov0793 could not start: ' + error.message);
  });
  view.focus();
})();
