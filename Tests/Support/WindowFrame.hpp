#pragma once

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gdk/x11/gdkx.h>
#include <glib.h>
#include <gtk/gtk.h>

namespace kvn::test::WindowFrame {

// A rectangle on the X screen, in pixels.
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  int right() const { return x + width; }
  int bottom() const { return y + height; }
};

// What a program wrote to its output, none when it could not run or failed.
inline std::optional<std::string> outputOf(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  gchar* output = nullptr;
  gint status = 0;
  const bool ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                                nullptr, &output, nullptr, &status, nullptr);
  std::optional<std::string> text;
  if (ran && g_spawn_check_wait_status(status, nullptr) && output) text = std::string(output);
  g_free(output);
  return text;
}

// The numbers after "=" of a line of xprop ("NAME(CARDINAL) = 0, 0, 1920, 1200").
inline std::vector<int> cardinals(const std::string& line) {
  std::vector<int> numbers;
  const std::size_t equals = line.find('=');
  if (equals == std::string::npos) return numbers;
  std::istringstream rest(line.substr(equals + 1));
  std::string part;
  while (std::getline(rest, part, ',')) {
    try {
      numbers.push_back(std::stoi(part));
    } catch (...) {
      return {};
    }
  }
  return numbers;
}

// The work area the window manager publishes for the first desktop (_NET_WORKAREA).
inline std::optional<Rect> workarea() {
  const auto output = outputOf({"xprop", "-root", "_NET_WORKAREA"});
  if (!output) return std::nullopt;
  const std::vector<int> numbers = cardinals(*output);
  if (numbers.size() < 4) return std::nullopt;
  return Rect{numbers[0], numbers[1], numbers[2], numbers[3]};
}

// The X window of a shown toolkit window; 0 before it has one.
inline unsigned long xidOf(GtkWindow* window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  return surface ? gdk_x11_surface_get_xid(surface) : 0;
}

// The rectangle the window manager's frame of `window` covers: the window's own rectangle on
// the screen grown by the frame's extents (_NET_FRAME_EXTENTS). None before the window manager
// has framed the window.
inline std::optional<Rect> frameOf(GtkWindow* window) {
  const unsigned long xid = xidOf(window);
  if (xid == 0) return std::nullopt;
  const std::string id = std::to_string(xid);
  const auto extentsOutput = outputOf({"xprop", "-id", id, "_NET_FRAME_EXTENTS"});
  const auto infoOutput = outputOf({"xwininfo", "-id", id});
  if (!extentsOutput || !infoOutput) return std::nullopt;
  const std::vector<int> extents = cardinals(*extentsOutput);  // left, right, top, bottom
  if (extents.size() != 4) return std::nullopt;
  Rect own;
  std::istringstream lines(*infoOutput);
  std::string line;
  const auto valueAfter = [&line](const std::string& label, int& value) {
    const std::size_t at = line.find(label);
    if (at != std::string::npos) value = std::stoi(line.substr(at + label.size()));
  };
  while (std::getline(lines, line)) {
    valueAfter("Absolute upper-left X:", own.x);
    valueAfter("Absolute upper-left Y:", own.y);
    valueAfter("Width:", own.width);
    valueAfter("Height:", own.height);
  }
  if (own.width <= 0 || own.height <= 0) return std::nullopt;
  return Rect{own.x - extents[0], own.y - extents[2], own.width + extents[0] + extents[1],
              own.height + extents[2] + extents[3]};
}

}  // namespace kvn::test::WindowFrame
