#include "pp/platform/sound.h"

#include <cmath>
#include <cstdint>

namespace pp {

namespace {
void put16(std::string& s, std::uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
void put32(std::string& s, std::uint32_t v) {
  put16(s, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(s, static_cast<std::uint16_t>(v >> 16));
}
}  // namespace

std::string builtinMoveSoundWav() {
  constexpr std::uint32_t kRate = 22050;
  constexpr double kPi = 3.14159265358979323846;
  // Two notes, each fading out, like a small bell struck twice.
  const double notes[] = {880.0, 1318.5};
  constexpr std::uint32_t kNoteSamples = kRate / 5;
  std::string pcm;
  for (double f : notes) {
    for (std::uint32_t i = 0; i < kNoteSamples; ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double fade = 1.0 - static_cast<double>(i) / kNoteSamples;
      const double v = std::sin(2 * kPi * f * t) * fade * fade * 0.5;
      put16(pcm, static_cast<std::uint16_t>(static_cast<std::int16_t>(v * 32767)));
    }
  }
  std::string wav = "RIFF";
  put32(wav, static_cast<std::uint32_t>(36 + pcm.size()));
  wav += "WAVEfmt ";
  put32(wav, 16);
  put16(wav, 1);  // PCM
  put16(wav, 1);  // mono
  put32(wav, kRate);
  put32(wav, kRate * 2);
  put16(wav, 2);
  put16(wav, 16);
  wav += "data";
  put32(wav, static_cast<std::uint32_t>(pcm.size()));
  return wav + pcm;
}

}  // namespace pp
