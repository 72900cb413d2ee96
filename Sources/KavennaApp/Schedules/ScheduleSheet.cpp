/*
 * Presents a modal sheet with the picker row, a line showing the resulting cron rule, and buttons
 * to close or apply. The editor's change signal drives showRule, so the line follows the pickers.
 * apply locks the pickers and its button, hands the rule to the caller's command with a completion
 * callback, and closes the sheet when that callback runs.
 */
#include "KavennaApp/Schedules/ScheduleSheet.hpp"

#include <utility>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Schedules/SchedulesStyle.hpp"
#include "KavennaApp/Widgets/WrappingLabel.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"

namespace kvn {

namespace {

constexpr int margin = 16;
constexpr int spacing = 12;

}  // namespace

ScheduleSheet::ScheduleSheet(Gtk::Window* parent, const std::string& description,
                             const std::string& applyTitle, Apply applyCommand,
                             std::function<void()> onDismiss)
    : ModalSheet(parent, std::move(onDismiss)),
      applyCommand_(std::move(applyCommand)),
      column_(Gtk::Orientation::VERTICAL, spacing),
      description_(description),
      editor_(SchedulePresetEditor::sheetWidths),
      buttons_(Gtk::Orientation::HORIZONTAL, 6),
      close_(KVNLocalization::text("閉じる")),
      apply_(applyTitle) {
  SchedulesStyle::install();
  set_default_size(sheetWidth, -1);
  column_.set_margin(margin);
  // Both margins are taken off, 2 * 16 = 32 pixels, so the column with its margins asks for
  // exactly sheetWidth.
  column_.set_size_request(sheetWidth - 2 * margin, -1);

  title_.add_css_class(SchedulesStyle::headlineClass);
  description_.add_css_class(SchedulesStyle::captionClass);
  description_.add_css_class(AppTheme::secondaryTextClass);
  ruleLine_.add_css_class(SchedulesStyle::captionClass);
  ruleLine_.add_css_class(AppTheme::tertiaryTextClass);
  for (Gtk::Label* label : {&title_, &description_, &ruleLine_}) wrapWithinWidth(*label);
  editor_.set_halign(Gtk::Align::START);
  editor_.signalChanged().connect([this] { showRule(); });

  // An empty expanding box takes up the spare width and pushes the spinner and buttons to the end
  // of the row.
  auto* space = Gtk::make_managed<Gtk::Box>();
  space->set_hexpand(true);
  buttons_.append(*space);
  spinner_.set_visible(false);
  buttons_.append(spinner_);
  buttons_.append(close_);
  buttons_.append(apply_);
  apply_.add_css_class("suggested-action");
  close_.signal_clicked().connect([this] { close(); });
  apply_.signal_clicked().connect([this] { apply(); });

  for (Gtk::Widget* row : std::initializer_list<Gtk::Widget*>{&title_, &description_, &editor_,
                                                              &ruleLine_, &buttons_}) {
    column_.append(*row);
  }
  set_child(column_);
  set_default_widget(apply_);
  showRule();
}

// A completion callback may outlive the sheet; it tests its own copy of alive_ before touching any
// member.
ScheduleSheet::~ScheduleSheet() { *alive_ = false; }

void ScheduleSheet::setTitleText(const std::string& title) {
  title_.set_text(title);
  set_title(title);
}

void ScheduleSheet::showRule() {
  // The framework's own "cron: %@": the same in every display language.
  ruleLine_.set_text("cron: " + rule());
}

void ScheduleSheet::apply() {
  // A second activation while the command is still running is ignored.
  if (applying_ || !applyCommand_) return;
  applying_ = true;
  apply_.set_sensitive(false);
  editor_.set_sensitive(false);
  spinner_.set_visible(true);
  spinner_.start();
  // The callback touches widgets, so the command must call it on the main thread. Until then the
  // pickers stay locked, while the close button still works.
  applyCommand_(rule(), [this, alive = alive_] {
    if (!*alive) return;
    applying_ = false;
    spinner_.stop();
    spinner_.set_visible(false);
    close();
  });
}

}  // namespace kvn
