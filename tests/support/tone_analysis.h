#pragma once
// Measures of captured sound (interleaved stereo at the capture rate) in seconds of its
// timeline; a pure tone, the spectrum of captured sound, and the two together through a mix
// stage, for the tests and the benchmarks that measure what the mix stage leaves above a
// device's band.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <numbers>
#include <span>
#include <vector>

#include "player/capture_output.h"
#include "player/mix_stage.h"

namespace test_support {

inline size_t FrameAt(double seconds) {
  return static_cast<size_t>(std::llround(seconds * player::CaptureRate));
}

inline double Rms(std::span<const float> sound, double from, double to) {
  const size_t first = std::min(sound.size(), 2 * FrameAt(from));
  const size_t last = std::min(sound.size(), 2 * FrameAt(to));
  if (last <= first) return 0.0;
  double sum = 0.0;
  for (size_t i = first; i < last; ++i) sum += double(sound[i]) * sound[i];
  return std::sqrt(sum / double(last - first));
}

inline double PeakFrom(std::span<const float> sound, double from) {
  double peak = 0.0;
  for (size_t i = std::min(sound.size(), 2 * FrameAt(from)); i < sound.size(); ++i)
    peak = std::max(peak, double(std::fabs(sound[i])));
  return peak;
}

// A sine at the render rate on both sides, as a mix stage's source.
struct ToneSource {
  double Hz = 1000;
  int RenderRate = 44000;
  double Amplitude = 0.5;
  size_t Given = 0;
  size_t operator()(float* buffer, size_t frames) {
    for (size_t i = 0; i < frames; ++i, ++Given) {
      const double phase = 2 * std::numbers::pi * Hz * double(Given) / RenderRate;
      buffer[2 * i] = buffer[2 * i + 1] = float(Amplitude * std::sin(phase));
    }
    return frames;
  }
};

// The level of a ToneSource at its amplitude of 0.5, in dB: its mean square.
inline const double ToneDb = 10 * std::log10(0.5 * 0.5 / 2);

// The power spectrum of one side of interleaved stereo sound, Hann-windowed; each bin's power
// is scaled so a sine's bins add up to its mean square.
struct Spectrum {
  double BinHz = 0;
  std::vector<double> Power;

  // The strongest bin from fromHz up to (not including) toHz: where, and in dB; the sum of
  // the bins there in dB.
  size_t PeakBin(double fromHz, double toHz) const {
    size_t peak = Bin(fromHz);
    for (size_t k = peak; k < Bin(toHz); ++k)
      if (Power[k] > Power[peak]) peak = k;
    return peak;
  }
  double PeakHz(double fromHz, double toHz) const { return PeakBin(fromHz, toHz) * BinHz; }
  double PeakDb(double fromHz, double toHz) const {
    return 10 * std::log10(Power[PeakBin(fromHz, toHz)] + 1e-30);
  }
  double EnergyDb(double fromHz, double toHz) const {
    double sum = 0;
    for (size_t k = Bin(fromHz); k < Bin(toHz); ++k) sum += Power[k];
    return 10 * std::log10(sum + 1e-30);
  }
  size_t Bin(double hz) const {
    return std::min(Power.size(), size_t(std::max(0.0, std::ceil(hz / BinHz))));
  }
};

// `frames` (a power of two) frames of `side` from frame `first` on, of sound at `rate`.
inline Spectrum SpectrumOf(std::span<const float> sound, int rate, size_t first, size_t frames,
                           int side = 0) {
  std::vector<std::complex<double>> x(frames);
  double windowSquares = 0;
  for (size_t i = 0; i < frames; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(frames));
    windowSquares += w * w;
    const size_t at = 2 * (first + i) + size_t(side);
    x[i] = at < sound.size() ? sound[at] * w : 0.0;
  }
  // An in-place radix-2 FFT.
  for (size_t i = 1, j = 0; i < frames; ++i) {
    size_t bit = frames >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (size_t length = 2; length <= frames; length <<= 1) {
    const auto turn = std::polar(1.0, -2 * std::numbers::pi / double(length));
    for (size_t i = 0; i < frames; i += length) {
      std::complex<double> w = 1;
      for (size_t k = 0; k < length / 2; ++k, w *= turn) {
        const auto even = x[i + k], odd = x[i + k + length / 2] * w;
        x[i + k] = even + odd;
        x[i + k + length / 2] = even - odd;
      }
    }
  }
  Spectrum spectrum{double(rate) / double(frames), std::vector<double>(frames / 2)};
  for (size_t k = 0; k < frames / 2; ++k)
    spectrum.Power[k] = 2 * std::norm(x[k]) / (double(frames) * windowSquares);
  return spectrum;
}

// Two seconds of a ToneSource at hz through a mix stage for the device at mixRate, to
// outputRate; the spectrum of the second after the first half second.
inline Spectrum MixedToneSpectrum(uint16_t device, uint16_t mixRate, int outputRate, double hz) {
  const player::DeviceSound sound = player::DeviceSoundFor(device, mixRate);
  player::MixStage stage;
  player::StartMixStage(stage, sound, outputRate, 1.0f);
  ToneSource tone{hz, sound.RenderRate};
  std::vector<float> out(size_t(outputRate) * 2 * 2);
  player::Mix(stage, out, 0, std::ref(tone));
  return SpectrumOf(out, outputRate, size_t(outputRate / 2), 32768);
}

}  // namespace test_support
