#include <gtest/gtest.h>

#include <gtkmm/application.h>

#include "KavennaApp/Shell/MainWindow.hpp"

namespace kvn {
namespace {

TEST(MainWindow, IsTitledKavennaAndAtLeastMinimumSize) {
  gtk_init();
  MainWindow window;
  EXPECT_EQ(window.get_title(), "Kavenna");
  int width = 0, height = 0;
  window.get_size_request(width, height);
  EXPECT_GE(width, 960);
  EXPECT_GE(height, 640);
}

}  // namespace
}  // namespace kvn
