// How a web process is named by its own report and found again from outside it.

#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include "KVNPlatform/WebKit/WebKitProcessKey.hpp"
#include "KVNPlatform/WebKit/WebKitProcessTable.hpp"

namespace kvn {
namespace {

TEST(WebKitProcessKey, TakesTheNamespaceOfAPidNamespaceLinkOnly) {
  struct Case {
    std::string_view link;
    std::optional<std::uint64_t> expected;
  };
  // The 20-digit value is 2^64 - 1 and still fits std::uint64_t, so an overflow check alone would
  // accept it; the empty result needs a tighter limit.
  const Case cases[] = {
      {"pid:[4026531836]", 4026531836},
      {"pid:[1]", 1},
      {"pid:[18446744073709551615]", std::nullopt},  // 20 digits: more than any inode has
      {"pid:[]", std::nullopt},
      {"pid:[12a]", std::nullopt},
      {"pid:[-1]", std::nullopt},
      {"net:[4026531836]", std::nullopt},
      {"pid:[4026531836", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WebKitProcessKey::namespaceOfLink(c.link), c.expected) << c.link;
  }
}

TEST(WebKitProcessTable, KnowsThisProcessByTheKeyItWouldReportAndMeasuresIt) {
  const auto key = WebKitProcessTable::keyOf(getpid());
  // Stops the test here when there is no key, since the next lines dereference the optional.
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->pid, getpid());
  EXPECT_GT(key->pidNamespace, 0u);
  const auto self = WebKitProcessTable::processOf(getpid());
  ASSERT_TRUE(self.has_value());
  EXPECT_GT(self->startTime, 0u);
  // A measurement that fails counts as 0, so it fails the comparison instead of reading an empty
  // optional.
  EXPECT_GT(WebKitProcessTable::ownMemoryBytes(*self).value_or(0), 0u);
  // No process has pid -1, so both lookups have to come back empty rather than with a key or
  // process of zeros.
  EXPECT_EQ(WebKitProcessTable::keyOf(-1), std::nullopt);
  EXPECT_EQ(WebKitProcessTable::processOf(-1), std::nullopt);
}

}  // namespace
}  // namespace kvn
