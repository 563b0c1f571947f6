// The sound module: Qt Multimedia, with its audio back-end, loaded at the
// first sound the program plays.
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>
#include <QtGlobal>
#include <memory>

#include "sound_output.h"

namespace pp {
namespace {

class EffectOutput final : public SoundOutput {
 public:
  bool play(const QString& file) override {
    // Without an audio output the effect would only complain.
    if (QMediaDevices::audioOutputs().isEmpty()) return false;
    if (!effect_) effect_ = std::make_unique<QSoundEffect>();
    effect_->setSource(QUrl::fromLocalFile(file));
    effect_->play();
    return true;
  }

 private:
  std::unique_ptr<QSoundEffect> effect_;
};

}  // namespace
}  // namespace pp

extern "C" Q_DECL_EXPORT pp::SoundOutput* ppMakeSoundOutput() { return new pp::EffectOutput; }
