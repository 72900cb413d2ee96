/*
 * Pins down the two directions of traffic with the page script: the JSON values that come back
 * from it, and the source text that goes in. The first two tests feed hand-built script results to
 * the static parsers and compare whole values, so no web view is needed. The last test takes the
 * embedded image out of the finished source, decodes it and inspects its pixels.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <gtest/gtest.h>

#include "KavennaApp/Browse/BrowsePageAdjustmentScript.hpp"
#include "KavennaApp/Browse/PageAdjustmentCursorFactory.hpp"

namespace kvn::test {
namespace {

using nlohmann::json;

TEST(BrowsePageAdjustmentScriptTest, ReportsAreReadOnlyFromTheirOwnShape) {
  struct Case {
    const char* name;
    WebKitScriptResult body;
    std::optional<BrowsePageAdjustmentReport> expected;
  };
  // Wrong types reject the whole report rather than being converted, but a numeric count is made
  // to fit: 2.9 is cut to 2, and 1e300 is capped at 9e18, which still fits a signed 64-bit integer
  // (maximum about 9.22e18).
  const std::vector<Case> cases = {
      {"plain", json{{"active", true}, {"count", 3}},
       BrowsePageAdjustmentReport{.active = true, .count = 3}},
      {"fraction cut", json{{"active", false}, {"count", 2.9}},
       BrowsePageAdjustmentReport{.active = false, .count = 2}},
      {"huge", json{{"active", true}, {"count", 1e300}},
       BrowsePageAdjustmentReport{.active = true, .count = 9'000'000'000'000'000'000}},
      {"active as number", json{{"active", 1}, {"count", 3}}, std::nullopt},
      {"count as text", json{{"active", true}, {"count", "3"}}, std::nullopt},
      {"count as Boolean", json{{"active", true}, {"count", true}}, std::nullopt},
      {"count missing", json{{"active", true}}, std::nullopt},
      {"a list", json::array({true, 3}), std::nullopt},
      {"undefined", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BrowsePageAdjustmentScript::report(c.body), c.expected) << c.name;
  }
}

TEST(BrowsePageAdjustmentScriptTest, RegionsAreTheCompleteEntriesOfTheAnswer) {
  const json full = {{"x", 1}, {"y", 2.5}, {"width", 30}, {"height", 40}};
  const json noHeight = {{"x", 5}, {"y", 6}, {"width", 7}};
  const json textX = {{"x", "1"}, {"y", 2}, {"width", 3}, {"height", 4}};
  const CaptureAdjustmentRegion fullRegion{.x = 1, .y = 2.5, .width = 30, .height = 40};
  struct Case {
    const char* name;
    WebKitScriptResult answer;
    std::vector<CaptureAdjustmentRegion> expected;
  };
  // An object with a missing or non-numeric field drops only itself, and equal regions are kept,
  // so four entries give two. A non-object entry such as 3 empties the whole result, even though a
  // valid region precedes it.
  const std::vector<Case> cases = {
      {"entries lacking a number are skipped",
       json{{"count", 9}, {"regions", json::array({noHeight, full, textX, full})}},
       {fullRegion, fullRegion}},
      {"a list with something else than objects", json{{"regions", json::array({full, 3})}}, {}},
      {"regions not a list", json{{"regions", full}}, {}},
      {"not an object", json::array({full}), {}},
      {"undefined", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BrowsePageAdjustmentScript::regions(c.answer), c.expected) << c.name;
  }
}

TEST(BrowsePageAdjustmentScriptTest, TheScriptCarriesTheBadgeAsAPNGImage) {
  const std::string& source = BrowsePageAdjustmentScript::source();
  EXPECT_EQ(source.find("__KVN_HIDE_CURSOR_IMAGE__"), std::string::npos);
  // The stored text must still hold the placeholder; otherwise its absence above would not show
  // that a substitution took place.
  EXPECT_NE(BrowsePageAdjustmentScript::storedSource().find("__KVN_HIDE_CURSOR_IMAGE__"),
            std::string_view::npos);
  const std::string prefix = "background-image:url(\"data:image/png;base64,";
  const auto start = source.find(prefix);
  ASSERT_NE(start, std::string::npos);
  const auto end = source.find("\")", start);
  ASSERT_NE(end, std::string::npos);
  // Both positions count from the start of the source, so the 44-character prefix is taken off the
  // length too: start 100 and end 200 give 56 characters from 144.
  const std::string base64 = source.substr(start + prefix.size(), end - start - prefix.size());

  gsize length = 0;
  guchar* bytes = g_base64_decode(base64.c_str(), &length);
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  ASSERT_TRUE(gdk_pixbuf_loader_write(loader, bytes, length, nullptr));
  // Closing ends the parsing and fails on a truncated image, so it comes before the pixbuf is
  // fetched.
  ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
  GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader);
  ASSERT_NE(image, nullptr);
  // Drawn at twice its 28-point size, with transparent corners and an opaque middle.
  EXPECT_EQ(gdk_pixbuf_get_width(image), 56);
  EXPECT_EQ(gdk_pixbuf_get_height(image), 56);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(image));
  const guchar* pixels = gdk_pixbuf_get_pixels(image);
  const int stride = gdk_pixbuf_get_rowstride(image);
  EXPECT_EQ(pixels[3], 0) << "corner";
  // Row 10, column 10: four bytes per pixel, with alpha last at offset 3. Rows are stepped by
  // stride because they may be padded beyond 56 * 4 bytes.
  EXPECT_EQ(pixels[10 * stride + 10 * 4 + 3], 255) << "inside";
  // The loader owns the pixbuf, so this comes after the last pixel read and the image gets no
  // unref of its own.
  g_object_unref(loader);
  g_free(bytes);
}

}  // namespace
}  // namespace kvn::test
