/*
 * Shows one site's pages ranked by change and runs the work behind that ranking in two stages.
 * compute clears the old result and starts a pass on a worker; finish turns the outcome into list
 * entries; listNextPart then feeds them to the list store part by part and publishes the rows at
 * the end. isComputing_ spans both stages and keeps a second pass from starting. showState derives
 * what is visible from the fields, so it has to run after they change. Destroying the view stops
 * both stages, since their callbacks hold a plain pointer to it.
 */
#include "KavennaApp/SiteDifferences/SiteDiffView.hpp"

#include <algorithm>
#include <utility>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/SiteDifferences/SiteDiffRowView.hpp"
#include "KavennaApp/SiteDifferences/SiteDiffStyle.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"

namespace kvn {

namespace {

using KVNLocalization::text;

// The explanation and progress lines share this look; failedSummary_ repeats the layout by hand,
// as it takes the warning colour in place of the secondary one.
void styleCaption(Gtk::Label& label) {
  label.set_xalign(0);
  label.set_wrap(true);
  label.add_css_class(SiteDiffStyle::captionClass);
  label.add_css_class(AppTheme::secondaryTextClass);
}

}  // namespace

SiteDiffView::SiteDiffView(std::string domain, std::function<void()> onClose, Services services)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 8),
      domain_(std::move(domain)),
      onClose_(std::move(onClose)),
      services_(std::move(services)),
      header_(Gtk::Orientation::HORIZONTAL, 8),
      progressRow_(Gtk::Orientation::HORIZONTAL, 8),
      store_(Gio::ListStore<SiteDiffEntry>::create()),
      rowViews_(std::make_shared<std::vector<SiteDiffRowView*>>()) {
  SiteDiffStyle::install();
  set_margin(margin);
  set_size_request(minimumWidth, minimumHeight);
  buildHeader();

  explanation_.set_text(
      text("各ページの最新 2 世代を比較し、変化の大きい順に並べます（AI 不要）。行の「比較」で世代比較（差分ハイライト）を開けます。"));
  styleCaption(explanation_);
  append(explanation_);

  spinner_.set_size_request(16, 16);
  progressRow_.append(spinner_);
  styleCaption(progressText_);
  progressRow_.append(progressText_);
  append(progressRow_);

  failedSummary_.set_xalign(0);
  failedSummary_.set_wrap(true);
  failedSummary_.add_css_class(SiteDiffStyle::captionClass);
  failedSummary_.add_css_class(SiteDiffStyle::orangeClass);
  append(failedSummary_);

  buildList();

  emptyState_.set_wrap(true);
  emptyState_.set_justify(Gtk::Justification::CENTER);
  emptyState_.set_halign(Gtk::Align::CENTER);
  emptyState_.set_valign(Gtk::Align::CENTER);
  emptyState_.set_vexpand(true);
  emptyState_.set_hexpand(true);
  emptyState_.add_css_class(AppTheme::secondaryTextClass);
  append(emptyState_);

  // The first time the content comes on screen it computes; later showings keep what it has.
  signal_map().connect([this] {
    // compute sets didRun_, so a pass started by a direct call before the first showing also
    // counts.
    if (!didRun_) compute();
  });
  // No pass has run yet, so this shows the empty list, not the text for an empty result.
  showState();
}

SiteDiffView::~SiteDiffView() { stop(); }

void SiteDiffView::buildHeader() {
  title_.set_text(text("サイト差分 — %@", {domain_}));
  title_.add_css_class(SiteDiffStyle::headlineClass);
  title_.set_xalign(0);
  title_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
  header_.append(title_);
  headerSpace_.set_hexpand(true);
  header_.append(headerSpace_);
  recompute_.set_label(text("再計算"));
  recompute_.signal_clicked().connect([this] { compute(); });
  header_.append(recompute_);
  close_.set_label(text("閉じる"));
  close_.signal_clicked().connect([this] {
    if (onClose_) onClose_();
  });
  header_.append(close_);
  append(header_);
}

void SiteDiffView::buildList() {
  factory_ = Gtk::SignalListItemFactory::create();
  // Setup makes a row widget and bind fills it; the list reuses widgets while scrolling, so
  // whatever is tied to one entry belongs in bind and unbind.
  factory_->signal_setup().connect([this](const Glib::RefPtr<Gtk::ListItem>& listItem) {
    listItem->set_selectable(false);
    listItem->set_activatable(false);
    auto* row = Gtk::make_managed<SiteDiffRowView>(SiteDiffRowView::Actions{
        .openCompare = [this](const std::string& itemID) { openCompare(itemID); },
        .destroyed =
            [registry = std::weak_ptr<std::vector<SiteDiffRowView*>>(rowViews_)](
                SiteDiffRowView& gone) {
              // rowViews_ is declared after list_, so it is destroyed first. Rows that go later,
              // together with the list, find the registry expired and skip the removal; a plain
              // pointer to the vector would dangle at that point.
              if (const auto rows = registry.lock()) {
                rows->erase(std::remove(rows->begin(), rows->end(), &gone), rows->end());
              }
            },
    });
    rowViews_->push_back(row);
    listItem->set_child(*row);
  });
  factory_->signal_bind().connect([](const Glib::RefPtr<Gtk::ListItem>& listItem) {
    if (auto* row = dynamic_cast<SiteDiffRowView*>(listItem->get_child())) {
      row->bind(std::dynamic_pointer_cast<SiteDiffEntry>(listItem->get_item()));
    }
  });
  factory_->signal_unbind().connect([](const Glib::RefPtr<Gtk::ListItem>& listItem) {
    if (auto* row = dynamic_cast<SiteDiffRowView*>(listItem->get_child())) row->unbind();
  });
  selection_ = Gtk::NoSelection::create(store_);
  list_.set_model(selection_);
  list_.set_factory(factory_);
  list_.add_css_class(SiteDiffStyle::listClass);
  listScroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  listScroller_.set_child(list_);
  listScroller_.set_vexpand(true);
  listScroller_.set_has_frame(true);
  append(listScroller_);
}

void SiteDiffView::compute() {
  if (isComputing_) return;
  didRun_ = true;
  rows_.clear();
  failedPages_.clear();
  store_->remove_all();
  skippedCount_ = 0;
  // Cleared in listNextPart, not in finish, so a call to compute while the list is still filling
  // starts nothing.
  isComputing_ = true;
  // The count of pages follows as soon as the worker has chosen them.
  progress_.clear();
  // The service is copied, not moved, so that the next compute still finds it; without one the
  // stored captures are measured.
  SiteDiffComputation::Measure measure =
      services_.measure ? services_.measure
                        : SiteDiffComputation::Measure(&SiteDiffComputation::measureStoredImages);
  pass_ = std::make_unique<SiteDiffPass>(
      SiteDiffPass::Input{.items = services_.viewModel.items(),
                          .domain = domain_,
                          .libraryURL = services_.viewModel.store().libraryURL(),
                          .measure = std::move(measure)},
      SiteDiffPass::Reports{
          .selected =
              [this](std::size_t pairCount, std::int64_t skippedCount) {
                skippedCount_ = skippedCount;
                progress_ = text("計算中… (%lld ページ)", {static_cast<std::int64_t>(pairCount)});
                showState();
              },
          .finished = [this](SiteDiffOutcome outcome) { finish(std::move(outcome)); },
      });
  showState();
}

void SiteDiffView::stop() {
  // The two stages follow each other: pass_ is null once finish has taken it, and entries wait for
  // the list only after that. isComputing_ stays as it was.
  stopListing();
  if (!pass_) return;
  pass_->stop();
}

void SiteDiffView::finish(SiteDiffOutcome outcome) {
  // The pass has said all it will; it is let go once this call is done with the outcome.
  const std::unique_ptr<SiteDiffPass> pass = std::move(pass_);
  // The compared pages first, by change; then the pages that could not be compared, named.
  listedEntries_.clear();
  listedEntries_.reserve(outcome.rows.size() + outcome.failedPages.size());
  for (const SiteDiffRow& row : outcome.rows) {
    listedEntries_.push_back(SiteDiffEntry::compared(row));
  }
  for (const SiteDiffFailedPage& page : outcome.failedPages) {
    listedEntries_.push_back(SiteDiffEntry::failed(page));
  }
  listedCount_ = 0;
  // The result stays here until the last part is in, so rows() and failedPages() remain empty
  // while the list fills.
  listing_ = std::move(outcome);
  // On screen, a part goes in at the start of each frame, so that the frame lays out the rows of
  // that part alone; off screen no frame comes, and the list takes all at once.
  listingParts_.start();
}

bool SiteDiffView::listNextPart() {
  // Nothing is left to add after stopListing or after the last part.
  if (!listing_) return false;
  // With 70 entries the calls add 32, 32 and 6; with none, the first call adds nothing and goes
  // straight on to end the listing.
  const std::size_t count = std::min(entriesPerFrame, listedEntries_.size() - listedCount_);
  const auto first = listedEntries_.begin() + static_cast<std::ptrdiff_t>(listedCount_);
  const std::vector<Glib::RefPtr<SiteDiffEntry>> part(
      first, first + static_cast<std::ptrdiff_t>(count));
  // The first part takes the place of whatever the list held.
  const guint replaced = listedCount_ == 0 ? store_->get_n_items() : 0;
  store_->splice(static_cast<guint>(listedCount_), replaced, part);
  listedCount_ += count;
  if (listedCount_ < listedEntries_.size()) return true;

  rows_ = std::move(listing_->rows);
  failedPages_ = std::move(listing_->failedPages);
  listing_.reset();
  listedEntries_.clear();
  isComputing_ = false;
  progress_.clear();
  showState();
  return false;
}

void SiteDiffView::stopListing() {
  listingParts_.stop();
  listing_.reset();
  listedEntries_.clear();
}

void SiteDiffView::showState() {
  recompute_.set_sensitive(!isComputing_);
  progressRow_.set_visible(isComputing_);
  progressText_.set_text(progress_);
  if (isComputing_) {
    spinner_.start();
  } else {
    spinner_.stop();
  }
  failedSummary_.set_visible(!failedPages_.empty());
  if (!failedPages_.empty()) {
    failedSummary_.set_text(text("比較できなかったページが %lld 件あります（一覧の末尾に理由を表示）。",
                                 {static_cast<std::int64_t>(failedPages_.size())}));
  }
  // The list also stays visible while a pass runs or before the first one, so the empty text
  // appears after a finished pass without rows or failures. For example, three skipped pages and
  // no pairs give the text about needing two generations; no skipped pages give the text about a
  // site without pages.
  const bool showsList = !rows_.empty() || !failedPages_.empty() || isComputing_ || !didRun_;
  listScroller_.set_visible(showsList);
  emptyState_.set_visible(!showsList);
  if (!showsList) {
    emptyState_.set_text(skippedCount_ > 0
                             ? text("比較できるページがありません（2 世代以上あるページが必要です）。")
                             : text("このサイトに対象ページがありません。"));
  }
}

void SiteDiffView::openCompare(const std::string& itemID) {
  // A row may show a page that has since left the library, so the id is looked up in the current
  // items, not in those the pass used.
  const LibraryItemList items = services_.viewModel.items();
  if (!items) return;
  const bool present = std::any_of(items->begin(), items->end(),
                                   [&](const LibraryItem& item) { return item->id == itemID; });
  if (present && services_.openComparison) services_.openComparison(itemID);
}

std::vector<Glib::RefPtr<SiteDiffEntry>> SiteDiffView::entries() const {
  std::vector<Glib::RefPtr<SiteDiffEntry>> entries;
  for (guint index = 0; index < store_->get_n_items(); ++index) {
    entries.push_back(store_->get_item(index));
  }
  return entries;
}

}  // namespace kvn
