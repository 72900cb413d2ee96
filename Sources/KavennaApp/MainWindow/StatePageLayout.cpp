/*
 * Gives full-page messages a common look: frame() sets up the page box and its symbol, and the
 * other functions style the button and texts the caller adds.
 */
#include "KavennaApp/MainWindow/StatePageLayout.hpp"

#include "KavennaApp/MainWindow/MainWindowStyle.hpp"
#include "KavennaApp/MainWindow/MainWindowSymbols.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"

namespace kvn::StatePageLayout {

namespace {

constexpr int topPadding = 100;
constexpr int sidePadding = 24;

}  // namespace

// Appends the symbol at once, so call it before adding other children if the symbol is to be on
// top, and once for each page.
void frame(Gtk::Box& page, const char* iconName) {
  MainWindowStyle::install();
  page.set_hexpand(true);
  page.set_valign(Gtk::Align::START);
  page.set_margin_top(topPadding);
  page.set_margin_start(sidePadding);
  page.set_margin_end(sidePadding);
  page.set_margin_bottom(sidePadding);
  Gtk::Image& symbol = MainWindowSymbols::decorative(iconName, symbolSize);
  symbol.add_css_class(AppTheme::tertiaryTextClass);
  page.append(symbol);
}

void setSymbolAndTitle(Gtk::Button& button, const char* iconName, const std::string& title) {
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  content->append(MainWindowSymbols::decorative(iconName));
  content->append(*Gtk::make_managed<Gtk::Label>(title));
  content->set_halign(Gtk::Align::CENTER);
  button.set_child(*content);
}

void styleCentredText(Gtk::Label& label, int widthCharacters) {
  label.set_wrap(true);
  // Breaks between words where possible and inside a word only when it does not fit, so a long URL
  // cannot widen the page.
  label.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  label.set_justify(Gtk::Justification::CENTER);
  label.set_max_width_chars(widthCharacters);
}

}  // namespace kvn::StatePageLayout
