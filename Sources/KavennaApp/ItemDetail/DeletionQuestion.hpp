#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <gtkmm/messagedialog.h>

#include "KavennaApp/ItemDetail/PendingDeleteGeneration.hpp"

namespace kvn {

// The two questions of the item detail pane before it deletes: one generation, or the whole
// item. Both default to cancelling, so Return never deletes.
struct DeletionQuestion {
  // Already looked up in the display language.
  std::string title;
  std::string message;
  std::string confirmLabel;

  // The longest item title the item question quotes whole, in user-perceived characters; a
  // longer one is cut and ends in "…".
  static constexpr std::size_t quotedTitleMaximumCharacters = 60;

  static DeletionQuestion forGeneration(const PendingDeleteGeneration& pending);
  // `generationCount` counts every stored generation, whatever its status.
  static DeletionQuestion forItem(const std::string& itemTitle, std::int64_t generationCount);

  // Shows the question as a modal dialog over `parent` (when given): "キャンセル" is the default
  // button, the confirming one is styled as destructive. `answered` runs once with true for the
  // confirming button and false for any other way the dialog ends. The caller keeps the dialog
  // until it is answered. Main thread only.
  std::unique_ptr<Gtk::MessageDialog> present(Gtk::Window* parent,
                                              std::function<void(bool)> answered) const;
};

}  // namespace kvn
