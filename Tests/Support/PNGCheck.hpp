#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "Support/TemporaryDirectory.hpp"

namespace kvn::test {

// Whether pngcheck is on the path. Without it (scripts/install-deps installs it) only the
// pngcheck checks are left out, and the test notes that as a property.
inline bool pngcheckInstalled() {
  gchar* program = g_find_program_in_path("pngcheck");
  if (!program) {
    testing::Test::RecordProperty("pngcheck", "not installed");
    return false;
  }
  g_free(program);
  return true;
}

// Runs pngcheck on a PNG file and expects it to report the file as OK.
inline void expectPngcheckAccepts(const std::filesystem::path& path) {
  if (!pngcheckInstalled()) return;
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

// Runs pngcheck on a PNG held in memory, written to a temporary file named `name` first.
inline void expectPngcheckAccepts(std::span<const std::uint8_t> file,
                                  const std::string& name = "checked.png") {
  if (!pngcheckInstalled()) return;
  TemporaryDirectory folder;
  const auto path = folder / name;
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
  }
  expectPngcheckAccepts(path);
}

}  // namespace kvn::test
