#include <cstdlib>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "KVNPlatform/WebKit/WebKitContentFilter.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace {

// Initialises GTK once for the whole program and keeps the engine's compiled rule lists in a
// temporary folder instead of the user's cache.
class WebTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check()) << "these tests need a display (run them under xvfb-run)";
    directory_ = std::make_unique<kvn::test::TemporaryDirectory>();
    kvn::WebKitContentFilter::setStoragePath(directory_->path() / "ContentRuleLists");
  }
  void TearDown() override { directory_.reset(); }

 private:
  std::unique_ptr<kvn::test::TemporaryDirectory> directory_;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new WebTestEnvironment);

}  // namespace
