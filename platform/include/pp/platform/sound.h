#pragma once
// The program's own sound for a move that arrived, for when "Zug.wav" is
// missing: a short two-tone chime as the bytes of a WAV file (16-bit mono PCM).

#include <string>

namespace pp {

std::string builtinMoveSoundWav();

}  // namespace pp
