#include <gtest/gtest.h>

#include <gtkmm/application.h>

#include "AppTestSupport.hpp"
#include "KavennaApp/Shell/MainWindow.hpp"
#include "Support/GtkInit.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

TEST(MainWindow, IsTitledKavennaAndAtLeastMinimumSize) {
  test::initGtk();
  test::TemporaryDirectory folder;
  UserDefaults defaults(folder / "defaults.json");
  const auto updates = test::unreachableUpdateManager(defaults);
  MainWindow window(*updates);
  EXPECT_EQ(window.get_title(), "Kavenna");
  int width = 0, height = 0;
  window.get_size_request(width, height);
  EXPECT_GE(width, 960);
  EXPECT_GE(height, 640);
}

}  // namespace
}  // namespace kvn
