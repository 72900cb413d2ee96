#include "KVNPlatform/Files/BoundedFileReader.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <system_error>
#include <variant>

#include <sys/stat.h>

#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

namespace fs = std::filesystem;

// What a read gave: the bytes as text, a reader error, or an errno value.
using Outcome = std::variant<std::string, BoundedFileReaderError, int>;

Outcome readOutcome(const fs::path& path, std::int64_t limit) {
  try {
    const auto bytes = BoundedFileReader::read(path, limit);
    return std::string(bytes.begin(), bytes.end());
  } catch (const BoundedFileReaderError& error) {
    return error;
  } catch (const std::system_error& error) {
    return error.code().value();
  }
}

TEST(BoundedFileReader, EnforcesTheLimitByCountingBytes) {
  test::TemporaryDirectory folder;
  std::ofstream(folder / "empty");
  std::ofstream(folder / "one", std::ios::binary) << "x";
  std::ofstream(folder / "record", std::ios::binary) << "{\"id\":1}";  // 8 bytes
  const std::string large(200 * 1024, 'a');
  std::ofstream(folder / "large", std::ios::binary) << large;

  struct Case {
    const char* name;
    std::int64_t limit;
    Outcome expected;
  };
  const Case cases[] = {
      {"empty", 0, std::string()},
      {"one", 0, BoundedFileReaderError::maximumBytesExceeded(0)},
      {"record", 8, std::string("{\"id\":1}")},
      {"record", 7, BoundedFileReaderError::maximumBytesExceeded(7)},
      {"record", 1'000'000, std::string("{\"id\":1}")},
      {"large", static_cast<std::int64_t>(large.size()), large},
      {"large", static_cast<std::int64_t>(large.size()) - 1,
       BoundedFileReaderError::maximumBytesExceeded(static_cast<std::int64_t>(large.size()) - 1)},
      {"record", -1, BoundedFileReaderError::maximumBytesExceeded(-1)},
      {"record", std::numeric_limits<std::int64_t>::max(),
       BoundedFileReaderError::maximumBytesExceeded(std::numeric_limits<std::int64_t>::max())},
      {"record", std::numeric_limits<std::int64_t>::max() - 1, std::string("{\"id\":1}")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readOutcome(folder / c.name, c.limit), c.expected)
        << c.name << " with limit " << c.limit;
  }
}

// The size fstat reports only sizes the first read. A kernel status file reports 0 bytes yet
// holds about a kilobyte: it is read whole, and the limit still cuts it off by counting.
TEST(BoundedFileReader, ReadsPastASizeReportedTooSmall) {
  const fs::path status = "/proc/self/status";
  struct stat reported {};
  ASSERT_EQ(::stat(status.c_str(), &reported), 0);
  ASSERT_EQ(reported.st_size, 0);

  const Outcome whole = readOutcome(status, 1'000'000);
  ASSERT_TRUE(std::holds_alternative<std::string>(whole));
  EXPECT_TRUE(std::get<std::string>(whole).starts_with("Name:"));
  EXPECT_GT(std::get<std::string>(whole).size(), 100u);
  EXPECT_EQ(readOutcome(status, 100), Outcome(BoundedFileReaderError::maximumBytesExceeded(100)));
}

TEST(BoundedFileReader, AnUnusableLimitFailsBeforeTheFileIsOpened) {
  // A missing file would give ENOENT if it were opened.
  EXPECT_EQ(readOutcome("/nonexistent/metadata.json", -5),
            Outcome(BoundedFileReaderError::maximumBytesExceeded(-5)));
}

TEST(BoundedFileReader, RefusesLinksFoldersPipesAndMissingFiles) {
  test::TemporaryDirectory folder;
  std::ofstream(folder / "metadata.json", std::ios::binary) << "{}";
  fs::create_symlink(folder / "metadata.json", folder / "link.json");
  fs::create_directory(folder / "folder");
  ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);

  struct Case {
    const char* name;
    Outcome expected;
  };
  const Case cases[] = {
      // The open itself refuses a link as the last component, before any kind check.
      {"link.json", ELOOP},
      {"folder", BoundedFileReaderError::notRegularFile()},
      // A named pipe with no writer must neither block nor be read.
      {"pipe", BoundedFileReaderError::notRegularFile()},
      {"missing", ENOENT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readOutcome(folder / c.name, 1024), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kvn
