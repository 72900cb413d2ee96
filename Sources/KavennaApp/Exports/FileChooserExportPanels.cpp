/*
 * Shows one native file chooser at a time and turns its response into a path or none for the
 * caller's answer. Both choose methods build a panel and hand it to present, which closes the
 * panel before it, keeps the new one in panel_ and connects the response. panel_ also tells
 * whether a response still counts: one from a panel no longer held there is ignored.
 */
#include "KavennaApp/Exports/FileChooserExportPanels.hpp"

#include <utility>

#include <gtkmm/dialog.h>
#include <giomm/file.h>
#include <gtkmm/filefilter.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Widgets/ReleaseLater.hpp"

namespace kvn {

namespace {

// Without a folder of its own, a panel opens in the process's working folder.
void startIn(Gtk::FileChooserNative& panel, const std::filesystem::path& folder) {
  if (folder.empty()) return;
  try {
    panel.set_current_folder(Gio::File::create_for_path(folder.string()));
  } catch (const Glib::Error&) {
    // A folder that went meanwhile leaves the panel its own choice.
  }
}

}  // namespace

FileChooserExportPanels::FileChooserExportPanels(std::function<Gtk::Window*()> parent)
    : parent_(std::move(parent)) {}

FileChooserExportPanels::~FileChooserExportPanels() { close(); }

void FileChooserExportPanels::chooseSaveFile(const SaveRequest& request, Answer answer) {
  auto panel = Gtk::FileChooserNative::create(request.message, Gtk::FileChooser::Action::SAVE,
                                              KVNLocalization::text("保存"),
                                              KVNLocalization::text("キャンセル"));
  panel->set_create_folders(true);
  startIn(*panel, request.startFolder);
  panel->set_current_name(request.proposedName);
  auto filter = Gtk::FileFilter::create();
  filter->set_name(request.filterName);
  filter->add_mime_type(request.mimeType);
  panel->add_filter(filter);
  panel->set_filter(filter);
  present(std::move(panel), std::move(answer));
}

void FileChooserExportPanels::chooseFolder(const FolderRequest& request, Answer answer) {
  auto panel = Gtk::FileChooserNative::create(request.message,
                                              Gtk::FileChooser::Action::SELECT_FOLDER,
                                              request.acceptLabel,
                                              KVNLocalization::text("キャンセル"));
  panel->set_create_folders(true);
  startIn(*panel, request.startFolder);
  present(std::move(panel), std::move(answer));
}

void FileChooserExportPanels::close() {
  if (!panel_) return;
  panel_->hide();
  // Once panel_ is null, a late response from this panel fails the check in present, so its answer
  // is not called.
  panel_.reset();
}

void FileChooserExportPanels::present(Glib::RefPtr<Gtk::FileChooserNative> panel, Answer answer) {
  close();
  panel_ = std::move(panel);
  // Without a parent function, or when it gives null, the panel is shown with no window to belong
  // to.
  if (Gtk::Window* parent = parent_ ? parent_() : nullptr) panel_->set_transient_for(*parent);
  panel_->set_modal(true);
  // The handler gets a plain pointer, used only for comparison. A counted reference kept in the
  // panel's own signal would hold the panel alive for good.
  Gtk::FileChooserNative* shown = panel_.get();
  panel_->signal_response().connect([this, shown, answer = std::move(answer)](int response) {
    if (panel_.get() != shown) return;
    std::optional<std::filesystem::path> chosen;
    if (response == static_cast<int>(Gtk::ResponseType::ACCEPT)) {
      if (const Glib::RefPtr<Gio::File> file = panel_->get_file()) {
        // A file without a local path gives an empty string here, so the answer receives none,
        // just as after a cancel.
        const std::string path = file->get_path();
        if (!path.empty()) chosen = std::filesystem::path(path);
      }
    }
    panel_->hide();
    // The panel is answering right now; it goes on the next turn of the main loop.
    releaseLater(panel_);
    answer(chosen);
  });
  panel_->show();
}

}  // namespace kvn
