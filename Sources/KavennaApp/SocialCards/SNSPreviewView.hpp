#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include "KVNCore/Records/ItemMetadata.hpp"
#include "KVNCore/SocialCards/SNSLintWarning.hpp"
#include "KavennaApp/SocialCards/SNSCardSection.hpp"
#include "KavennaApp/SocialCards/SNSPreviewAnalysis.hpp"

namespace kvn {

// The content of the social-card preview window, read-only: a header with the item's title and
// URL and a close button; a notice when the item's metadata was never read; the link cards of
// X, Facebook, LINE, Slack and Discord; and the lint of the metadata ("リンター"). It reads
// nothing but the saved Open Graph image and fetches nothing: the image URL the page names is
// never loaded.
//
// The view keeps a copy of the item as it was given. The image is decoded and the lint run on a
// worker as the view is built (SNSPreviewAnalysis); until they arrive the image boxes are
// empty and the lint shows that it is reading. Main thread only.
class SNSPreviewView : public Gtk::Box {
 public:
  // `ogImageFile`: the item's saved Open Graph image, resolved inside its folder; none without
  // one. `onClose` closes the window.
  SNSPreviewView(ItemMetadata item, std::optional<std::filesystem::path> ogImageFile,
                 std::function<void()> onClose);
  ~SNSPreviewView() override;

  // For tests and screenshots.
  const ItemMetadata& item() const { return item_; }
  bool isAnalysing() const { return analysing_; }
  Gtk::ScrolledWindow& scroller() { return scroller_; }
  Gtk::Label& titleLabel() { return title_; }
  Gtk::Label& urlLabel() { return url_; }
  Gtk::Button& closeButton() { return close_; }
  // The notice of an item without metadata; hidden otherwise.
  Gtk::Widget& notice() { return notice_; }
  Gtk::Label& noticeLabel() { return noticeLabel_; }
  // The five service sections in the order shown.
  const std::vector<SNSCardSection*>& sections() const { return sections_; }
  // The lint's outcome once it has arrived: the findings shown, in order (none when the
  // metadata was never read), and the single line shown instead of findings (reading, never
  // read, nothing found); null while findings are shown.
  const std::optional<std::vector<SNSLintWarning>>& findings() const { return findings_; }
  const std::vector<Gtk::Label*>& findingLabels() const { return findingLabels_; }
  Gtk::Label* lintStatusLabel() const { return lintStatus_; }
  // The stored size of the image shown; none without one.
  std::optional<std::int64_t> imagePixelWidth() const { return pixelWidth_; }
  std::optional<std::int64_t> imagePixelHeight() const { return pixelHeight_; }

 private:
  void buildHeader();
  void buildNotice();
  void startAnalysis(std::optional<std::filesystem::path> ogImageFile);
  void showAnalysis(SNSPreviewAnalysis analysis);
  void clearLint();
  // One line with a symbol instead of findings.
  void showLintStatus(const char* iconName, const char* colourClass, const std::string& text);

  ItemMetadata item_;
  std::function<void()> onClose_;
  bool analysing_ = false;
  std::optional<std::int64_t> pixelWidth_;
  std::optional<std::int64_t> pixelHeight_;
  std::optional<std::vector<SNSLintWarning>> findings_;
  std::stop_source stop_;
  // Shared with the worker's reply: false once the view has gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  Gtk::ScrolledWindow scroller_;
  Gtk::Box content_;
  Gtk::Box header_;
  Gtk::Label title_;
  Gtk::Label url_;
  Gtk::Button close_;
  Gtk::Box notice_;
  Gtk::Label noticeLabel_;
  std::vector<SNSCardSection*> sections_;
  Gtk::Box lint_;
  Gtk::Box lintBody_;
  Gtk::Label* lintStatus_ = nullptr;
  std::vector<Gtk::Label*> findingLabels_;
};

}  // namespace kvn
