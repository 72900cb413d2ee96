#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <span>
#include <string>

#include "Support/TemporaryDirectory.hpp"

namespace kvn::test {

// Runs pngcheck on a PNG held in memory (written to a temporary file first). Without pngcheck
// (scripts/install-deps installs it) only this check is left out, and the test notes it as a
// property.
inline void expectPngcheckAccepts(std::span<const std::uint8_t> file) {
  gchar* program = g_find_program_in_path("pngcheck");
  if (!program) {
    testing::Test::RecordProperty("pngcheck", "not installed");
    return;
  }
  g_free(program);
  TemporaryDirectory folder;
  const auto path = folder / "checked.png";
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
  }
  gchar* argv[] = {const_cast<gchar*>("pngcheck"), const_cast<gchar*>(path.c_str()), nullptr};
  gchar* output = nullptr;
  gint status = 0;
  ASSERT_TRUE(g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &output,
                           nullptr, &status, nullptr));
  const std::string text = output ? output : "";
  g_free(output);
  EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << text;
  EXPECT_NE(text.find("OK"), std::string::npos) << text;
}

}  // namespace kvn::test
