#pragma once

#include <filesystem>

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace kvn::test {

// Moves an entry to the Trash as the desktop's file manager does, through GIO (into the user's
// data folder that GLib knows, the test program's private one), so that a test can see what the
// application finds of a move it did not make itself.
inline void moveToTrashAsTheDesktopDoes(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  const gboolean trashed = g_file_trash(file, nullptr, &error);
  EXPECT_TRUE(trashed) << (error ? error->message : "");
  g_clear_error(&error);
  g_object_unref(file);
}

}  // namespace kvn::test
