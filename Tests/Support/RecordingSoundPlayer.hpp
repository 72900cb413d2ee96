#pragma once

#include <vector>

#include "KVNPlatform/Sound/SystemSound.hpp"

namespace kvn::test {

// A sound player that plays nothing and keeps every sound asked of it, in order.
class RecordingSoundPlayer : public SystemSoundPlayer {
 public:
  void play(SystemSound sound) override { played.push_back(sound); }

  std::vector<SystemSound> played;
};

}  // namespace kvn::test
