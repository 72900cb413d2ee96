#pragma once

#include <functional>
#include <memory>

#include <gtkmm/messagedialog.h>

namespace kvn {

// The question asked before the application quits, or its library window closes, while a note
// typed into the item detail is not saved: as the desktop's editors ask, with "保存しない",
// "キャンセル" and "保存" (the default). Closing the question another way cancels.
namespace UnsavedNoteQuestion {

enum class Ending { quit, close };
enum class Answer { save, discard, cancel };

// Shows the question as a modal dialog over `parent` (when given); `answered` runs once. The
// caller keeps the dialog until it is answered. Main thread only.
std::unique_ptr<Gtk::MessageDialog> present(Gtk::Window* parent, Ending ending,
                                            std::function<void(Answer)> answered);

}  // namespace UnsavedNoteQuestion

}  // namespace kvn
