#pragma once

#include <filesystem>

namespace kvn::test {

// The checkout's test fixtures folder. It is compiled into one small file of each test program
// rather than into every test file, so that the test files compile the same in any checkout.
const std::filesystem::path& fixturesDirectory();

// The checkout's Sources folder, beside the Tests folder that holds the fixtures.
const std::filesystem::path& sourcesDirectory();

}  // namespace kvn::test
