/*
 * Passes the request on to the shared widget helper that makes decorative symbols.
 */
#include "KavennaApp/MainWindow/MainWindowSymbols.hpp"

#include "KavennaApp/Widgets/SymbolAndTitle.hpp"

namespace kvn::MainWindowSymbols {

Gtk::Image& decorative(const char* iconName, int pixelSize) {
  return makeDecorativeSymbol(iconName, pixelSize);
}

}  // namespace kvn::MainWindowSymbols
