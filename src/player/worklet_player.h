#pragma once
// The module player of the program in a web page. The engine player runs in the page's
// AudioWorklet (worklet_audio.cpp), on the audio thread and in a memory of its own (a page
// served without special headers gets no shared memory), so each operation goes there as a
// message stamped with the audio clock, and PlayModuleFile waits, yielding to the browser,
// for the status the engine found.

namespace player {

void InstallWorkletPlayer();

// The bell's beep on the worklet's output, over the music or on its own.
void BeepWorkletOutput();

}  // namespace player
