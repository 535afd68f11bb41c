#pragma once
// The module player on a real engine (libopenmpt) and the player's own mix stage, heard
// through the audio device or rendered in a host's virtual time.

#include <cstdint>
#include <span>

#include "host/host.h"

namespace music {

enum class AudioOutput {
  // SDL audio; a null output that still runs when the machine has no audio device.
  Device,
  // Rendered lazily up to the host's clock before every change, for the headless host:
  // nothing is heard, and a run can keep what it rendered.
  VirtualTime,
};

// Makes the engine player the module player, with its state zeroed and its sound going to
// output. The host's clock drives the virtual-time output.
void InstallEnginePlayer(host::Host& host, AudioOutput output);

// Virtual time: keep what is rendered from the next install on (a setting, not program
// state), as interleaved stereo at CaptureRate from the moment of the install, at most
// MaxCaptureSeconds of it.
constexpr int CaptureRate = 48000;
constexpr int MaxCaptureSeconds = 600;
void KeepCapturedAudio(bool keep);
std::span<const float> CapturedAudio();

// Virtual time: renders up to the host's clock now (the end of a run, or a test's look).
void RenderUpToNow();

}  // namespace music
