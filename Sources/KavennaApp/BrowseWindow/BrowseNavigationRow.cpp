/*
 * Connects the address field and the navigation buttons to the browse model in both directions.
 * Typing writes the model's URL text, and the model's property signal runs refresh, which writes
 * it back to the field only if it differs. Loading starts from the model's text, not from the
 * field. The flag updatingAddress_ marks changes made by refresh, so they are not taken for
 * typing.
 */
#include "KavennaApp/BrowseWindow/BrowseNavigationRow.hpp"

#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include "KavennaApp/Browse/BrowseModel.hpp"
#include "KavennaApp/Browse/BrowseTypedURL.hpp"
#include "KVNCore/Text/UnicodeWhitespace.hpp"
#include "KavennaApp/Widgets/AccessibleLabel.hpp"
#include "KavennaApp/Widgets/QueriedTooltip.hpp"
#include "KavennaApp/Widgets/SymbolAndTitle.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn {

namespace {

constexpr int spacing = 8;

void makeIconButton(Gtk::Button& button, const char* iconName, const char* tooltip) {
  button.set_icon_name(iconName);
  button.set_tooltip_text(KVNLocalization::text(tooltip));
  setAccessibleLabel(button, KVNLocalization::text(tooltip));
}

}  // namespace

BrowseNavigationRow::BrowseNavigationRow(BrowseModel& model)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, spacing), model_(model) {
  set_margin_start(12);
  set_margin_end(12);
  set_margin_top(8);
  set_margin_bottom(8);

  makeIconButton(back_, "go-previous-symbolic", "戻る（3面）");
  makeIconButton(forward_, "go-next-symbolic", "進む（3面）");
  makeIconButton(reload_, "view-refresh-symbolic", "再読み込み（3面）");
  back_.signal_clicked().connect([this] { model_.goBack(); });
  forward_.signal_clicked().connect([this] { model_.goForward(); });
  reload_.signal_clicked().connect([this] { model_.reload(); });

  address_.set_hexpand(true);
  address_.set_placeholder_text("https://www.example.com/");
  address_.set_input_purpose(Gtk::InputPurpose::URL);
  address_.set_input_hints(Gtk::InputHints::NO_SPELLCHECK | Gtk::InputHints::NO_EMOJI);
  setAccessibleLabel(address_, KVNLocalization::text("URL"));
  address_.signal_changed().connect([this] {
    if (!updatingAddress_) model_.setURLText(address_.get_text());
  });
  address_.signal_activate().connect([this] {
    // The field stays editable during a capture, unlike the buttons, so Enter needs its own busy
    // check.
    if (!model_.state().isBusy) loadTypedText();
  });

  go_.set_label(KVNLocalization::text("移動"));
  go_.signal_clicked().connect([this] { loadTypedText(); });

  returnToStart_.set_child(makeSymbolAndTitle(
      "edit-undo-symbolic", *Gtk::make_managed<Gtk::Label>(KVNLocalization::text("元のURLに戻る"))));
  returnToStart_.signal_clicked().connect([this] {
    // This is a copy, so changing the model's state in the next steps cannot alter the URL being
    // loaded.
    const auto start = model_.state().captureStartURL;
    if (!start || model_.state().isBusy) return;
    model_.setURLText(*start);
    model_.load(*start);
  });

  append(back_);
  append(forward_);
  append(reload_);
  append(address_);
  append(spinner_);
  append(go_);
  append(returnToStart_);

  // A member function: the connection ends with the row.
  model_.signalPropertyChanged().connect(sigc::hide(sigc::mem_fun(*this, &BrowseNavigationRow::refresh)));
  refresh();
}

void BrowseNavigationRow::loadTypedText() {
  // Copied because setURLText below replaces the text in the state. The load comes first and gets
  // the text as typed, login included; only then is the field's text replaced.
  const std::string typed = model_.state().urlText;
  model_.load(typed);
  // A user name and password typed into the address are kept in memory for the login alone,
  // never in the field.
  if (BrowseTypedURL::credential(typed)) {
    if (const auto url = BrowseTypedURL::fromTypedText(typed)) model_.setURLText(*url);
  }
}

void BrowseNavigationRow::refresh() {
  const BrowseModelState& state = model_.state();
  const bool busy = state.isBusy;
  back_.set_sensitive(state.canGoBack && !busy);
  forward_.set_sensitive(state.canGoForward && !busy);
  reload_.set_sensitive(!busy);
  // Text of nothing but spaces or line breaks trims to empty and keeps the button disabled.
  go_.set_sensitive(!busy && !UnicodeWhitespace::trimmingWhitespaceAndNewlines(state.urlText).empty());
  // While the user types, the model already holds the same text and the field is left alone;
  // setting it on every refresh would disturb the cursor.
  if (address_.get_text().raw() != state.urlText) {
    // The set_text call emits the changed signal before it returns, so the flag has to be raised
    // around exactly this call.
    updatingAddress_ = true;
    address_.set_text(state.urlText);
    updatingAddress_ = false;
  }
  const bool working = state.isLoading || state.isSettlingAfterLoad || state.isScrollingToBottom;
  spinner_.set_visible(working);
  spinner_.set_spinning(working);
  // The same test decides whether a capture asks for confirmation, so the button shows whenever
  // that question would come up.
  returnToStart_.set_visible(model_.shouldConfirmDifferentCaptureURL());
  returnToStart_.set_sensitive(!busy);
  // Refreshed on every change of the model, scrolling included: the text is handed over only
  // when the tooltip is asked for.
  setQueriedTooltip(returnToStart_, state.captureStartURL.value_or(""));
}

}  // namespace kvn
