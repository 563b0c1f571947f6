#pragma once
// What the sound module offers the dialogs: one effect that plays a WAV file.

#include <QString>

namespace pp {

class SoundOutput {
 public:
  virtual ~SoundOutput() = default;
  // False when the machine has no audio output to play on.
  virtual bool play(const QString& file) = 0;
};

// The module's one entry: a new output, owned by the caller.
using MakeSoundOutput = SoundOutput* (*)();
inline constexpr const char* kSoundModule = "pp_qt_sound";
inline constexpr const char* kMakeSoundOutput = "ppMakeSoundOutput";

}  // namespace pp
