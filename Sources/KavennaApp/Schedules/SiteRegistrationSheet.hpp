#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/togglebutton.h>

#include "KVNCaptureKit/Fetch/GuardedConnectionPolicy.hpp"
#include "KVNPlatform/Tasks/Cancellation.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Schedules/CandidateList.hpp"
#include "KavennaApp/Schedules/ModalSheet.hpp"
#include "KavennaApp/Schedules/ResizableTextEditor.hpp"

namespace kvn {

// The sheet that puts many pages on the capture-waiting list at once. The user names a domain
// whose sitemaps the view model reads, or pastes a list of URLs; either gives the candidate
// pages with check boxes, and the selected ones are registered through the view model, which
// makes their items on its edit worker. Nothing is captured here. A page on a local or private
// host that a public site's sitemap lists is offered unselected, with the reason beside it.
//
// A sitemap search runs as a task on the main loop and is cancelled by a new search, by a
// change of the input mode and by closing the sheet; an answer that is no longer the newest
// request's is dropped, so a late sitemap never replaces a pasted list. A registration is never
// cancelled: closing the sheet leaves it running and the view model reports it in the main
// window. Main thread only.
class SiteRegistrationSheet : public ModalSheet {
 public:
  enum class InputMode { sitemap, paste };

  // The sheet's size.
  static constexpr int sheetWidth = 600;
  static constexpr int sheetHeight = 600;
  // The paste editor's bounds: the least, the greatest while no candidate is listed and while
  // some are, and the starting height.
  static constexpr int editorMinHeight = 90;
  static constexpr int editorMaxHeight = 260;
  static constexpr int editorMaxHeightWithCandidates = 150;
  static constexpr int editorStartHeight = 120;

  // The view model must outlive the sheet. `connectionPolicy` is the sitemap search's network
  // guard; tests admit their loopback server with it.
  SiteRegistrationSheet(Gtk::Window* parent, LibraryViewModel& viewModel,
                        std::function<void()> onDismiss, GuardedConnectionPolicy connectionPolicy = {});
  ~SiteRegistrationSheet() override;

  // The sheet's operations, as its controls run them.
  void setMode(InputMode mode);
  void fetch();
  void parsePasted();
  void setAll(bool selected);
  void registerSelected();

  InputMode mode() const { return mode_; }
  bool isLoading() const { return loading_; }
  bool isRegistering() const { return registering_; }
  bool isTruncated() const { return truncated_; }
  const std::optional<std::string>& notice() const { return notice_; }
  // Pages added and left out by the last registration that added any.
  struct RegistrationResult {
    std::int64_t registered = 0;
    std::int64_t skipped = 0;
  };
  const std::optional<RegistrationResult>& registrationResult() const { return result_; }

  // For tests and the screenshot tour.
  Gtk::ToggleButton& sitemapModeButton() { return sitemapMode_; }
  Gtk::ToggleButton& pasteModeButton() { return pasteMode_; }
  Gtk::Entry& domainField() { return domain_; }
  Gtk::Button& fetchButton() { return fetch_; }
  ResizableTextEditor& pasteEditor() { return editor_; }
  Gtk::Button& parseButton() { return parse_; }
  Gtk::Label& noticeLabel() { return noticeText_; }
  Gtk::Label& resultLabel() { return resultText_; }
  Gtk::Label& selectionCountLabel() { return selectionCount_; }
  Gtk::Label& truncationNote() { return truncationNote_; }
  CandidateList& candidates() { return candidates_; }
  Gtk::ScrolledWindow& page() { return page_; }
  Gtk::Button& closeButton() { return close_; }
  Gtk::Button& registerButton() { return register_; }
  Gtk::Button& showWaitingButton() { return showWaiting_; }

 private:
  void buildModeSections();
  void buildCandidateRows();
  void buildBottomRow();
  void cancelFetch();
  void clearOutcome();
  void setCandidates(const std::vector<std::string>& urls);
  void finishFetch(LibraryViewModel::SitemapDiscoveryResult result);
  void finishRegistration(const LibraryViewModel::BulkRegistrationResult& result);
  void refresh();

  LibraryViewModel& viewModel_;
  GuardedConnectionPolicy connectionPolicy_;
  InputMode mode_ = InputMode::sitemap;
  bool loading_ = false;
  bool registering_ = false;
  bool truncated_ = false;
  std::optional<std::string> notice_;
  std::optional<RegistrationResult> result_;
  // The running search and the number of the newest request; an answer to an older one is
  // dropped.
  std::shared_ptr<CancellationState> fetchTask_;
  std::uint64_t fetchRequest_ = 0;
  // Tells a search or registration that ends after the sheet went that nothing is left to show.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  Gtk::ScrolledWindow page_;
  Gtk::Box column_;
  Gtk::Label title_;
  Gtk::Box modeRow_;
  Gtk::ToggleButton sitemapMode_;
  Gtk::ToggleButton pasteMode_;
  Gtk::Box sitemapSection_;
  Gtk::Label sitemapHelp_;
  Gtk::Box domainRow_;
  Gtk::Entry domain_;
  Gtk::Button fetch_;
  Gtk::Spinner fetchSpinner_;
  Gtk::Box pasteSection_;
  Gtk::Label pasteHelp_;
  ResizableTextEditor editor_;
  Gtk::Box parseRow_;
  Gtk::Button parse_;
  Gtk::Box noticeRow_;
  Gtk::Label noticeText_;
  Gtk::Box resultRow_;
  Gtk::Label resultText_;
  Gtk::Box selectionRow_;
  Gtk::Label selectionCount_;
  Gtk::Button selectAll_;
  Gtk::Button selectNone_;
  Gtk::Label truncationNote_;
  CandidateList candidates_;
  Gtk::Box bottomRow_;
  Gtk::Spinner registerSpinner_;
  Gtk::Button close_;
  Gtk::Button register_;
  Gtk::Button showWaiting_;
};

}  // namespace kvn
