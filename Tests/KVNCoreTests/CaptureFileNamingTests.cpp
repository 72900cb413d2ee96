/*
 * Checks how file names carry a generation number and how that number is read back. Images and
 * side files of the first generation have no number, and later ones get "@" and the number before
 * the extension, while text files carry it from generation 1 on. Reading a name without a usable
 * number therefore gives 1, which matches the names written without one.
 */
#include <gtest/gtest.h>

#include "KVNCore/Library/CaptureFileNaming.hpp"
#include "KVNCore/Records/CaptureGeneration.hpp"
#include "KVNCore/Library/CaptureTextFileNaming.hpp"

namespace kvn {
namespace {

TEST(CaptureFileNaming, ImageNames) {
  struct Case {
    ResponsiveWidth width;
    std::int64_t generation;
    CaptureFormat format;
    const char* expected;
  };
  // Generations below 1 are named like the first, so 0 and -4 both give "capture-pc.png".
  const Case cases[] = {
      {ResponsiveWidth::pc, 1, CaptureFormat::png, "capture-pc.png"},
      {ResponsiveWidth::tablet, 2, CaptureFormat::png, "capture-tablet@2.png"},
      {ResponsiveWidth::sp, 12, CaptureFormat::png, "capture-sp@12.png"},
      {ResponsiveWidth::pc, 0, CaptureFormat::png, "capture-pc.png"},
      {ResponsiveWidth::pc, -4, CaptureFormat::png, "capture-pc.png"},
      {ResponsiveWidth::sp, 3, CaptureFormat("webp"), "capture-sp@3.webp"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CaptureFileNaming::fileName(c.width, c.generation, c.format), c.expected);
  }
  // Without a width, the name is that of the pc image.
  EXPECT_EQ(CaptureFileNaming::fileName(5, CaptureFormat::png), "capture-pc@5.png");
}

TEST(CaptureFileNaming, SideFileNames) {
  EXPECT_EQ(CaptureFileNaming::generationFileName("og", 1, "jpg"), "og.jpg");
  EXPECT_EQ(CaptureFileNaming::generationFileName("og", 3, "jpg"), "og@3.jpg");
  EXPECT_EQ(CaptureFileNaming::generationFileName("favicon", 0, "ico"), "favicon.ico");
  EXPECT_EQ(CaptureFileNaming::generationFileName("video-pc", 2, "mp4"), "video-pc@2.mp4");
}

TEST(CaptureFileNaming, GenerationFromFileName) {
  struct Case {
    const char* name;
    std::int64_t expected;
  };
  // A number that cannot be read in full falls back to 1: an ASCII 2 followed by a full-width
  // digit gives 1, not 2, and so does a value beyond 64 bits. A second "@" ends the number, so
  // "@3@4" gives 3. A written 0 is returned as 0, and callers have to handle it.
  const Case cases[] = {
      {"capture-pc.png", 1},
      {"capture-sp@12.png", 12},
      {"capture-pc@007.png", 7},
      {"capture-pc@0.png", 0},
      {"capture-pc@.png", 1},
      {"capture-pc@x2.png", 1},
      {"capture-pc@3@4.png", 3},
      {"capture-pc@99999999999999999999.png", 1},
      {"capture-pc@9223372036854775807.png", 9223372036854775807},
      {"capture-pc@\xEF\xBC\x92.png", 1},   // full-width digit two
      {"capture-pc@2\xEF\xBC\x92.png", 1},  // an ASCII digit then a full-width one
      {"capture-pc@\xC2\xBD.png", 1},       // the fraction one half
      {"capture-pc@-3.png", 1},
      {"capture-pc@5", 5},
      {"@", 1},
      {"", 1},
      {"capture-pc@\xFF.png", 1},  // not UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CaptureFileNaming::generation(c.name), c.expected) << c.name;
  }
}

TEST(CaptureTextFileNaming, Names) {
  EXPECT_EQ(CaptureTextFileNaming::fileName(0), "text@1.txt");
  EXPECT_EQ(CaptureTextFileNaming::fileName(1), "text@1.txt");
  EXPECT_EQ(CaptureTextFileNaming::fileName(5), "text@5.txt");

  // The text file takes its number from the image path. "@0" reads as 0 and is then raised to 1.
  CaptureGeneration generation{};
  generation.path = "capture-pc@0.png";
  EXPECT_EQ(CaptureTextFileNaming::fileName(generation), "text@1.txt");
  generation.path = "capture-pc@4.png";
  EXPECT_EQ(CaptureTextFileNaming::fileName(generation), "text@4.txt");
  generation.path = std::nullopt;
  EXPECT_EQ(CaptureTextFileNaming::fileName(generation), std::nullopt);
}

}  // namespace
}  // namespace kvn
