/*
 * Fills the item detail's rows of basic facts: description, body text, capture time, size, change
 * and storage. The constructor builds the rows once; update then sets their texts and hides those
 * with nothing to show. Two values arrive later: the character count from BodyTextCount and the
 * folder size from a detached thread. Each is kept in a member and drawn by its own show method,
 * so an update and a late result go through the same code. The members are touched on the main
 * loop only.
 */
#include "KavennaApp/ItemDetail/BasicInformationSection.hpp"

#include <thread>

#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNCore/Records/CaptureScale.hpp"
#include "KVNCore/Records/LibraryPathPolicy.hpp"
#include "KVNCore/Storage/LibraryUsage.hpp"
#include "KVNCore/Text/DisplayText.hpp"
#include "KVNLocalization/Formats/UserFacingDateFormat.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/Tasks/Task.hpp"
#include "KavennaApp/BodyText/BodyTextCount.hpp"
#include "KavennaApp/ItemDetail/ItemDetailStyle.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Thumbnails/CaptureThumbnailService.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KavennaApp/Widgets/QueriedTooltip.hpp"
#include "KavennaApp/Widgets/WrappingLabel.hpp"

namespace kvn {

namespace {

using KVNLocalization::text;

// A description longer than this is cut for display; it is shown whole nowhere else either.
constexpr std::size_t maximumShownDescriptionBytes = 8'000;

void makeValue(Gtk::Label& label) {
  label.add_css_class(AppTheme::secondaryTextClass);
  label.set_xalign(0);
  label.set_wrap(true);
  // Breaks inside a word when the word alone is wider than the line, so a long address cannot
  // force the section wider.
  label.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  floorWrapMeasure(label);
  label.set_selectable(true);
}

void makeLink(Gtk::Button& button, const std::string& title) {
  button.set_label(title);
  button.add_css_class("link");
  button.add_css_class("flat");
  button.set_valign(Gtk::Align::CENTER);
}

}  // namespace

BasicInformationSection::BasicInformationSection(const ItemDetailServices& services)
    : ItemDetailSection(Gtk::Orientation::VERTICAL, 6),
      services_(services),
      heading_(text("基本情報")),
      bodyTextBox_(Gtk::Orientation::HORIZONTAL, 8),
      storageBox_(Gtk::Orientation::HORIZONTAL, 10) {
  ItemDetailStyle::install();
  ItemDetailStyle::styleHeading(heading_);
  append(heading_);

  for (Gtk::Label* value : {&description_, &bodyText_, &capturedAt_, &size_, &change_, &storage_}) {
    makeValue(*value);
  }
  // The two texts that share their row with a link button give up the selection makeValue turned
  // on.
  bodyText_.set_selectable(false);
  storage_.set_selectable(false);
  bodyText_.set_hexpand(false);
  makeLink(bodyTextButton_, text("全文を表示…"));
  setQueriedTooltip(bodyTextButton_, text("本文を別ウインドウで全文表示します（選択・コピー可）"));
  // The title and text are read at the click, so the handler follows the latest update without
  // being connected again.
  bodyTextButton_.signal_clicked().connect([this] {
    if (services_.openBodyText) services_.openBodyText(title_, openedBodyText_);
  });
  bodyTextBox_.append(bodyText_);
  bodyTextBox_.append(bodyTextButton_);

  makeLink(revealButton_, text("ファイルマネージャで表示"));
  revealButton_.add_css_class(ItemDetailStyle::captionClass);
  revealButton_.signal_clicked().connect([this] {
    if (services_.revealInFileManager && folder_) services_.revealInFileManager(*folder_);
  });
  storageBox_.append(storage_);
  storageBox_.append(revealButton_);

  descriptionRow_ = std::make_unique<LabeledInfoRow>(text("説明"), description_);
  bodyTextRow_ = std::make_unique<LabeledInfoRow>(text("本文"), bodyTextBox_);
  capturedAtRow_ = std::make_unique<LabeledInfoRow>(text("取得日時"), capturedAt_);
  sizeRow_ = std::make_unique<LabeledInfoRow>(text("寸法"), size_);
  changeRow_ = std::make_unique<LabeledInfoRow>(text("変化"), change_);
  storageRow_ = std::make_unique<LabeledInfoRow>(text("保存容量"), storageBox_);
  for (LabeledInfoRow* row : {descriptionRow_.get(), bodyTextRow_.get(), capturedAtRow_.get(),
                              sizeRow_.get(), changeRow_.get(), storageRow_.get()}) {
    append(*row);
  }
  // Stays hidden until a folder size is known; showStorage decides from then on.
  storageRow_->set_visible(false);
}

BasicInformationSection::~BasicInformationSection() {
  // Expires the weak pointer held by a measuring thread, so a size that arrives after this point
  // is dropped before it touches the section.
  measurement_.reset();
  if (counting_) counting_->cancel();
  for (LabeledInfoRow* row : {descriptionRow_.get(), bodyTextRow_.get(), capturedAtRow_.get(),
                              sizeRow_.get(), changeRow_.get(), storageRow_.get()}) {
    // The rows belong to their unique_ptr members, so they are taken out of the box before those
    // members destroy them.
    if (row->get_parent() == this) remove(*row);
  }
}

std::string BasicInformationSection::changeNote(const CaptureGeneration& generation) {
  if (!generation.changedRatio) return text("前回からほぼ変化なし");
  // The stored ratio is a fraction: 0.0123 is shown as 1.2%. Without a ratio the sentence above is
  // used, which has no number.
  return text("前回からほぼ変化なし（約%.1f%%）", {*generation.changedRatio * 100.0});
}

void BasicInformationSection::update(const ItemDetailContext& context) {
  const ItemMetadata& item = context.item;
  const CaptureGeneration* generation = context.displayGeneration;
  title_ = item.title;

  // The displayed generation's own description decides, even when it is empty.
  const std::optional<std::string>& description =
      generation && generation->pageDescription ? generation->pageDescription : item.description;
  // An empty description in the generation therefore hides the row even when the item has one.
  const bool hasDescription = description && !description->empty();
  descriptionRow_->set_visible(hasDescription);
  if (hasDescription) {
    description_.set_text(DisplayText::shown(*description, maximumShownDescriptionBytes));
  }

  showBodyText(context);

  capturedAt_.set_text(UserFacingDateFormat::dateTimeFormatter().string(
      generation ? generation->capturedAt : item.capture.capturedAt));
  // A page registered for capture and never captured holds the time it was registered, which
  // is no capture time.
  const bool neverCaptured = !generation && item.captures.empty() &&
                             item.capture.captureStatus.caseValue() == CaptureStatus::Case::pending;
  capturedAtRow_->caption().set_text(text(neverCaptured ? "登録日時" : "取得日時"));

  // Both sides must be recorded or the row is hidden; a missing format only shows as "-".
  const bool hasSize = generation && generation->width && generation->height;
  sizeRow_->set_visible(hasSize);
  if (hasSize) {
    size_.set_text(text("%lld×%lld px（scale %@ / %@）",
                        {*generation->width, *generation->height,
                         CaptureScale::displayText(generation->scale),
                         generation->format ? std::string(generation->format->rawValue())
                                            : std::string("-")}));
  }

  // This row speaks of the latest successful generation, whichever one is displayed.
  const std::optional<CaptureGeneration> latest = item.latestSuccessfulGeneration();
  // The flag has three states: unset and true both hide the row, and only a recorded false shows
  // it.
  const bool barelyChanged = latest && latest->changed && !*latest->changed;
  changeRow_->set_visible(barelyChanged);
  if (barelyChanged) change_.set_text(changeNote(*latest));

  // Set on every update, even when the folder is not measured again, because showStorage prints it
  // beside the size.
  generationCount_ = static_cast<std::int64_t>(item.captures.size());
  measureFolder(context);
  showStorage();
}

void BasicInformationSection::showBodyText(const ItemDetailContext& context) {
  const CaptureGeneration* generation = context.displayGeneration;
  // Stays null when an older generation has no content of its own. The item's content is not used
  // then, since it would pass off other text as that generation's.
  const std::optional<ContentMetadata>* content = nullptr;
  if (generation && generation->content) {
    content = &generation->content;
  } else if (context.isDisplayingLatest) {
    content = &context.item.content;
  }
  const bool hasText = content && content->has_value() && (*content)->bodyText &&
                       !(*content)->bodyText->empty();
  // The window shows the displayed generation's text, which may be none; otherwise the item's
  // while the latest generation is shown.
  openedBodyText_ = content && content->has_value() ? (*content)->bodyText : std::nullopt;
  bodyTextRow_->set_visible(hasText);
  if (!hasText) return;
  const std::string& body = *(*content)->bodyText;
  extractor_ = (*content)->extractedBy ? std::string((*content)->extractedBy->rawValue()) : "-";
  scope_ = text(context.isDisplayingLatest ? "全文検索の対象" : "この世代のスナップショット");
  // The text itself is compared, so an update with the same body keeps its finished or still
  // running count. A different body forgets the old number, cancels the running count and starts
  // another.
  if (!countedText_ || *countedText_ != body) {
    countedText_ = std::make_shared<const std::string>(body);
    countedCharacters_.reset();
    if (counting_) counting_->cancel();
    counting_ = BodyTextCount::start(countedText_, [this](std::int64_t count) {
      counting_.reset();
      countedCharacters_ = count;
      showBodyTextLine();
    });
  }
  // Shows the line at once, without a number if the count is still running; the callback above
  // draws it again with the number.
  showBodyTextLine();
  // The body-text window is a window of its own; without it the opener is shown off.
  bodyTextButton_.set_sensitive(static_cast<bool>(services_.openBodyText));
}

void BasicInformationSection::showBodyTextLine() {
  // With a count of 980 and no recorded extractor, the Japanese line reads "980
  // 文字を抽出済み（extractedBy: -・全文検索の対象）" for the latest generation.
  bodyText_.set_text(countedCharacters_
                         ? text("%lld 文字を抽出済み（extractedBy: %@・%@）",
                                {*countedCharacters_, extractor_, scope_})
                         : text("抽出済み（extractedBy: %@・%@）", {extractor_, scope_}));
}

void BasicInformationSection::measureFolder(const ItemDetailContext& context) {
  const ItemMetadata& item = context.item;
  // A new capture or a deleted generation changes the folder, so it is measured again.
  // A recorded or deleted video changes the files the record names without a new generation,
  // so the key holds every file name.
  std::string key = item.id + "|" + CaptureThumbnailService::cacheVersion(item.capture.capturedAt);
  // An item "a" with files "p.png" and "v.mp4" gives a key ending in "|p.png|v.mp4"; deleting the
  // video shortens it, and the folder is measured again.
  for (const std::string& name : LibraryPathPolicy::fileReferences(item)) key += "|" + name;
  // The key is stored before the measurement starts, so repeated updates neither restart a running
  // one nor ask again for a folder that was refused.
  if (key == measuredKey_) return;
  // The same item measured again keeps its last size until the new one is known, so the row
  // does not blink.
  const bool sameItem = measuredItemID_ == item.id;
  measuredKey_ = std::move(key);
  measuredItemID_ = item.id;
  // Disowns the measurement before this one. Its thread cannot be stopped and runs to its end, but
  // its result is ignored.
  measurement_.reset();
  // Another item's size must not stand beside this item, so the row disappears until the new size
  // is known.
  if (!sameItem) itemSizeText_.reset();
  folder_.reset();
  try {
    folder_ = context.viewModel.store().itemDirectoryURL(item.id);
  } catch (const std::exception&) {
    // A folder the library refuses to name: no storage row, nothing to show.
    return;
  }
  // The number is never read. Only the pointer's lifetime matters: while it is held, the result of
  // this measurement is still wanted.
  measurement_ = std::make_shared<int>(0);
  std::weak_ptr<int> current = measurement_;
  // The thread works on its own copy of the path and does not use the section; it merely passes
  // the pointer on to the step on the main loop.
  std::thread([this, current, folder = *folder_] {
    const std::int64_t bytes = LibraryUsage::directorySize(folder);
    postToMainContext([this, current, bytes] {
      // Checked on the main loop, where the section is also updated and destroyed, so it cannot go
      // away between this check and the lines below.
      if (current.expired()) return;
      itemSizeText_ = LibraryUsage::displayText(bytes);
      showStorage();
    });
  }).detach();
}

void BasicInformationSection::showStorage() {
  storageRow_->set_visible(itemSizeText_.has_value());
  if (!itemSizeText_) return;
  storage_.set_text(text("%@（%lld 世代）", {*itemSizeText_, generationCount_}));
  // The button needs both a service to call and a folder that the library agreed to name.
  revealButton_.set_sensitive(static_cast<bool>(services_.revealInFileManager) &&
                              folder_.has_value());
}

}  // namespace kvn
