#pragma once

#include <functional>

#include <glibmm/refptr.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/window.h>

#include "KavennaApp/Exports/ExportPanels.hpp"

namespace kvn {

// The export panels as the desktop shows them: Gtk::FileChooserNative, which goes through the
// file chooser portal where there is one and is otherwise the toolkit's own modal dialog over
// the main window. One panel at a time: asking again while one is open closes the open one
// without an answer. Main thread only.
class FileChooserExportPanels : public ExportPanels {
 public:
  // `parent` gives the window the panels belong to (may give null).
  explicit FileChooserExportPanels(std::function<Gtk::Window*()> parent);
  ~FileChooserExportPanels() override;

  void chooseSaveFile(const SaveRequest& request, Answer answer) override;
  void chooseFolder(const FolderRequest& request, Answer answer) override;

  // Closes an open panel without an answer.
  void close();

  // The panel while it is open; null otherwise. For tests.
  Gtk::FileChooserNative* shownPanel() const { return panel_.get(); }

 private:
  void present(Glib::RefPtr<Gtk::FileChooserNative> panel, Answer answer);

  std::function<Gtk::Window*()> parent_;
  Glib::RefPtr<Gtk::FileChooserNative> panel_;
};

}  // namespace kvn
