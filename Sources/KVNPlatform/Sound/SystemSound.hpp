#pragma once

#include <memory>
#include <string>

namespace kvn {

// The event sounds the application plays: `glass` when a capture has finished, `basso` when an
// action failed or was refused.
enum class SystemSound { glass, basso };

// Plays event sounds. The application owns one player and hands it to the windows that sound;
// tests give them a recording player instead.
class SystemSoundPlayer {
 public:
  virtual ~SystemSoundPlayer();

  // Starts the sound and returns at once, without waiting for it to play. Never fails: a
  // desktop without sound stays silent.
  virtual void play(SystemSound sound) = 0;
};

// The words that stand for each sound where the desktop shows sounds instead of playing them,
// in the display language (the caller looks them up: this layer has no texts of its own).
struct SystemSoundDescriptions {
  std::string glass;
  std::string basso;
};

// A player of the desktop's sound theme through GSound: `glass` is the freedesktop event
// "complete", `basso` the event "dialog-error", each with its description. The sound context is
// opened on the first sound; when it cannot be opened or a sound cannot be played, the player
// says so once in the debug log and stays silent. Use on the main thread.
std::shared_ptr<SystemSoundPlayer> makeFreedesktopSoundPlayer(SystemSoundDescriptions descriptions);

}  // namespace kvn
