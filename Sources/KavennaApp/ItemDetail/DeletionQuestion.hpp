#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <gtkmm/messagedialog.h>

#include "KavennaApp/ItemDetail/PendingDeleteGeneration.hpp"

namespace kvn {

// The questions of the item detail pane before it deletes: one generation, the whole item, or
// one scroll video of a generation. All default to cancelling, so Return never deletes.
struct DeletionQuestion {
  // Already looked up in the display language.
  std::string title;
  std::string message;
  // A second paragraph under the message: which generation it is and where its files go.
  std::string details;
  std::string confirmLabel;
  // Drawn as a warning rather than as a question.
  bool warns = false;

  // The longest item title the item question quotes whole, in user-perceived characters; a
  // longer one is cut and ends in "…".
  static constexpr std::size_t quotedTitleMaximumCharacters = 60;

  static DeletionQuestion forGeneration(const PendingDeleteGeneration& pending);
  // `generationCount` counts every stored generation, whatever its status.
  static DeletionQuestion forItem(const std::string& itemTitle, std::int64_t generationCount);
  // `widthLabel` names the video by its width ("PC（1280px）"); `capturedAt` is its
  // generation's.
  static DeletionQuestion forVideo(const std::string& widthLabel, Date capturedAt);

  // The dialog's secondary text: the message, then the details as a paragraph of their own.
  std::string secondaryText() const;

  // Shows the question as a modal dialog over `parent` (when given): "キャンセル" is the default
  // button, the confirming one is styled as destructive. `answered` runs once with true for the
  // confirming button and false for any other way the dialog ends. The caller keeps the dialog
  // until it is answered. Main thread only.
  std::unique_ptr<Gtk::MessageDialog> present(Gtk::Window* parent,
                                              std::function<void(bool)> answered) const;

  // Hides a question and lets go of it on a later turn of the main loop, as its response
  // handlers may still be running. `dialog` is empty afterwards.
  static void close(std::unique_ptr<Gtk::MessageDialog>& dialog);
};

}  // namespace kvn
