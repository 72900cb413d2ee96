/*
 * Holds two texts side by side, the draft in the entry and the search text in the view model, and
 * moves text between them. Submitting and clearing write to both at once. A change announced by
 * the view model is just noted by the property handler and carried out in refresh(), which the
 * handler schedules. These paths and typing all end in updateButtons(), which works out the
 * buttons from the two texts, so no button state is stored that could go stale.
 */
#include "KavennaApp/MainWindow/LibrarySearchBar.hpp"

#include <utility>

#include <gtk/gtk.h>
#include <gtkmm/eventcontrollerkey.h>

#include "KVNCore/Text/UnicodeWhitespace.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/MainWindow/MainWindowStyle.hpp"
#include "KavennaApp/MainWindow/MainWindowSymbols.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KavennaApp/Widgets/ReadableDisabledProminentButton.hpp"

namespace kvn {

namespace {

constexpr int spacing = 8;
constexpr int horizontalPadding = 12;
constexpr int bottomPadding = 8;

// Returns a view into the caller's text, so the result must not outlive that text; submitSearch()
// copies it into a string for this reason.
std::string_view trimmed(std::string_view text) {
  return UnicodeWhitespace::trimmingWhitespaceAndNewlines(text);
}

}  // namespace

LibrarySearchBar::LibrarySearchBar(LibraryViewModel& viewModel,
                                   std::function<void()> onSearchSubmitted)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, spacing),
      viewModel_(viewModel),
      onSearchSubmitted_(std::move(onSearchSubmitted)),
      search_(KVNLocalization::text("検索")),
      refresh_([this] { refresh(); }) {
  add_css_class(MainWindowStyle::toolbarClass);

  symbol_.set_from_icon_name(MainWindowSymbols::search);
  symbol_.add_css_class(AppTheme::secondaryTextClass);
  symbol_.set_margin_start(horizontalPadding);
  symbol_.set_margin_bottom(bottomPadding);
  // The icon is decoration, so screen readers skip it. The -1 ends the variadic argument list.
  gtk_accessible_update_state(GTK_ACCESSIBLE(symbol_.gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE,
                              -1);
  append(symbol_);

  field_.set_hexpand(true);
  field_.set_margin_bottom(bottomPadding);
  field_.set_input_hints(Gtk::InputHints::NO_SPELLCHECK);
  // Filled in before the changed handler is connected, so the initial text does not run
  // updateButtons() on a half-built bar.
  field_.set_text(viewModel_.searchText());
  field_.signal_activate().connect([this] { submitSearch(); });
  field_.signal_changed().connect([this] { updateButtons(); });
  append(field_);

  clear_.set_icon_name(MainWindowSymbols::clearSearch);
  clear_.add_css_class(AppTheme::secondaryTextClass);
  clear_.set_has_frame(false);
  clear_.set_focus_on_click(false);
  clear_.set_margin_bottom(bottomPadding);
  clear_.set_tooltip_text(KVNLocalization::text("検索をクリア"));
  // The button shows an icon without text, so assistive technology needs this label to name it.
  gtk_accessible_update_property(GTK_ACCESSIBLE(clear_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 KVNLocalization::text("検索をクリア").c_str(), -1);
  clear_.signal_clicked().connect([this] { clearSearch(); });
  append(clear_);

  ReadableDisabledProminentButton::apply(search_);
  search_.set_focus_on_click(false);
  search_.set_margin_end(horizontalPadding);
  search_.set_margin_bottom(bottomPadding);
  search_.signal_clicked().connect([this] { submitSearch(); });
  append(search_);

  // Escape anywhere inside the bar clears the search. The plain field leaves Escape alone, so
  // the key reaches the bar after the field.
  auto keys = Gtk::EventControllerKey::create();
  // The closing false connects this handler ahead of the signal's default handler, so that
  // returning true can stop the key.
  keys->signal_key_pressed().connect(
      [this](guint keyval, guint, Gdk::ModifierType) {
        if (keyval != GDK_KEY_Escape) return false;
        clearSearch();
        return true;
      },
      false);
  add_controller(keys);

  propertyChanged_ = viewModel_.signalPropertyChanged().connect(
      [this](LibraryViewModel::Property property) {
        using Property = LibraryViewModel::Property;
        // The flag separates a new search text from a switch of the site view, which needs a new
        // placeholder but must not overwrite the draft.
        if (property == Property::searchText) {
          searchTextChanged_ = true;
          refresh_.schedule();
        } else if (property == Property::isViewingSites) {
          refresh_.schedule();
        }
      });
  refresh();
}

// The handler captures a bare this, so it has to be disconnected by hand before the bar goes.
LibrarySearchBar::~LibrarySearchBar() { propertyChanged_.disconnect(); }

std::string LibrarySearchBar::draftText() const { return field_.get_text(); }

// Both sides are trimmed, so a draft of " cats " against an applied "cats" is not pending.
bool LibrarySearchBar::hasPendingQuery() const {
  return trimmed(draftText()) != trimmed(viewModel_.searchText());
}

void LibrarySearchBar::submitSearch() {
  const std::string query(trimmed(draftText()));
  // The field is rewritten just when trimming took something off, so an already trimmed text keeps
  // its cursor position.
  if (draftText() != query) field_.set_text(query);
  // Assigned also when equal: the view model decides what an unchanged text means.
  viewModel_.setSearchText(query);
  // Needed even after set_text has run the changed handler: at that point the view model still
  // held the old search text.
  updateButtons();
  if (onSearchSubmitted_) onSearchSubmitted_();
}

void LibrarySearchBar::clearSearch() {
  field_.set_text("");
  viewModel_.setSearchText("");
  updateButtons();
}

void LibrarySearchBar::focusField() { field_.grab_focus(); }

bool LibrarySearchBar::fieldHasFocus() const {
  // The entry's text widget, not the entry itself, holds the focus.
  GtkWidget* entry = GTK_WIDGET(const_cast<GtkEntry*>(field_.gobj()));
  // A widget outside a window has no root, and the answer is then false.
  GtkRoot* root = gtk_widget_get_root(entry);
  GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
  return focus && (focus == entry || gtk_widget_is_ancestor(focus, entry));
}

void LibrarySearchBar::refresh() {
  field_.set_placeholder_text(KVNLocalization::text(viewModel_.isViewingSites()
                                                        ? "検索（サイト / 代表ページ / URL）"
                                                        : "検索（タイトル / URL / 説明 / 本文）"));
  // The exchange uses up the flag even when the texts agree, so a later refresh for another reason
  // leaves new typing alone.
  if (std::exchange(searchTextChanged_, false) && viewModel_.searchText() != draftText()) {
    // A search applied or cleared elsewhere replaces what was being typed.
    field_.set_text(viewModel_.searchText());
  }
  updateButtons();
}

void LibrarySearchBar::updateButtons() {
  // Looks at the untrimmed draft and the applied text: after "cats" is applied and deleted from
  // the field, the button stays, since the search is still in force.
  clear_.set_visible(!draftText().empty() || !viewModel_.searchText().empty());
  search_.set_sensitive(hasPendingQuery());
}

}  // namespace kvn
