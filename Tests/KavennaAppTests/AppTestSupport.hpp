#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include "KVNPlatform/Base/Logger.hpp"
#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "KavennaApp/Services/NotificationManager.hpp"
#include "KavennaApp/Shell/KavennaApp.hpp"
#include "KavennaApp/Updates/DirectDistributionManager.hpp"
#include "Support/ApplicationRun.hpp"
#include "Support/GtkInit.hpp"
#include "Support/LogRecorder.hpp"
#include "Support/MainLoop.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/WindowScreenshot.hpp"

namespace kvn::test {

// The texts of every label inside the widget, in widget order.
inline void collectLabelTexts(Gtk::Widget& widget, std::vector<std::string>& texts) {
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) texts.push_back(label->get_text());
  for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
    collectLabelTexts(*child, texts);
  }
}

inline std::vector<std::string> labelTexts(Gtk::Widget& widget) {
  std::vector<std::string> texts;
  collectLabelTexts(widget, texts);
  return texts;
}

// Screenshots are made only when KVN_SCREENSHOT_DIR names a folder; they are for looking at.
inline void saveScreenshotIfAsked(Gtk::Window& window, const std::string& name) {
  const char* folder = std::getenv("KVN_SCREENSHOT_DIR");
  if (!folder) return;
  std::filesystem::create_directories(folder);
  const auto file = std::filesystem::path(folder) / (name + ".png");
  GtkWidget* widget = GTK_WIDGET(window.gobj());
  // Let the window be laid out and drawn once.
  waitUntil([&] { return window.get_mapped() && gtk_widget_get_width(widget) > 0; });
  waitUntil([] { return false; }, std::chrono::milliseconds(100));
  ASSERT_GT(gtk_widget_get_width(widget), 0);
  EXPECT_TRUE(saveWindowPNG(window, file)) << file;
}

}  // namespace kvn::test
