#include "KVNPlatform/Sound/SystemSound.hpp"

#include <gsound.h>

#include <string>
#include <utility>

#include "KVNPlatform/Base/GLibPtr.hpp"
#include "KVNPlatform/Base/Logger.hpp"

namespace kvn {

SystemSoundPlayer::~SystemSoundPlayer() = default;

namespace {

// The freedesktop sound-theme event of a sound, and the words that stand for it where the
// desktop shows sounds instead of playing them.
struct SoundEvent {
  const char* identifier;
  const std::string& description;
};

SoundEvent soundEvent(SystemSound sound, const SystemSoundDescriptions& descriptions) {
  switch (sound) {
    case SystemSound::glass:
      return {.identifier = "complete", .description = descriptions.glass};
    case SystemSound::basso: break;
  }
  return {.identifier = "dialog-error", .description = descriptions.basso};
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
  explicit FreedesktopSoundPlayer(SystemSoundDescriptions descriptions)
      : descriptions_(std::move(descriptions)) {}

  void play(SystemSound sound) override {
    GSoundContext* context = openedContext();
    if (!context) return;
    const SoundEvent event = soundEvent(sound, descriptions_);
    // The callback owns this copy and runs once, on this thread's main context, whether the
    // sound played or not.
    auto* report = new std::shared_ptr<SilenceReport>(report_);
    gsound_context_play_full(context, nullptr, &FreedesktopSoundPlayer::finished, report,
                             GSOUND_ATTR_EVENT_ID, event.identifier,
                             GSOUND_ATTR_EVENT_DESCRIPTION, event.description.c_str(), nullptr);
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

  SystemSoundDescriptions descriptions_;
  bool triedContext_ = false;
  GObjectPtr<GSoundContext> context_;
  std::shared_ptr<SilenceReport> report_ = std::make_shared<SilenceReport>();
};

}  // namespace

std::shared_ptr<SystemSoundPlayer> makeFreedesktopSoundPlayer(SystemSoundDescriptions descriptions) {
  return std::make_shared<FreedesktopSoundPlayer>(std::move(descriptions));
}

}  // namespace kvn
