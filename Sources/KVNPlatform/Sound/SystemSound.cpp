#include "KVNPlatform/Sound/SystemSound.hpp"

#include <gsound.h>

#include <string>

#include "KVNPlatform/Base/GLibPtr.hpp"
#include "KVNPlatform/Base/Logger.hpp"

namespace kvn {

SystemSoundPlayer::~SystemSoundPlayer() = default;

namespace {

// The freedesktop sound-theme event of a sound, and the words that stand for it where the
// desktop shows sounds instead of playing them.
struct SoundEvent {
  const char* identifier;
  const char* description;
};

SoundEvent soundEvent(SystemSound sound) {
  switch (sound) {
    case SystemSound::glass:
      return {.identifier = "complete", .description = "取り込みが完了しました"};
    case SystemSound::basso: break;
  }
  return {.identifier = "dialog-error", .description = "操作を完了できませんでした"};
}

// Whether the player has said in the log that it cannot sound. Sounds still playing share it,
// because their outcome may arrive after the player is gone.
class SilenceReport {
 public:
  void once(const char* what, const GError* error) {
    if (reported_) return;
    reported_ = true;
    Logger("sound").debug(
        fmt::format("Sound: silent, {} ({})", what, error ? error->message : "no reason given"));
  }

 private:
  bool reported_ = false;
};

class FreedesktopSoundPlayer final : public SystemSoundPlayer {
 public:
  void play(SystemSound sound) override {
    GSoundContext* context = openedContext();
    if (!context) return;
    const SoundEvent event = soundEvent(sound);
    // The callback owns this copy and runs once, on this thread's main context, whether the
    // sound played or not.
    auto* report = new std::shared_ptr<SilenceReport>(report_);
    gsound_context_play_full(context, nullptr, &FreedesktopSoundPlayer::finished, report,
                             GSOUND_ATTR_EVENT_ID, event.identifier,
                             GSOUND_ATTR_EVENT_DESCRIPTION, event.description, nullptr);
  }

 private:
  static void finished(GObject* source, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<std::shared_ptr<SilenceReport>> report(
        static_cast<std::shared_ptr<SilenceReport>*>(data));
    GError* failure = nullptr;
    if (gsound_context_play_full_finish(GSOUND_CONTEXT(source), result, &failure)) return;
    const GErrorPtr error(failure);
    (*report)->once("a sound cannot be played", error.get());
  }

  // The sound context, made on the first sound only: a desktop without a sound server or
  // device stays without one for the run, so a failure is not retried.
  GSoundContext* openedContext() {
    if (triedContext_) return context_.get();
    triedContext_ = true;
    GError* failure = nullptr;
    context_.reset(gsound_context_new(nullptr, &failure));
    const GErrorPtr error(failure);
    if (!context_) report_->once("the sound connection cannot be opened", error.get());
    return context_.get();
  }

  bool triedContext_ = false;
  GObjectPtr<GSoundContext> context_;
  std::shared_ptr<SilenceReport> report_ = std::make_shared<SilenceReport>();
};

}  // namespace

std::shared_ptr<SystemSoundPlayer> makeFreedesktopSoundPlayer() {
  return std::make_shared<FreedesktopSoundPlayer>();
}

}  // namespace kvn
