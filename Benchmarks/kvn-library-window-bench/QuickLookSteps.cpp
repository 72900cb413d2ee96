#include "QuickLookSteps.hpp"

#include <cstdint>

#include "KavennaApp/Viewer/PopOutContentView.hpp"
#include "KavennaApp/Viewer/PopOutImageWindow.hpp"
#include "KavennaApp/Viewer/PopOutWindowController.hpp"

namespace kvn::bench {

namespace {

// The quick look is scrolled this many steps of most of a screen.
constexpr int kQuickLookScrollSteps = 5;

}  // namespace

void QuickLookSteps::run(const std::string& id) {
  PopOutWindowController& viewer = session_.app().popOutViewer();
  const auto shows = [this, &viewer](std::int64_t position) {
    return session_.paintedAfter([this, &viewer, position] {
      PopOutImageWindow* shown = viewer.imageWindow();
      if (shown) session_.watch(*shown);
      return shown && shown->get_mapped() && !viewer.isLoading() && !viewer.entries().empty() &&
             viewer.selectedIndex() == position;
    });
  };
  // Space goes to the grid's selection, not to a field of the detail pane.
  session_.window().unset_focus();
  session_.setReportsMemory(true);
  const auto sources = static_cast<std::int64_t>(
      session_.viewModel().previewSources(*session_.app().loadedItem(id)).size());
  session_.step(
      "quicklook_open", [this] { session_.key("space"); }, shows(sources - 1));
  if (!viewer.imageWindow()) {
    session_.setReportsMemory(false);
    return session_.failed("the quick look did not open");
  }
  session_.scroll(
      "quicklook_scroll", viewer.imageWindow()->contentView().scroller(), [] { return true; },
      kQuickLookScrollSteps);
  const auto press = [this, &viewer](const std::string& keys) {
    if (viewer.imageWindow()) session_.key(*viewer.imageWindow(), keys);
  };
  // Smaller widths come first: Left goes from the PC width to the tablet and the smartphone,
  // Right beyond the PC width to all of them side by side.
  session_.step(
      "quicklook_width_tablet", [press] { press("Left"); }, shows(sources - 2));
  session_.step(
      "quicklook_width_sp", [press] { press("Left"); }, shows(sources - 3));
  session_.step(
      "quicklook_widths_quick", [press] { press("Right Right Right Left Right"); }, shows(sources));
  session_.step(
      "quicklook_width_pc", [press] { press("Left"); }, shows(sources - 1));
  session_.step(
      "quicklook_close", [press] { press("Escape"); },
      [&viewer] { return viewer.imageWindow() == nullptr; });
  session_.setReportsMemory(false);
}

}  // namespace kvn::bench
