#include <gtest/gtest.h>

#include <functional>

#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Shell/KavennaApp.hpp"
#include "KavennaApp/Shell/MainWindow.hpp"
#include "KavennaApp/Shell/ReadOnlyAlertPresenter.hpp"
#include "KavennaApp/Widgets/ActiveWindow.hpp"
#include "KavennaApp/Widgets/MonitorWorkarea.hpp"
#include "Support/ApplicationRun.hpp"
#include "Support/MainLoop.hpp"
#include "Support/ViewModelLibrary.hpp"

namespace kvn {
namespace {

// The library window and everything in it go when the application does, whatever asked for the
// application's active window while it was shown. A window kept alive by a reference nobody
// gives back would go on reacting to a view model that is gone.
TEST(KavennaAppWindowLifetime, TheLibraryWindowGoesWithTheApplicationWhateverAskedForTheActiveWindow) {
  struct Case {
    const char* name;
    std::function<void(KavennaApp&)> askForTheActiveWindow;
  };
  const Case cases[] = {
      {"a window about to open looks for its monitor",
       [](KavennaApp&) { EXPECT_TRUE(MonitorWorkarea::forNewWindow().has_value()); }},
      {"the read-only alert looks for its parent",
       [](KavennaApp& app) {
         app.viewModel().enterReadOnlyMode("copied elsewhere");
         app.activate_action("confirm-capture");
         EXPECT_NE(app.readOnlyAlertPresenter().alert(), nullptr);
       }},
      {"asked directly", [](KavennaApp& app) {
         EXPECT_EQ(activeApplicationWindow(), app.mainWindow());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ViewModelLibrary library;
    GObject* window = nullptr;
    test::runApplicationOnLibrary(library.libraryURL(), [&](KavennaApp& app) {
      ASSERT_TRUE(test::waitUntil([&] { return app.viewModel().hasLoaded(); }));
      MainWindow& shown = app.showMainWindow();
      window = G_OBJECT(shown.gobj());
      g_object_add_weak_pointer(window, reinterpret_cast<gpointer*>(&window));
      c.askForTheActiveWindow(app);
    });
    EXPECT_EQ(window, nullptr) << "the library window outlived the application";
    if (window) g_object_remove_weak_pointer(window, reinterpret_cast<gpointer*>(&window));
  }
}

}  // namespace
}  // namespace kvn
