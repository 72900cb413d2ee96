/*
 * Keeps a banner hidden until the view model's recently captured id equals the id last given to
 * show(). show() stores the item and subscribes to the view model; from then on a change of the
 * captured id or of the items runs refresh(), which decides the visibility of the banner and its
 * buttons. One button passes the shown id to the openComparison service; the other switches to the
 * waiting folder, selects another item there and opens its capture.
 */
#include "KavennaApp/ItemDetail/PostCaptureNextStepSection.hpp"

#include <algorithm>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/ItemDetail/ItemDetailStyle.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KavennaApp/Widgets/QueriedTooltip.hpp"
#include "KavennaApp/Widgets/SymbolAndTitle.hpp"

namespace kvn {

namespace {

using KVNLocalization::text;

// The flexible space between the message and the buttons is at least this wide.
constexpr int minimumGap = 8;

// The first item of `items` whose id is not `shownID`, or null.
LibraryItem firstOther(const LibraryItemList& items, const std::string& shownID) {
  // A null list counts as one without another item.
  if (!items) return nullptr;
  // Null entries are skipped before their id is read. With items A, B, C and A shown, the result
  // is B.
  const auto found = std::find_if(items->begin(), items->end(),
                                  [&](const LibraryItem& item) { return item && item->id != shownID; });
  return found == items->end() ? nullptr : *found;
}

}  // namespace

PostCaptureNextStepSection::PostCaptureNextStepSection(const ItemDetailServices& services)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 0),
      services_(services),
      title_(Gtk::Orientation::HORIZONTAL, 6),
      layout_(10, 10, 6) {
  ItemDetailStyle::install();
  add_css_class(ItemDetailStyle::successBannerClass);
  auto& symbol = makeSymbol("emblem-ok-symbolic");
  symbol.add_css_class(AppTheme::successTextClass);
  message_.set_text(text("新しい世代を保存しました"));
  message_.add_css_class(ItemDetailStyle::calloutClass);
  message_.add_css_class(ItemDetailStyle::semiboldClass);
  message_.add_css_class(AppTheme::successTextClass);
  message_.set_xalign(0);
  title_.append(symbol);
  title_.append(message_);
  layout_.append(title_, 0);
  spacer_.set_size_request(minimumGap, -1);
  layout_.appendWideOnly(spacer_);
  compare_.set_child(makeSymbolAndTitle("view-dual-symbolic",
                                        *Gtk::make_managed<Gtk::Label>(text("前回との差分を見る"))));
  setQueriedTooltip(compare_, text("保存した新しい世代と前回の成功世代を比較します"));
  compare_.signal_clicked().connect([this] {
    // The id is read at the click, so it is that of the latest show(), not of the construction.
    if (services_.openComparison) services_.openComparison(itemID_);
  });
  nextWaiting_.set_child(makeSymbolAndTitle(
      "go-next-symbolic", *Gtk::make_managed<Gtk::Label>(text("次の撮影待ち"))));
  setQueriedTooltip(nextWaiting_, text("次の撮影待ちページを確認して取り込みます"));
  nextWaiting_.signal_clicked().connect([this] { captureNextWaiting(); });
  for (Gtk::Button* button : {&compare_, &nextWaiting_}) layout_.append(*button, 1);
  layout_.set_hexpand(true);
  append(layout_);
  set_visible(false);
}

// The slot captures `this`; left connected, a view model that outlives the banner would call into
// a destroyed object.
PostCaptureNextStepSection::~PostCaptureNextStepSection() { changes_.disconnect(); }

void PostCaptureNextStepSection::show(LibraryViewModel& viewModel, const std::string& itemID,
                                      bool canCompare) {
  // Repeated calls with the same view model keep the one connection. Connecting each time would
  // stack up slots and lose the handle needed to disconnect the earlier ones.
  if (viewModel_ != &viewModel) {
    changes_.disconnect();
    viewModel_ = &viewModel;
    changes_ = viewModel.signalPropertyChanged().connect([this](LibraryViewModel::Property property) {
      // The items matter as well as the captured id, because the waiting list decides whether the
      // second button is shown.
      if (property == LibraryViewModel::Property::recentlyCapturedItemID ||
          property == LibraryViewModel::Property::items) {
        refresh();
      }
    });
  }
  itemID_ = itemID;
  canCompare_ = canCompare;
  refresh();
}

void PostCaptureNextStepSection::refresh() {
  if (!viewModel_) return;
  const auto& recent = viewModel_->recentlyCapturedItemID();
  const bool shown = recent && *recent == itemID_;
  set_visible(shown);
  if (!shown) return;
  compare_.set_visible(canCompare_);
  // The comparison is a window of its own; without it the button is shown off.
  compare_.set_sensitive(static_cast<bool>(services_.openComparison));
  // When the shown item is the only one waiting, firstOther() gives null and the button is hidden.
  nextWaiting_.set_visible(firstOther(viewModel_->captureWaitingItems(), itemID_) != nullptr);
}

// The target is looked up again in displayedItems() after the folder switch, so it follows the
// order then on display and not the list that made the button visible.
void PostCaptureNextStepSection::captureNextWaiting() {
  if (!viewModel_) return;
  LibraryViewModel& viewModel = *viewModel_;
  // A copy, since the member may change or vanish with the section during the next call.
  const std::string shownID = itemID_;
  viewModel.showCaptureWaiting();
  // The selection above may have replaced this section's pane; only locals are used from here.
  const LibraryItem next = firstOther(viewModel.displayedItems(), shownID);
  // With no other item waiting, the folder stays open and no capture starts.
  if (!next) return;
  viewModel.setSelectedItemID(next->id);
  viewModel.openWaitingCapture(next->url);
}

}  // namespace kvn
