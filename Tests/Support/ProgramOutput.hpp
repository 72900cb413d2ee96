#pragma once

#include <string>
#include <vector>

#include <gio/gio.h>

namespace kvn::test {

// What a program run to its end printed and how it ended.
struct ProgramOutput {
  std::string standardOutput;  // byte for byte, binary output included
  std::string standardError;
  bool exitedWithZero = false;
};

// Runs the program at the absolute path `arguments[0]` with the rest as its arguments, without
// a shell, and waits for it.
inline ProgramOutput runProgram(const std::vector<std::string>& arguments) {
  std::vector<const gchar*> argv;
  for (const auto& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  ProgramOutput result;
  GSubprocess* process = g_subprocess_newv(
      argv.data(),
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE),
      nullptr);
  if (process == nullptr) return result;
  GBytes* out = nullptr;
  GBytes* err = nullptr;
  if (g_subprocess_communicate(process, nullptr, nullptr, &out, &err, nullptr)) {
    result.exitedWithZero = g_subprocess_get_if_exited(process) &&
                            g_subprocess_get_exit_status(process) == 0;
  }
  for (auto [bytes, text] : {std::pair{out, &result.standardOutput},
                             std::pair{err, &result.standardError}}) {
    if (bytes == nullptr) continue;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    text->assign(data, size);
    g_bytes_unref(bytes);
  }
  g_object_unref(process);
  return result;
}

}  // namespace kvn::test
