#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include "KVNPlatform/Base/Date.hpp"
#include "KVNPlatform/Tasks/Cancellation.hpp"
#include "KavennaApp/ItemDetail/ItemDetailSection.hpp"
#include "KavennaApp/ItemDetail/ItemDetailServices.hpp"
#include "KavennaApp/ItemDetail/LabeledInfoRow.hpp"

namespace kvn {

// The block "基本情報" of the detail pane: the page's description, its extracted body text with
// an opener for the whole text, the capture time, the image size, a note when the latest
// capture barely changed, and the size of the item's folder with a button that shows the folder
// in the file manager. The folder is measured on a worker thread (on the library's file system,
// following no link) when the pane shows an item and again after each new capture of it; the body
// text's characters are counted on a worker too, as a page text may be megabytes long. Main
// thread only.
class BasicInformationSection : public ItemDetailSection {
 public:
  explicit BasicInformationSection(const ItemDetailServices& services);
  ~BasicInformationSection() override;

  void update(const ItemDetailContext& context) override;

  // The note of the change row for a generation that barely changed: "前回からほぼ変化なし",
  // with the changed share in brackets when it is known.
  static std::string changeNote(const CaptureGeneration& generation);

  // For tests: the rows (hidden when their condition fails) and their values.
  LabeledInfoRow& descriptionRow() { return *descriptionRow_; }
  LabeledInfoRow& bodyTextRow() { return *bodyTextRow_; }
  LabeledInfoRow& capturedAtRow() { return *capturedAtRow_; }
  LabeledInfoRow& sizeRow() { return *sizeRow_; }
  LabeledInfoRow& changeRow() { return *changeRow_; }
  LabeledInfoRow& storageRow() { return *storageRow_; }
  Gtk::Label& descriptionValue() { return description_; }
  Gtk::Label& bodyTextValue() { return bodyText_; }
  Gtk::Button& bodyTextButton() { return bodyTextButton_; }
  Gtk::Label& capturedAtValue() { return capturedAt_; }
  Gtk::Label& sizeValue() { return size_; }
  Gtk::Label& changeValue() { return change_; }
  Gtk::Label& storageValue() { return storage_; }
  Gtk::Button& revealButton() { return revealButton_; }
  const std::optional<std::string>& itemSizeText() const { return itemSizeText_; }

 private:
  void showBodyText(const ItemDetailContext& context);
  void showBodyTextLine();
  void measureFolder(const ItemDetailContext& context);
  void showStorage();

  ItemDetailServices services_;
  Gtk::Label heading_;
  Gtk::Label description_;
  Gtk::Box bodyTextBox_;
  Gtk::Label bodyText_;
  Gtk::Button bodyTextButton_;
  Gtk::Label capturedAt_;
  Gtk::Label size_;
  Gtk::Label change_;
  Gtk::Box storageBox_;
  Gtk::Label storage_;
  Gtk::Button revealButton_;
  std::unique_ptr<LabeledInfoRow> descriptionRow_;
  std::unique_ptr<LabeledInfoRow> bodyTextRow_;
  std::unique_ptr<LabeledInfoRow> capturedAtRow_;
  std::unique_ptr<LabeledInfoRow> sizeRow_;
  std::unique_ptr<LabeledInfoRow> changeRow_;
  std::unique_ptr<LabeledInfoRow> storageRow_;

  std::string title_;
  // The body text the opener shows, and the text whose characters were last counted, on a
  // worker: none until the worker answers, and a count in flight for an older text is dropped.
  std::optional<std::string> openedBodyText_;
  std::shared_ptr<const std::string> countedText_;
  std::optional<std::int64_t> countedCharacters_;
  std::shared_ptr<CancellationState> counting_;
  std::string extractor_;
  std::string scope_;
  // The folder measured, and what starts a new measurement: the item, its capture time and
  // its number of generations.
  std::optional<std::filesystem::path> folder_;
  std::string measuredKey_;
  std::string measuredItemID_;
  std::int64_t generationCount_ = 0;
  std::optional<std::string> itemSizeText_;
  // Replaced with every measurement; a late result of an earlier one is dropped.
  std::shared_ptr<int> measurement_;
};

}  // namespace kvn
