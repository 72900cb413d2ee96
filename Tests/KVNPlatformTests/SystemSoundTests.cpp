#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "KVNPlatform/Sound/SystemSound.hpp"
#include "Support/LogRecorder.hpp"
#include "Support/MainLoop.hpp"

namespace kvn {
namespace {

// The test machine has no sound server or device: the player must stay silent, return at once
// and say so in the log no more than once.
TEST(SystemSound, FreedesktopPlayerGoesOnWithoutASoundDevice) {
  test::LogRecorder log;
  const auto player = makeFreedesktopSoundPlayer({.glass = "Done", .basso = "Failed"});
  for (int round = 0; round < 2; ++round) {
    EXPECT_NO_THROW(player->play(SystemSound::glass));
    EXPECT_NO_THROW(player->play(SystemSound::basso));
  }
  test::runFor(std::chrono::milliseconds(300));
  const auto lines = log.lines();
  EXPECT_LE(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.starts_with("sound: "); }),
            1);
}

}  // namespace
}  // namespace kvn
