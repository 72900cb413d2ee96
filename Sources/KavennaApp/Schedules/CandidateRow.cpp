#include "KavennaApp/Schedules/CandidateRow.hpp"

#include <string>
#include <utility>

#include <gtkmm/box.h>

#include "KavennaApp/Schedules/SchedulesStyle.hpp"
#include "KavennaApp/Widgets/QueriedTooltip.hpp"

namespace kvn {

CandidateRow::CandidateRow(Toggled onToggled) : onToggled_(std::move(onToggled)) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  url_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
  url_.set_single_line_mode(true);
  url_.set_xalign(0);
  url_.set_hexpand(true);
  url_.add_css_class(SchedulesStyle::calloutClass);
  reason_.set_single_line_mode(true);
  reason_.add_css_class(SchedulesStyle::captionClass);
  reason_.add_css_class(SchedulesStyle::orangeClass);
  reason_.set_visible(false);
  box->append(url_);
  box->append(reason_);
  box->set_margin_end(6);
  set_child(*box);
  signal_toggled().connect([this] {
    if (entry_ && entry_->isSelected() != get_active()) onToggled_(*entry_, get_active());
  });
}

CandidateRow::~CandidateRow() { following_.disconnect(); }

void CandidateRow::bind(const Glib::RefPtr<CandidateEntry>& entry) {
  unbind();
  if (!entry) return;
  // The choice is shown before the entry is taken, so the toggle this causes changes nothing.
  set_active(entry->isSelected());
  entry_ = entry;
  following_ = entry->signalSelectedChanged().connect(
      [this] { set_active(entry_->isSelected()); });
  url_.set_text(entry->url());
  const std::optional<std::string>& why = entry->reason();
  reason_.set_text(why.value_or(std::string()));
  reason_.set_visible(why.has_value());
  // Handed over only when asked: a tooltip set at each binding asked the display server where
  // the pointer is, once for every row a scroll through thousands of pages bound.
  setQueriedTooltip(*this, why ? entry->url() + "\n" + *why : entry->url());
}

void CandidateRow::unbind() {
  following_.disconnect();
  entry_.reset();
}

}  // namespace kvn
