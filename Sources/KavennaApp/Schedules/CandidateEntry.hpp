#pragma once

#include <optional>
#include <string>

#include <glibmm/object.h>
#include <glibmm/refptr.h>
#include <sigc++/signal.h>

namespace kvn {

// One page offered by the registration sheet as the candidate list's model holds it: its URL,
// why it was offered unselected if it was, and whether it is selected now. The row bound to it
// follows its choice through `signalSelectedChanged`, so a change of the choice redraws only
// that row and never rebuilds the list. Main thread only.
class CandidateEntry : public Glib::Object {
 public:
  static Glib::RefPtr<CandidateEntry> create(std::string url, std::optional<std::string> reason,
                                             bool selected);

  const std::string& url() const { return url_; }
  const std::optional<std::string>& reason() const { return reason_; }
  bool isSelected() const { return selected_; }
  // Takes the choice; returns true and emits `signalSelectedChanged` when it differs.
  bool setSelected(bool selected);

  sigc::signal<void()>& signalSelectedChanged() { return selectedChanged_; }

 protected:
  CandidateEntry(std::string url, std::optional<std::string> reason, bool selected);

 private:
  std::string url_;
  std::optional<std::string> reason_;
  bool selected_;
  sigc::signal<void()> selectedChanged_;
};

}  // namespace kvn
