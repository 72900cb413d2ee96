#include "KavennaApp/MainWindow/SidebarRow.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>

#include "KavennaApp/MainWindow/MainWindowStyle.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"

namespace kvn {

namespace {

constexpr int spacing = 6;
// The least room between a long title and its count.
constexpr int minimumGap = 4;

}  // namespace

SidebarRow::SidebarRow(const std::string& title, const char* iconName)
    : title_(title), content_(Gtk::Orientation::HORIZONTAL, spacing), label_(title) {
  add_css_class(MainWindowStyle::sidebarRowClass);
  set_focus_on_click(false);
  set_hexpand(true);

  symbol_.set_from_icon_name(iconName);
  gtk_accessible_update_state(GTK_ACCESSIBLE(symbol_.gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE,
                              -1);
  content_.append(symbol_);

  label_.add_css_class(MainWindowStyle::calloutClass);
  label_.set_xalign(0);
  label_.set_hexpand(true);
  // A folder's name longer than the column wraps onto a second line rather than losing its end;
  // a word longer than the whole column breaks between characters.
  label_.set_wrap(true);
  label_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  label_.set_natural_wrap_mode(Gtk::NaturalWrapMode::WORD);
  label_.set_margin_end(minimumGap);
  content_.append(label_);

  count_.add_css_class(MainWindowStyle::sidebarCountClass);
  count_.set_text("0");
  content_.append(count_);
  set_child(content_);
}

void SidebarRow::Title::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum,
                                      int& natural, int& minimumBaseline,
                                      int& naturalBaseline) const {
  Gtk::Label::measure_vfunc(orientation, orientation == Gtk::Orientation::HORIZONTAL ? -1 : forSize,
                            minimum, natural, minimumBaseline, naturalBaseline);
}

void SidebarRow::setTitle(const std::string& title) {
  if (title == title_) return;
  title_ = title;
  label_.set_text(title);
}

void SidebarRow::setCount(std::int64_t count) {
  // A bare number, written without the locale's grouping, as the count column shows it.
  const std::string text = fmt::format("{}", count);
  if (count_.get_text().raw() != text) count_.set_text(text);
}

void SidebarRow::clearCount() {
  if (!count_.get_text().empty()) count_.set_text("");
}

void SidebarRow::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  if (selected) {
    add_css_class(AppTheme::selectionBackgroundClass);
  } else {
    remove_css_class(AppTheme::selectionBackgroundClass);
  }
}

void SidebarRow::setIconName(const char* iconName) {
  if (symbol_.get_icon_name() != iconName) symbol_.set_from_icon_name(iconName);
}

void SidebarRow::setSymbolAccented(bool accented) {
  if (accented) {
    symbol_.add_css_class(MainWindowStyle::accentSymbolClass);
  } else {
    symbol_.remove_css_class(MainWindowStyle::accentSymbolClass);
  }
}

}  // namespace kvn
