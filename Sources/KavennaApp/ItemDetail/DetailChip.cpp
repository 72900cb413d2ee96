/*
 * Fills a box supplied by the caller with a symbol and a caption; it only appends, so a second
 * call on the same box would add a second pair.
 */
#include "KavennaApp/ItemDetail/DetailChip.hpp"

#include <gtkmm/label.h>

#include "KavennaApp/ItemDetail/ItemDetailStyle.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KavennaApp/Widgets/SymbolAndTitle.hpp"

namespace kvn {

void fillDetailChip(Gtk::Box& chip, const char* iconName, const std::string& title) {
  chip.set_spacing(4);
  chip.add_css_class(AppTheme::warningTextClass);
  chip.add_css_class(ItemDetailStyle::captionClass);
  chip.append(makeSymbol(iconName));
  auto* label = Gtk::make_managed<Gtk::Label>(title);
  chip.append(*label);
}

}  // namespace kvn
