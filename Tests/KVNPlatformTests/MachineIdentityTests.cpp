#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "KVNPlatform/Base/MachineIdentity.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

TEST(MachineIdentity, ReadsOnlyOneIdentityFromTheFile) {
  const std::string identity = "3d1219c7c4c5404aaa1f6d2a48adfda4";
  struct Case {
    const char* name;
    std::string content;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"with newline", identity + "\n", identity},
      {"without newline", identity, identity},
      {"upper case", "3D1219C7C4C5404AAA1F6D2A48ADFDA4\n", identity},
      {"surrounding blanks", "  " + identity + " \r\n", identity},
      {"first boot placeholder", "uninitialized\n", std::nullopt},
      {"empty", "", std::nullopt},
      {"31 digits", identity.substr(1) + "\n", std::nullopt},
      {"33 digits", identity + "0\n", std::nullopt},
      {"not hexadecimal", "3d1219c7c4c5404aaa1f6d2a48adfdzz\n", std::nullopt},
      {"two identities", identity + "\n" + identity + "\n", std::nullopt},
      {"all zeros", std::string(32, '0') + "\n", std::nullopt},
      {"large file", std::string(100'000, 'a'), std::nullopt},
  };
  test::TemporaryDirectory temporary;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = temporary / "machine-id";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
    EXPECT_EQ(MachineIdentity::machineID(path), c.expected);
  }
  EXPECT_EQ(MachineIdentity::machineID(temporary / "missing"), std::nullopt);
  EXPECT_EQ(MachineIdentity::machineID(temporary.path()), std::nullopt);
}

}  // namespace
}  // namespace kvn
