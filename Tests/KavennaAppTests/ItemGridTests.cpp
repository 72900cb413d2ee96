#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gdk/gdk.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/gestureclick.h>

#include "AppTestSupport.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Library/CardThumbnailSync.hpp"
#include "KVNCaptureKit/Images/CaptureImageLoader.hpp"
#include "KVNCore/URL/URLHostKey.hpp"
#include "KavennaApp/Library/SmartFolderLabel.hpp"
#include "KavennaApp/MainWindow/ContentView.hpp"
#include "KavennaApp/MainWindow/FilteredEmptyStateView.hpp"
#include "KavennaApp/MainWindow/ItemCardView.hpp"
#include "KavennaApp/MainWindow/ItemGridLimits.hpp"
#include "KavennaApp/MainWindow/ItemGridPane.hpp"
#include "KavennaApp/Widgets/QueriedTooltip.hpp"
#include "KavennaApp/MainWindow/ItemGridView.hpp"
#include "KavennaApp/MainWindow/LibraryEmptyStateView.hpp"
#include "KavennaApp/MainWindow/MessageBanners.hpp"
#include "KavennaApp/MainWindow/SelectionToolbarView.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "KavennaApp/Shell/ThumbnailCardImages.hpp"
#include "KavennaApp/Thumbnails/CaptureThumbnailService.hpp"
#include "Support/FixtureImage.hpp"
#include "Support/FixtureLibrary.hpp"
#include "Support/IdleCardImageSource.hpp"
#include "Support/LibraryItemFixtures.hpp"
#include "Support/ItemCardClick.hpp"
#include "Support/LibraryWindowFixture.hpp"
#include "Support/LibraryItemFixtures.hpp"
#include "Support/RealPointer.hpp"
#include "Support/LocalizedText.hpp"

namespace kvn {
namespace {

using namespace std::chrono_literals;
using Activation = GridItemActivationModifier::Activation;
using Shown = ItemGridPane::Shown;

using test::text;

void click(Gtk::Button& button) { g_signal_emit_by_name(button.gobj(), "clicked"); }

// A generated library of `count` items without pictures (nothing here looks at them), keyed
// by their position of making.
test::LibraryWindowFixture::Fill generatedItems(std::int64_t count) {
  return test::generatedLibrary(
      [count](test::FixtureLibrary::Options& options) { options.itemCount = count; });
}

// The library window showing every item of the library.
class GridWindow : public test::LibraryWindowFixture {
 public:
  explicit GridWindow(Options options) : LibraryWindowFixture(withSize(std::move(options))) {
    viewModel().selectSmartFolder(SmartFolder::all);
    settle();
  }

  ItemGridPane& grid() { return content().gridPane().itemGrid(); }
  Glib::RefPtr<Gtk::Adjustment> scroll() { return grid().gridScroller().get_vadjustment(); }

  // Waits until the grid has laid out its cards.
  void settleGrid() {
    settle();
    test::waitUntil([this] { return !grid().cards().empty(); }, 30s);
    // The cards just made are placed and scrolled at the next frames.
    waitForPaintedFrame();
    waitForPaintedFrame();
  }

  // The top of the item's card in the grid's scrolling area; none while no card shows it on
  // screen (the grid keeps cards for items near the screen unmapped).
  std::optional<double> cardTop(const std::string& itemID) {
    ItemCardView* card = grid().cardFor(itemID);
    if (!card || !card->get_mapped()) return std::nullopt;
    double x = 0;
    double y = 0;
    card->translate_coordinates(grid().gridScroller(), 0, 0, x, y);
    return y;
  }

  // The displayed items' ids, in order.
  std::vector<std::string> displayedIDs() {
    std::vector<std::string> ids;
    for (const LibraryItem& item : *viewModel().displayedItems()) ids.push_back(item->id);
    return ids;
  }

 private:
  static Options withSize(Options options) {
    if (options.width == 0) options.width = 1400;
    if (options.height == 0) options.height = 900;
    return options;
  }
};

// ---- The grid's list ----

// A refresh that changes one item, adds one and removes another keeps the scroll position and
// every other card's entry, and only the changed item's entry announces a change.
TEST(ItemGrid, ARefreshKeepsTheScrollPositionAndTheUnchangedCards) {
  GridWindow window({.fill = generatedItems(60)});
  ItemGridPane& grid = window.grid();
  ASSERT_EQ(grid.shown(), Shown::grid);
  ASSERT_EQ(grid.shownItemIDs().size(), 60u);
  window.settleGrid();
  const double scrolledTo = (window.scroll()->get_upper() - window.scroll()->get_page_size()) / 2;
  ASSERT_GT(scrolledTo, 0);
  window.scroll()->set_value(scrolledTo);
  window.settleGrid();
  const double scrolled = window.scroll()->get_value();

  // A card in view to watch: the first one bound below the top.
  const std::vector<std::string> ids = grid.shownItemIDs();
  std::string watched;
  for (const std::string& id : ids) {
    const std::optional<double> top = window.cardTop(id);
    if (top && *top > 0) {
      watched = id;
      break;
    }
  }
  ASSERT_FALSE(watched.empty());
  const double watchedTop = *window.cardTop(watched);

  std::map<std::string, ItemGridEntry*> entries;
  std::map<std::string, int> announced;
  for (std::size_t index = 0; index < grid.model().size(); ++index) {
    const Glib::RefPtr<ItemGridEntry> entry = grid.model().entry(index);
    const std::string id = entry->content().id;
    entries[id] = entry.get();
    entry->signalChanged().connect([&announced, id] { ++announced[id]; });
  }

  struct Case {
    const char* name;
    std::function<void()> change;
    // The item whose card changes, the one that leaves and the one that comes.
    std::string changed;
    std::string removed;
    std::string added;
  };
  const std::string renamed = ids[ids.size() / 2 + 1];
  const std::string oldest = ids.back();
  std::string addedID;
  const Case cases[] = {
      {"one item renamed",
       [&] {
         ItemMetadata record = window.store().loadItem(renamed);
         record.title = "Renamed in place";
         window.store().saveItem(record);
         window.viewModel().refreshItem(renamed);
       },
       renamed, "", ""},
      {"the oldest removed and an older one added",
       [&] {
         window.store().deleteItemPermanently(oldest);
         addedID = window.library()
                       .add({.url = "https://added.example/", .capturedAt = test::dateAt(1'000'000'000)})
                       .id;
         test::ViewModelLibrary::reloadAndWait(window.viewModel());
       },
       "", oldest, "<added>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    announced.clear();
    c.change();
    window.settleGrid();
    EXPECT_EQ(window.scroll()->get_value(), scrolled);
    ASSERT_TRUE(window.cardTop(watched));
    EXPECT_EQ(*window.cardTop(watched), watchedTop);
    for (std::size_t index = 0; index < grid.model().size(); ++index) {
      const std::string id = grid.model().entry(index)->content().id;
      if (id == addedID) continue;
      ASSERT_TRUE(entries.count(id)) << id;
      EXPECT_EQ(grid.model().entry(index).get(), entries[id]) << id;
    }
    if (!c.changed.empty()) {
      EXPECT_EQ(announced, (std::map<std::string, int>{{c.changed, 1}}));
      EXPECT_EQ(grid.model().entry(*grid.model().position(c.changed))->content().title,
                "Renamed in place");
    }
    if (!c.removed.empty()) {
      EXPECT_FALSE(grid.model().position(c.removed));
      ASSERT_FALSE(addedID.empty());
      EXPECT_EQ(grid.model().position(addedID), grid.model().size() - 1);
      EXPECT_TRUE(announced.empty());
    }
    EXPECT_EQ(grid.shownItemIDs(), window.displayedIDs());
  }
}

// A grid of 301 items shows the first 300 with the note, makes cards only for what is on screen
// while it scrolls to the end, and without the note once an item is gone.
TEST(ItemGrid, ALibraryOfMoreThan300ItemsShowsTheFirst300AndTheNote) {
  GridWindow window({.fill = generatedItems(301)});
  ItemGridPane& grid = window.grid();
  std::vector<std::string> displayed = window.displayedIDs();
  ASSERT_EQ(displayed.size(), 301u);
  displayed.resize(ItemGridLimits::maximumShownItems);
  EXPECT_EQ(grid.shownItemIDs(), displayed);
  ASSERT_TRUE(grid.showsOverflowNote());
  EXPECT_EQ(grid.overflowNoteLabel().get_text().raw(),
            text("%lld 件あります（先頭 %lld 件のみ表示）。フォルダ・タグ・サイト・検索で絞り込めます。",
                 {301, 300}));
  EXPECT_EQ(grid.breadcrumbTexts().back(), KVNLocalization::itemCount(301));

  window.settleGrid();
  for (double value = 0; value < window.scroll()->get_upper();
       value += window.scroll()->get_page_size()) {
    window.scroll()->set_value(value);
    // The grid lays out the cards of the new position before it is scrolled again: GTK 4.8's
    // grid view warns when a scroll lands past the rows it has measured.
    window.settleGrid();
  }
  window.settleGrid();
  EXPECT_LT(grid.cards().size(), 100u);
  EXPECT_TRUE(grid.cardFor(displayed.back()));

  window.store().deleteItemPermanently(window.displayedIDs().back());
  test::ViewModelLibrary::reloadAndWait(window.viewModel());
  window.settle();
  EXPECT_FALSE(grid.showsOverflowNote());
  EXPECT_EQ(grid.shownItemIDs().size(), 300u);
  test::saveScreenshotIfAsked(window.window(), "item-grid-300");
}

TEST(ItemGrid, TheOverflowNoteSpeaksOfTheSearchWhenThereIsOne) {
  struct Case {
    const char* searchText;
    bool searchWording;
  };
  const Case cases[] = {{"", false}, {" \t", false}, {"\n", true}, {"news", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.searchText);
    const std::string expected =
        c.searchWording
            ? text("検索結果が多すぎます（%lld 件）。絞り込みワードを追加して見直してください（先頭 "
                   "%lld 件のみ表示）。",
                   {1000, 300})
            : text("%lld 件あります（先頭 %lld 件のみ表示）。フォルダ・タグ・サイト・検索で絞り込めます。",
                   {1000, 300});
    EXPECT_EQ(ItemGridPane::overflowNoteText(1000, 300, c.searchText), expected);
  }
}

TEST(ItemGrid, ColumnsFollowTheGridWidth) {
  struct Case {
    int width;
    int columns;
  };
  const Case cases[] = {{0, 1}, {219, 1}, {455, 1}, {456, 2}, {691, 2}, {692, 3}, {1400, 6}};
  for (const Case& c : cases) {
    EXPECT_EQ(ItemGridView::columns(c.width), c.columns) << c.width;
  }
  // Starts narrow, so that the window's widening below adds columns.
  GridWindow window({.fill = generatedItems(20), .width = 900, .height = 800});
  window.settleGrid();
  // The columns the grid view has laid its cards out in, from the first card's width.
  const auto laidOutColumns = [&] {
    const ItemCardView* card = window.grid().cardFor(window.grid().shownItemIDs()[0]);
    if (!card || card->get_width() <= 0) return 0;
    return window.grid().grid().get_width() / (card->get_width() + ItemGridView::cardSpacing);
  };
  // The column count the grid view lays out is the one the pane reports.
  const int narrowColumns = window.content().gridColumns();
  EXPECT_EQ(laidOutColumns(), narrowColumns);

  // The count of a new width is laid out in the very layout that gives the grid that width, so
  // that the first frame at the width already shows it; the condition is checked right after the
  // frame in which the width changed.
  const int narrowWidth = window.grid().grid().get_width();
  window.window().set_default_size(1600, 800);
  ASSERT_TRUE(test::waitUntil([&] { return window.grid().grid().get_width() > narrowWidth; }));
  EXPECT_EQ(laidOutColumns(), window.content().gridColumns());
  EXPECT_GT(window.content().gridColumns(), narrowColumns);
  EXPECT_EQ(window.content().gridColumns(),
            ItemGridView::columns(window.grid().grid().get_width() - ItemGridView::cardSpacing));
}

// The ids of the bound cards the grid draws inside its scrolled area.
std::vector<std::string> idsOnScreen(ItemGridPane& grid) {
  std::vector<std::string> ids;
  Gtk::ScrolledWindow& scroller = grid.gridScroller();
  for (ItemCardView* card : grid.cards()) {
    if (!card->entry() || !card->get_mapped() || card->get_width() <= 0) continue;
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(GTK_WIDGET(card->gobj()), GTK_WIDGET(scroller.gobj()), &bounds)) {
      continue;
    }
    if (bounds.origin.y < scroller.get_height() && bounds.origin.y + bounds.size.height > 0) {
      ids.push_back(card->entry()->content().id);
    }
  }
  return ids;
}

// Going from scope to scope, scrolled anywhere, the grid only ever draws cards of the items of
// its list, and shows some once it has settled.
TEST(ItemGrid, EveryScopeChangeDrawsOnlyCardsOfTheNewList) {
  GridWindow window({.fill = test::generatedLibrary([](test::FixtureLibrary::Options& options) {
    options.itemCount = 420;
    options.hostCount = 9;
    options.tagCount = 6;
    options.waitingCount = 25;
    options.failedCount = 14;
    options.reminderCount = 12;
  })});
  window.settleGrid();
  LibraryViewModel& model = window.viewModel();
  std::vector<std::function<void()>> scopes;
  for (const SmartFolder folder : {SmartFolder::all, SmartFolder::recent, SmartFolder::frequent,
                                   SmartFolder::captureWaiting, SmartFolder::reminderSet,
                                   SmartFolder::stale, SmartFolder::failed}) {
    scopes.push_back([&model, folder] { model.selectSmartFolder(folder); });
  }
  for (const TagGroup& tag : *model.tagsInLibrary()) {
    scopes.push_back([&model, name = tag.name] { model.selectOnlyTag(name); });
  }
  for (const SiteGroup& site : *model.sitesInLibrary()) {
    scopes.push_back([&model, &window, domain = site.domain] {
      model.selectSitesOverview();
      window.settle();
      model.openSite(domain);
    });
  }
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    const std::size_t pick = random() % scopes.size();
    SCOPED_TRACE(testing::Message() << "round " << round << " scope " << pick);
    const double upper = window.scroll()->get_upper() - window.scroll()->get_page_size();
    if (window.grid().shown() == Shown::grid && upper > 0) window.scroll()->set_value(upper * static_cast<double>(random() % 5) / 4.0);
    window.settle();
    scopes[pick]();
    window.settle();
    std::vector<std::string> listed;
    std::vector<std::string> shown;
    const bool right = test::waitUntil(
        [&] {
          listed = window.grid().shownItemIDs();
          shown = idsOnScreen(window.grid());
          const std::set<std::string> listedSet(listed.begin(), listed.end());
          return window.grid().isUpToDate() && (listed.empty() || !shown.empty()) &&
                 std::all_of(shown.begin(), shown.end(),
                             [&](const std::string& id) { return listedSet.count(id) > 0; });
        },
        10s);
    ASSERT_TRUE(right) << "listed " << listed.size() << " on screen " << shown.size()
                       << " scrolled to " << window.scroll()->get_value();
    std::vector<std::string> displayed = window.displayedIDs();
    if (displayed.size() > ItemGridLimits::maximumShownItems) {
      displayed.resize(ItemGridLimits::maximumShownItems);
    }
    ASSERT_EQ(listed, displayed);
  }
}

// The grid view has cards only around its scroll position. Scrolled to the end of a long list
// and given another scope, it hands the cards it has to the top of the new list rather than
// making new ones while the old ones go unused.
TEST(ItemGrid, AnotherScopeWhileScrolledDownMakesNoNewCards) {
  GridWindow window({.fill = test::generatedLibrary([](test::FixtureLibrary::Options& options) {
    options.itemCount = 420;
    options.hostCount = 3;
  })});
  window.settleGrid();
  LibraryViewModel& model = window.viewModel();
  window.scroll()->set_value(window.scroll()->get_upper() - window.scroll()->get_page_size());
  window.settle();
  ASSERT_TRUE(test::waitUntil([&] { return window.grid().isUpToDate(); }, 10s));
  window.waitForPaintedFrame();
  const std::size_t cardsMade = window.grid().cards().size();
  // The site of the list's first item: that item keeps the first place, and its card, handed on
  // from further down, shows it from the first frame on like every card on screen.
  const LibraryItem first = model.displayedItems()->front();
  const std::string firstID = first->id;
  const std::string domain = URLHostKey::fromURLString(first->url).value_or("");
  model.selectSitesOverview();
  window.settle();
  model.openSite(domain);
  window.waitForPaintedFrame();
  ASSERT_EQ(window.grid().shownItemIDs().front(), firstID);
  Gtk::ScrolledWindow& scroller = window.grid().gridScroller();
  for (ItemCardView* card : window.grid().cards()) {
    graphene_rect_t bounds;
    if (!card->get_mapped() || !card->entry() ||
        !gtk_widget_compute_bounds(GTK_WIDGET(card->gobj()), GTK_WIDGET(scroller.gobj()), &bounds) ||
        bounds.origin.y >= scroller.get_height() || bounds.origin.y + bounds.size.height <= 0) {
      continue;
    }
    EXPECT_EQ(std::string(card->titleLabel().get_text()), card->entry()->content().title);
  }
  ASSERT_TRUE(test::waitUntil([&] { return window.grid().isUpToDate(); }, 10s));
  std::vector<std::string> displayed = window.displayedIDs();
  ASSERT_GT(displayed.size(), 100u);
  displayed.resize(std::min(displayed.size(), ItemGridLimits::maximumShownItems));
  EXPECT_EQ(window.grid().shownItemIDs(), displayed);
  EXPECT_EQ(window.scroll()->get_value(), 0.0);
  EXPECT_LE(window.grid().cards().size(), cardsMade);
}

// ---- Cards ----

// Pictures handed in by the test when it chooses; every request is kept with its answer.
struct ManualImages {
  struct Request {
    std::filesystem::path url;
    CardImageSource::Done done;
    std::weak_ptr<void> interest;
  };
  std::vector<Request> requests;

  CardImageSource source() {
    const auto ask = [this](const CardImageSource::Request& request, CardImageSource::Done done) {
      auto interest = std::make_shared<int>(0);
      requests.push_back(Request{request.url, std::move(done), interest});
      return CardImageSource::Interest(interest);
    };
    return CardImageSource{.cardPicture = ask, .favicon = ask};
  }
};

Glib::RefPtr<Gdk::Texture> solidTexture(int width, int height) {
  std::vector<guchar> pixels(static_cast<std::size_t>(width * height * 4), 0x80);
  GBytes* bytes = g_bytes_new(pixels.data(), pixels.size());
  GdkTexture* texture =
      gdk_memory_texture_new(width, height, GDK_MEMORY_R8G8B8A8, bytes, static_cast<gsize>(width * 4));
  g_bytes_unref(bytes);
  return Glib::wrap(texture);
}

Glib::RefPtr<ItemGridEntry> entryWithPicture(const std::string& id, const std::string& picture) {
  ItemCardContent content{.id = id, .title = id, .imageURL = picture};
  content.thumbnailLoadID = ItemCardContent::loadID(content.imageURL, "1.0");
  content.faviconLoadID = ItemCardContent::loadID(std::nullopt, "1.0");
  return ItemGridEntry::create(std::move(content), {});
}

// A card reused for another item never shows the earlier item's picture, however late it comes.
TEST(ItemCard, APictureForTheItemACardShowedBeforeIsIgnored) {
  test::initGtk();
  ManualImages images;
  const CardImageSource source = images.source();
  ItemCardView card(source, {});
  card.bind(entryWithPicture("a", "/pictures/a.png"));
  card.bind(entryWithPicture("b", "/pictures/b.png"));
  ASSERT_EQ(images.requests.size(), 2u);
  EXPECT_EQ(images.requests[0].url, "/pictures/a.png");
  EXPECT_EQ(images.requests[1].url, "/pictures/b.png");
  // The first request's interest went with the rebinding.
  EXPECT_TRUE(images.requests[0].interest.expired());
  EXPECT_FALSE(images.requests[1].interest.expired());

  images.requests[0].done(solidTexture(4, 4));
  EXPECT_FALSE(card.thumbnailTexture());
  EXPECT_TRUE(card.showsThumbnailPlaceholder());

  const Glib::RefPtr<Gdk::Texture> pictureB = solidTexture(8, 8);
  images.requests[1].done(pictureB);
  EXPECT_EQ(card.thumbnailTexture(), pictureB);
  EXPECT_FALSE(card.showsThumbnailPlaceholder());

  // Off screen, the card lets go of the picture and ignores a late second answer.
  card.unbind();
  EXPECT_FALSE(card.thumbnailTexture());
  images.requests[1].done(solidTexture(8, 8));
  EXPECT_FALSE(card.thumbnailTexture());

  // An answer arriving after the card is gone does nothing.
  std::optional<CardImageSource::Done> late;
  {
    ItemCardView gone(source, {});
    gone.bind(entryWithPicture("c", "/pictures/c.png"));
    late = images.requests.back().done;
  }
  (*late)(solidTexture(2, 2));
}

// The card's looks follow the state the grid gives it, also when only the state changes.
TEST(ItemCard, ShowsItsSelectionHighlightAndCheckMark) {
  test::initGtk();
  const CardImageSource none;
  ItemCardView card(none, {});
  struct Case {
    const char* name;
    ItemCardState state;
    bool selectedLook;
    bool saved;
    bool checkMark;
    bool checked;
  };
  const Case cases[] = {
      {"plain", {}, false, false, false, false},
      {"selected", {.isSelected = true}, true, false, false, false},
      {"just captured", {.isRecentlyCaptured = true}, false, true, false, false},
      {"selection mode, not chosen", {.isSelecting = true}, false, false, true, false},
      {"selection mode, chosen", {.isSelected = true, .isSelecting = true}, true, false, true,
       true},
  };
  const Glib::RefPtr<ItemGridEntry> entry = entryWithPicture("a", "/pictures/a.png");
  card.bind(entry);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    entry->update(entry->content(), c.state);
    EXPECT_EQ(card.looksSelected(), c.selectedLook);
    EXPECT_EQ(card.showsSavedBadge(), c.saved);
    EXPECT_EQ(card.showsCheckMark(), c.checkMark);
    EXPECT_EQ(card.checkMarkChecked(), c.checked);
  }
}

// The library window's cards show what their items hold.
TEST(ItemGrid, CardsShowBadgesTagsAndPictures) {
  const auto tags = [](int count) {
    std::vector<ItemTag> made;
    for (int index = 1; index <= count; ++index) {
      made.push_back(ItemTag{.name = "tag" + std::to_string(index), .origin = TagOrigin::manual});
    }
    return made;
  };
  auto counts = std::make_shared<test::IdleCardImageSource::Counts>();
  GridWindow window({.fill =
                         [&tags](test::ViewModelLibrary& library) {
                           std::map<std::string, std::string> ids;
                           ids["five"] = library.add({.url = "https://a.example/five", .tags = tags(5)}).id;
                           ids["three"] = library.add({.url = "https://a.example/three", .tags = tags(3)}).id;
                           ids["failed"] = library.add({.url = "https://b.example/", .failed = true}).id;
                           ids["waiting"] = library
                                                .add({.url = "https://c.example/",
                                                      .captureWaitingAt = library.now})
                                                .id;
                           return ids;
                         },
                     .cardImages = test::IdleCardImageSource::make(counts)});
  window.settleGrid();
  ItemGridPane& grid = window.grid();

  ItemCardView* five = grid.cardFor(window.id("five"));
  ItemCardView* three = grid.cardFor(window.id("three"));
  ItemCardView* failed = grid.cardFor(window.id("failed"));
  ItemCardView* waiting = grid.cardFor(window.id("waiting"));
  ASSERT_TRUE(five && three && failed && waiting);
  EXPECT_EQ(five->tagChipTexts(), (std::vector<std::string>{"#tag1", "#tag2", "#tag3"}));
  EXPECT_EQ(five->moreTagsText(), "+2");
  EXPECT_EQ(three->tagChipTexts(), (std::vector<std::string>{"#tag1", "#tag2", "#tag3"}));
  EXPECT_EQ(three->moreTagsText(), "");
  EXPECT_FALSE(failed->showsTags());

  EXPECT_EQ(failed->badgeTexts(), (std::vector<std::string>{text("失敗: %@", {text("読み込み時間超過")})}));
  EXPECT_TRUE(failed->deleteMenuButton().get_visible());
  EXPECT_EQ(failed->captureLabel().get_text().raw(), text("確認して再取り込み"));
  // Tooltips are answered when asked for; binding sets none eagerly.
  EXPECT_EQ(queriedTooltip(failed->captureButton()), failed->entry()->content().captureTooltip);
  EXPECT_FALSE(queriedTooltip(failed->captureButton()).empty());
  EXPECT_EQ(gtk_widget_get_tooltip_text(GTK_WIDGET(failed->captureButton().gobj())), nullptr);
  EXPECT_TRUE(five->badgeTexts().empty());
  EXPECT_FALSE(five->deleteMenuButton().get_visible());
  EXPECT_TRUE(waiting->showsReminderIcon());
  EXPECT_FALSE(five->showsReminderIcon());

  // The stored captures are no pictures a decoder reads: the placeholder stays.
  EXPECT_TRUE(test::waitUntil([&] { return counts->delivered >= 3; }));
  EXPECT_TRUE(five->showsThumbnailPlaceholder());
  EXPECT_EQ(five->placeholderLabel().get_text().raw(), text("画像なし"));
  EXPECT_EQ(failed->placeholderLabel().get_text().raw(), text("キャプチャ失敗"));

  // "削除…" of the failed card asks for its deletion; "削除" in the question asks the view model.
  int confirmed = 0;
  window.content().commands().confirmPendingDelete.connect([&confirmed] { ++confirmed; });
  failed->chooseDelete();
  window.settle();
  EXPECT_EQ(window.viewModel().pendingDeleteItemIDs(),
            std::vector<std::string>{window.id("failed")});
  ASSERT_NE(window.content().deleteConfirmation(), nullptr);
  window.content().deleteConfirmation()->response(Gtk::ResponseType::OK);
  window.settle();
  EXPECT_EQ(confirmed, 1);
  EXPECT_EQ(window.viewModel().pendingDeleteItemIDs(), std::nullopt);
}

TEST(ItemGrid, CardsShowTheFixturePicturesTopFirst) {
  auto counts = std::make_shared<test::IdleCardImageSource::Counts>();
  GridWindow window({.fill =
                         [](test::ViewModelLibrary& library) {
                           test::FixtureLibrary::Options options =
                               test::FixtureLibrary::doneWhen(library.now);
                           options.itemCount = 6;
                           options.brokenCount = 0;
                           test::FixtureLibrary::generate(library.libraryURL(), options);
                           return std::map<std::string, std::string>{};
                         },
                     .cardImages = test::IdleCardImageSource::make(counts)});
  window.settleGrid();
  EXPECT_TRUE(test::waitUntil([&] { return counts->delivered >= 6; }));
  window.settle();
  int withPicture = 0;
  for (const ItemCardView* card : window.grid().cards()) {
    if (!card->entry() || !card->thumbnailTexture()) continue;
    ++withPicture;
    // The fixture's pages are 320 pixels wide: the card keeps the width and cuts the height.
    EXPECT_EQ(card->thumbnailTexture()->get_width(), 320);
    EXPECT_EQ(card->thumbnailTexture()->get_height(), CardImageSource::cardPictureMaxPixelHeight);
    EXPECT_TRUE(card->faviconPaintable());
  }
  EXPECT_GE(withPicture, 4);
  test::saveScreenshotIfAsked(window.window(), "item-grid-pictures");
}

// Whether a card picture shows exactly the top rows of `page`, as the thumbnail service made it
// from the stored card picture.
bool showsTopOf(const Glib::RefPtr<Gdk::Texture>& texture, const Bitmap& page) {
  if (!texture || texture->get_width() != page.width() ||
      texture->get_height() > page.height()) {
    return false;
  }
  const auto width = static_cast<std::size_t>(texture->get_width());
  std::vector<std::uint8_t> pixels(width * 4 * static_cast<std::size_t>(texture->get_height()));
  // Downloaded as Cairo's native ARGB: blue, green, red, alpha in memory.
  gdk_texture_download(texture->gobj(), pixels.data(), width * 4);
  for (int y = 0; y < texture->get_height(); ++y) {
    const std::uint8_t* expected = page.row(y);
    const std::uint8_t* shown = pixels.data() + static_cast<std::size_t>(y) * width * 4;
    for (std::size_t x = 0; x < width; ++x) {
      if (shown[4 * x] != expected[4 * x + 2] || shown[4 * x + 1] != expected[4 * x + 1] ||
          shown[4 * x + 2] != expected[4 * x]) {
        return false;
      }
    }
  }
  return true;
}

// A stored card picture cut short on disk while its capture is intact: the card shows the top
// of the capture, cut on the thumbnail service's workers, and the stored picture is written
// again, so it decodes the next time.
TEST(ItemGrid, ACardPictureThatCannotBeDecodedIsMadeAgainFromTheCapture) {
  test::initGtk();
  const test::FixtureImage::Page page{
      .width = 320, .height = 600, .siteColour = {200, 70, 40}, .variation = 3, .generation = 1};
  test::ViewModelLibrary library;
  // Card pictures stored lossless compare pixel for pixel.
  AppSettings::setCaptureQuantizationEnabled(false, library.defaults());
  const ItemMetadata added = library.add({.url = "https://broken-card.example/",
                                          .image = test::FixtureImage::pagePNG(page),
                                          .imageWidth = 320,
                                          .imageHeight = 600});
  ASSERT_EQ(CardThumbnailSync::sync(library.store(), added.id, std::nullopt),
            CardThumbnailSync::Outcome::written);
  const std::filesystem::path stored =
      library.store().imageURL(added.id, CardThumbnailSync::fileName);
  std::filesystem::resize_file(stored, std::filesystem::file_size(stored) / 2);
  ASSERT_FALSE(CaptureImageLoader::loadCardThumbnail(stored, 640, 360, 3000));
  const std::unique_ptr<LibraryViewModel> model = library.open();

  CaptureThumbnailService thumbnails;
  const CardImageSource source = thumbnailCardImages(thumbnails, cardPictureRepair(*model));
  std::optional<Glib::RefPtr<Gdk::Texture>> shown;
  const CardImageSource::Interest interest = source.cardPicture(
      CardImageSource::Request{.itemID = added.id, .url = stored, .cacheVersion = "1"},
      [&](Glib::RefPtr<Gdk::Texture> texture) { shown = std::move(texture); });
  ASSERT_TRUE(test::waitUntil([&] { return shown.has_value(); }));
  EXPECT_TRUE(showsTopOf(*shown, test::FixtureImage::pageBitmap(page)));

  test::ViewModelLibrary::waitForEdits(*model);
  const std::optional<Bitmap> rewritten =
      CaptureImageLoader::loadCardThumbnail(stored, 640, 360, 3000);
  ASSERT_TRUE(rewritten);
  EXPECT_EQ(rewritten->width(), 320);
}

// A new capture stored the way the capture window stores it and followed by the bookkeeping:
// the card shows "保存完了" on the highlight for eight seconds and the new page's top, which the
// real thumbnail service cuts from the fresh card picture.
TEST(ItemGrid, AfterACaptureTheCardIsHighlightedForEightSecondsAndShowsTheNewPage) {
  const auto pageOf = [](std::int64_t generation) {
    return test::FixtureImage::Page{.width = 320,
                                    .height = 600,
                                    .siteColour = {40, 90, 200},
                                    .variation = 7,
                                    .generation = generation};
  };
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> delayed;
  std::string url;
  CaptureThumbnailService thumbnails;
  GridWindow window({.fill =
                         [&](test::ViewModelLibrary& library) {
                           // Card pictures stored lossless compare pixel for pixel.
                           AppSettings::setCaptureQuantizationEnabled(false, library.defaults());
                           library.timer = [&](std::chrono::milliseconds delay,
                                               std::function<void()> work) {
                             delayed.emplace_back(delay, std::move(work));
                           };
                           const ItemMetadata item = library.add(
                               {.url = "https://a.example/page",
                                .image = test::FixtureImage::pagePNG(pageOf(1)),
                                .imageWidth = 320,
                                .imageHeight = 600});
                           url = item.url;
                           return std::map<std::string, std::string>{{"page", item.id}};
                         },
                     .cardImages = thumbnailCardImages(thumbnails)});
  window.settleGrid();
  const std::string id = window.id("page");
  const Bitmap before = test::FixtureImage::pageBitmap(pageOf(1));
  const Bitmap after = test::FixtureImage::pageBitmap(pageOf(2));
  const auto card = [&] { return window.grid().cardFor(id); };
  ASSERT_TRUE(test::waitUntil([&] { return card() && showsTopOf(card()->thumbnailTexture(), before); }));
  EXPECT_FALSE(card()->showsSavedBadge());

  CaptureAttempt attempt = test::succeededAttempt(window.library().now + std::chrono::hours(1));
  attempt.imageData = test::FixtureImage::pagePNG(pageOf(2));
  attempt.pixelWidth = 320;
  attempt.pixelHeight = 600;
  window.library().store().ingest(url, attempt);
  window.viewModel().finishCaptureBookkeeping(id, true);
  test::ViewModelLibrary::waitForEdits(window.viewModel());
  window.settle();

  EXPECT_TRUE(test::waitUntil([&] { return card() && showsTopOf(card()->thumbnailTexture(), after); }));
  EXPECT_TRUE(card()->showsSavedBadge());
  EXPECT_TRUE(window.store().loadItem(id).capture.thumbPath.has_value());
  // The highlight ends after its eight seconds.
  ASSERT_EQ(delayed.size(), 1u);
  EXPECT_EQ(delayed.front().first, std::chrono::seconds(8));
  delayed.front().second();
  window.settle();
  EXPECT_FALSE(card()->showsSavedBadge());
}

// ---- Clicks ----

TEST(ItemGrid, AClickSelectsAndADoubleClickAlsoOpensTheCapture) {
  GridWindow window({.fill = generatedItems(8)});
  ItemGridPane& grid = window.grid();
  std::vector<std::string> opened;
  window.viewModel().signalCaptureRequested().connect(
      [&opened](const std::string& url, const std::optional<std::string>&) { opened.push_back(url); });
  const std::vector<std::string> ids = grid.shownItemIDs();

  grid.activateItem(1, Activation::singleClick);
  window.settle();
  EXPECT_EQ(window.viewModel().selectedItemID(), ids[1]);
  EXPECT_EQ(grid.markedItemID(), ids[1]);
  EXPECT_TRUE(opened.empty());

  grid.activateItem(2, Activation::doubleClick);
  window.settle();
  EXPECT_EQ(window.viewModel().selectedItemID(), ids[2]);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], window.viewModel().selectedItem()->url);
}

// The road that reached 127.0.0.1 unasked: a sitemap's local page added, then taken off the
// waiting list, is asked about before a double click opens it, since no capture of it ever
// succeeded; a public page opens at once.
TEST(ItemGrid, ADoubleClickOnALocalPageNeverCapturedAsksFirst) {
  GridWindow window({.fill = generatedItems(8)});
  const ItemMetadata dismissed = test::registeredThenDismissed(
      window.store(), "http://127.0.0.1:8080/admin", test::dateAt(1'699'000'000));
  window.viewModel().reload();
  window.settle();
  std::vector<std::string> opened;
  std::vector<std::string> asked;
  window.viewModel().signalCaptureRequested().connect(
      [&opened](const std::string& url, const std::optional<std::string>&) { opened.push_back(url); });
  window.viewModel().signalLocalWaitingCaptureRequested().connect(
      [&asked](const std::string& url) { asked.push_back(url); });
  ItemGridPane& grid = window.grid();
  const std::vector<std::string> ids = grid.shownItemIDs();
  const auto local = std::find(ids.begin(), ids.end(), dismissed.id);
  ASSERT_NE(local, ids.end());
  const auto localPosition = static_cast<std::size_t>(local - ids.begin());
  const std::size_t publicPosition = localPosition == 0 ? 1 : 0;
  for (const std::size_t position : {localPosition, publicPosition}) {
    grid.activateItem(position, Activation::doubleClick);
    window.settle();
  }
  EXPECT_EQ(asked, std::vector<std::string>{"http://127.0.0.1:8080/admin"});
  EXPECT_EQ(opened, std::vector<std::string>{window.store().loadItem(ids[publicPosition]).url});
}

// A real click whose press lands on the picture placeholder still counts when the picture
// arrives, and hides the placeholder, before the button is released.
TEST(ItemGrid, AClickCountsWhenTheCardsPictureArrivesBetweenPressAndRelease) {
  ManualImages images;
  GridWindow window({.fill = test::generatedLibrary([](test::FixtureLibrary::Options& options) {
                        options.itemCount = 4;
                        options.drawsImages = true;
                        options.imageWidth = 64;
                        options.imageHeight = 96;
                      }),
                      .cardImages = images.source()});
  window.settleGrid();
  // A card whose picture is asked for and not handed in yet.
  std::string id;
  ItemCardView* card = nullptr;
  for (const std::string& shown : window.grid().shownItemIDs()) {
    card = window.grid().cardFor(shown);
    if (card && card->entry()->content().imageURL) {
      id = shown;
      break;
    }
  }
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(card->showsThumbnailPlaceholder());
  const auto request = std::find_if(images.requests.begin(), images.requests.end(),
                                    [&](const ManualImages::Request& asked) {
                                      return asked.url == card->entry()->content().imageURL;
                                    });
  ASSERT_NE(request, images.requests.end());

  // Every press the window gets is seen here first, and left to the widgets below.
  bool pressed = false;
  const Glib::RefPtr<Gtk::GestureClick> watch = Gtk::GestureClick::create();
  watch->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  watch->signal_pressed().connect([&pressed](int, double, double) { pressed = true; });
  window.window().add_controller(watch);
  test::RealPointer::WindowPoint at;
  ASSERT_TRUE(test::RealPointer::windowPoint(GTK_WIDGET(card->gobj()), card->get_width() / 2.0,
                                             ItemCardView::thumbnailHeight / 2.0, at));
  ASSERT_TRUE(test::RealPointer::xdotool({"mousemove", "--window", std::to_string(at.window),
                                          std::to_string(at.x), std::to_string(at.y),
                                          "mousedown", "1"}));
  ASSERT_TRUE(test::waitUntil([&pressed] { return pressed; }, 20s));

  request->done(solidTexture(64, 32));
  window.waitForPaintedFrame();
  ASSERT_FALSE(card->showsThumbnailPlaceholder());
  ASSERT_TRUE(test::RealPointer::xdotool({"mouseup", "1"}));
  EXPECT_TRUE(test::waitUntil(
      [&window, &id] { return window.viewModel().selectedItemID() == id; }, 20s));
  window.window().remove_controller(watch);
}

TEST(ItemGrid, InSelectionModeASingleClickTogglesAfterTheDoubleClickInterval) {
  GridWindow window({.fill = generatedItems(8)});
  window.settleGrid();
  std::vector<std::string> toggled;
  window.content().commands().toggleItemSelection.connect(
      [&toggled](const std::string& id) { toggled.push_back(id); });
  window.viewModel().setIsSelecting(true);
  window.settle();
  const std::string id = window.grid().shownItemIDs()[0];
  ItemCardView* card = window.grid().cardFor(id);
  ASSERT_TRUE(card);
  EXPECT_TRUE(card->showsCheckMark());
  EXPECT_FALSE(card->checkMarkChecked());

  // A double click never toggles.
  card->activation().released(1);
  card->activation().released(2);
  test::runFor(700ms);
  EXPECT_TRUE(toggled.empty());

  // A single click counts once the interval has passed.
  card->activation().released(1);
  EXPECT_TRUE(toggled.empty());
  EXPECT_TRUE(test::waitUntil([&] { return !toggled.empty(); }, 30s));
  EXPECT_EQ(toggled, std::vector<std::string>{id});
  EXPECT_EQ(window.viewModel().selectedItemID(), std::nullopt);

  window.viewModel().setSelectedItemIDs({id});
  window.settle();
  EXPECT_TRUE(card->checkMarkChecked());
  EXPECT_TRUE(card->looksSelected());
  EXPECT_EQ(window.grid().markedItemID(), "");
}

TEST(ItemGrid, SelectingAnItemOutOfViewScrollsItsCardIntoView) {
  GridWindow window({.fill = generatedItems(60)});
  window.settleGrid();
  ASSERT_EQ(window.scroll()->get_value(), 0);
  const std::string last = window.grid().shownItemIDs().back();
  EXPECT_FALSE(window.cardTop(last));
  window.viewModel().setSelectedItemID(last);
  window.settleGrid();
  EXPECT_GT(window.scroll()->get_value(), 0);
  const std::optional<double> top = window.cardTop(last);
  ASSERT_TRUE(top);
  EXPECT_GE(*top, 0);
  EXPECT_LT(*top, window.scroll()->get_page_size());
  EXPECT_TRUE(window.grid().cardFor(last)->looksSelected());
}

// A capture selects its card and brings it into view, whether the page is new (its card comes
// with the load that follows) or the selected page captured again while the grid was scrolled
// away from it.
TEST(ItemGrid, ACaptureBringsItsCardIntoView) {
  struct Case {
    const char* name;
    bool newPage;
  };
  for (const Case& c : {Case{"a new page", true}, Case{"the selected page again", false}}) {
    SCOPED_TRACE(c.name);
    GridWindow window({.fill = generatedItems(60)});
    window.settleGrid();
    const std::vector<std::string> shown = window.grid().shownItemIDs();
    std::string captured;
    if (c.newPage) {
      // The grid scrolled to its end; the new page's card comes first.
      window.viewModel().setSelectedItemID(shown.back());
      window.settleGrid();
      ASSERT_GT(window.scroll()->get_value(), 0);
      captured = window.store()
                     .ingest("https://new.example/page",
                             test::succeededAttempt(window.library().now + std::chrono::hours(1)))
                     .id;
    } else {
      // The last card selected, then the grid scrolled back to its top by hand.
      captured = shown.back();
      window.viewModel().setSelectedItemID(captured);
      window.settleGrid();
      window.scroll()->set_value(0);
      window.settleGrid();
      ASSERT_FALSE(window.cardTop(captured));
    }
    window.viewModel().finishCaptureBookkeeping(captured, true);
    test::ViewModelLibrary::waitForEdits(window.viewModel());
    window.settleGrid();
    EXPECT_EQ(window.viewModel().selectedItemID(), captured);
    ASSERT_TRUE(test::waitUntil([&] { return window.cardTop(captured).has_value(); }));
    const std::optional<double> top = window.cardTop(captured);
    ASSERT_TRUE(top);
    EXPECT_GE(*top + 1, 0);
    EXPECT_LT(*top, window.scroll()->get_page_size());
  }
}

// ---- Empty states ----

TEST(ItemGrid, AnEmptyLibraryGreetsTheUser) {
  struct Case {
    bool firstLaunch;
    std::function<void(LibraryViewModel&)> scope;
  };
  const Case cases[] = {
      {true, [](LibraryViewModel&) {}},
      {false, [](LibraryViewModel&) {}},
      // A search or a tag filter in an empty library still shows the greeting.
      {false, [](LibraryViewModel& viewModel) { viewModel.setSearchText("anything"); }},
      {false, [](LibraryViewModel& viewModel) { viewModel.toggleTag("news"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstLaunch);
    int legacyRequests = 0;
    GridWindow window({.isTrueFirstLaunch = [&c] { return c.firstLaunch; }});
    c.scope(window.viewModel());
    window.settle();
    ItemGridPane& grid = window.grid();
    ASSERT_EQ(grid.shown(), Shown::libraryEmpty);
    LibraryEmptyStateView& empty = grid.libraryEmptyState();
    EXPECT_EQ(empty.titleLabel().get_text().raw(),
              text("Web ページを撮って、世代ごとに保存するライブラリです"));
    EXPECT_EQ(empty.summaryLabel().get_text().raw(),
              LibraryEmptyStateView::currentSettingsSummary(window.defaults()));
    EXPECT_EQ(empty.showsLegacyImport(), c.firstLaunch);
    window.content().commands().chooseLegacyLibraryFolder.connect(
        [&legacyRequests] { ++legacyRequests; });
    click(empty.ingestButton());
    click(empty.settingsButton());
    click(empty.chooseLegacyFolderButton());
    EXPECT_EQ(window.captureWindowRequests, 1);
    EXPECT_EQ(window.settingsRequests, 1);
    EXPECT_EQ(legacyRequests, 1);
    click(empty.bulkRegisterButton());
    EXPECT_NE(window.content().siteRegistrationSheet(), nullptr);
    EXPECT_TRUE(grid.shownItemIDs().empty());
  }
}

// Until the first load of the library is published the pane shows the loading page, never an
// empty state, whatever scope the user picks meanwhile; the spinner turns only while the page is
// on screen. The published load then brings the grid, or the greeting for a library without
// items, or, when the items folder cannot be read, the greeting under the banner that says the
// library was not read in full.
TEST(ItemGrid, ShowsTheLoadingPageUntilTheFirstLoadEnds) {
  struct Case {
    const char* name;
    std::int64_t items;
    bool failListing;
    Shown loaded;
  };
  const Case cases[] = {
      {"items", 3, false, Shown::grid},
      {"empty library", 0, false, Shown::libraryEmpty},
      {"unreadable items folder", 3, true, Shown::libraryEmpty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LibraryWindowFixture window({.fill = c.items > 0 ? generatedItems(c.items)
                                                          : test::LibraryWindowFixture::Fill{},
                                       .width = 1400,
                                       .height = 900,
                                       .holdsFirstLoad = true});
    ItemGridPane& grid = window.content().gridPane().itemGrid();
    ASSERT_FALSE(window.viewModel().hasLoaded());
    EXPECT_TRUE(test::waitUntil([&] { return grid.loadingSpinner().get_spinning(); }));
    EXPECT_EQ(grid.shown(), Shown::loading);
    EXPECT_TRUE(grid.loadingLabel().get_mapped());
    EXPECT_EQ(grid.loadingLabel().get_text().raw(), text("ライブラリを読み込み中…"));
    EXPECT_FALSE(grid.libraryEmptyState().get_mapped());
    EXPECT_FALSE(grid.filteredEmptyState().get_mapped());

    // A scope picked while loading keeps the loading page, and its count waits for the load.
    window.viewModel().selectSmartFolder(SmartFolder::all);
    ASSERT_TRUE(test::waitUntil([&] { return grid.showsNavigationBar(); }));
    EXPECT_EQ(grid.shown(), Shown::loading);
    EXPECT_EQ(grid.breadcrumbTexts(),
              std::vector<std::string>{SmartFolderLabel::label(SmartFolder::all)});

    // A hidden window stops the spinner; shown again, it turns again.
    window.window().set_visible(false);
    EXPECT_TRUE(test::waitUntil([&] { return !grid.loadingSpinner().get_spinning(); }));
    window.window().present();
    EXPECT_TRUE(test::waitUntil([&] { return grid.loadingSpinner().get_spinning(); }));

    window.releaseFirstLoad(c.failListing);
    ASSERT_TRUE(window.viewModel().hasLoaded());
    EXPECT_TRUE(test::waitUntil([&] { return grid.shown() == c.loaded; }));
    EXPECT_FALSE(grid.loadingSpinner().get_spinning());
    EXPECT_FALSE(grid.loadingLabel().get_mapped());
    EXPECT_EQ(grid.shownItemIDs().size(), c.loaded == Shown::grid ? std::size_t(c.items) : 0u);
    const std::vector<std::string> breadcrumb = grid.breadcrumbTexts();
    ASSERT_FALSE(breadcrumb.empty());
    EXPECT_EQ(breadcrumb.back(),
              KVNLocalization::itemCount(c.loaded == Shown::grid ? c.items : 0));
    bool readInPart = false;
    for (const MessageBanners::ShownBanner& banner : window.content().banners().shownBanners()) {
      readInPart = readInPart || banner.kind == MessageBanners::Kind::loadLimit;
    }
    EXPECT_EQ(readInPart, c.failListing);
  }
}

// The settings line names the automatic height limit as the settings window does, never as a
// limit of 0 pixels.
TEST(LibraryEmptyState, SummarisesTheCaptureSettings) {
  struct Case {
    const char* name;
    std::function<void(UserDefaults&)> set;
    std::string widths;
    std::string format;
    std::string quality;
    std::string height;
  };
  const Case cases[] = {
      {"defaults", [](UserDefaults&) {}, text("PC・スマホ（既定）"), text("軽量PNG（減色・既定）"),
       "1.5x", "25000px"},
      {"automatic height limit",
       [](UserDefaults& defaults) { defaults.setInteger(AppSettings::maxCaptureHeightKey, 0); },
       text("PC・スマホ（既定）"), text("軽量PNG（減色・既定）"), "1.5x",
       text("自動上限（メモリ保護あり）")},
      {"PC only, lossless, 2x, 40000",
       [](UserDefaults& defaults) {
         AppSettings::setCaptureWidthMode(AppSettings::CaptureWidthMode::pc, defaults);
         AppSettings::setCaptureQuantizationEnabled(false, defaults);
         defaults.setNumber(AppSettings::captureScaleKey, 2.0);
         defaults.setInteger(AppSettings::maxCaptureHeightKey, 40000);
       },
       text("PC のみ"), text("無劣化PNG"), "2x", "40000px"},
      {"every width",
       [](UserDefaults& defaults) {
         AppSettings::setCaptureWidthMode(AppSettings::CaptureWidthMode::all, defaults);
       },
       text("PC・タブレット・スマホ"), text("軽量PNG（減色・既定）"), "1.5x", "25000px"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TemporaryDirectory folder;
    UserDefaults defaults(folder / "defaults.json");
    c.set(defaults);
    const std::string summary = LibraryEmptyStateView::currentSettingsSummary(defaults);
    EXPECT_EQ(summary, text("撮影する幅: %@ ／ 保存形式: %@ ／ 画質: %@ ／ 高さ上限: %@",
                            {c.widths, c.format, c.quality, c.height}));
    EXPECT_EQ(summary.find(" 0px"), std::string::npos);
  }
}

TEST(FilteredEmptyState, TheFirstRuleThatAppliesChoosesTheTexts) {
  using Scope = FilteredEmptyStateView::Scope;
  const std::string recentHint = text("「すべて」を選ぶと全期間のアイテムを表示します。");
  struct Case {
    const char* name;
    Scope scope;
    std::string message;
    std::optional<std::string> hint;
  };
  const Case cases[] = {
      {"a search", {.searchText = "x", .selectedTags = {"b"}, .selectedDomain = "a.example"},
       text("検索条件に一致するアイテムはありません。"), text("キーワードを短くして試してください。")},
      {"a line break is a search", {.searchText = "\n"},
       text("検索条件に一致するアイテムはありません。"), text("キーワードを短くして試してください。")},
      {"spaces are no search", {.searchText = " \t ", .folder = SmartFolder::all},
       text("表示できるアイテムがありません。"), std::nullopt},
      {"tags in string order", {.selectedTags = {"b", "a", "日本"}},
       text("選択したタグ（%@）をすべて持つアイテムはありません。", {"a / b / 日本"}),
       text("タグはクリックで単独絞り込み、Ctrl+クリックで複数選択です。サイドバーの「解除」で外せます。")},
      {"a site in the recent folder", {.selectedDomain = "a.example", .folder = SmartFolder::recent},
       text("サイト「%@」のアイテムはありません。", {"a.example"}), recentHint},
      {"a site in the stale folder", {.selectedDomain = "a.example", .folder = SmartFolder::stale},
       text("サイト「%@」のアイテムはありません。", {"a.example"}), std::nullopt},
      {"recent", {.folder = SmartFolder::recent},
       text("最近 %lld ヶ月のアイテムはありません。", {3}), recentHint},
      {"frequent", {.folder = SmartFolder::frequent}, text("2回以上撮影したページはまだありません。"),
       std::nullopt},
      {"waiting", {.folder = SmartFolder::captureWaiting}, text("撮影待ちのアイテムはありません。"),
       text("ページ一括登録で追加したページや、撮影リマインダーの時刻を過ぎたページがここに並びます。")},
      {"reminders", {.folder = SmartFolder::reminderSet},
       text("リマインダーを設定したアイテムはありません。"),
       text("詳細画面または複数選択から撮影リマインダーを設定できます。")},
      {"stale", {.folder = SmartFolder::stale}, text("1 年以上更新のないアイテムはありません。"),
       std::nullopt},
      {"failed", {.folder = SmartFolder::failed}, text("失敗したアイテムはありません。"),
       text("取り込みに失敗したアイテムがここに並びます（現在はすべて成功しています）。")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FilteredEmptyStateView::Texts texts = FilteredEmptyStateView::texts(c.scope);
    EXPECT_EQ(texts.message, c.message);
    EXPECT_EQ(texts.hint, c.hint);
  }
}

// A library whose items are all 200 days old: the recent and the stale folders are empty.
TEST(ItemGrid, AnEmptyScopeExplainsItselfAndOffersItsAction) {
  GridWindow window({.fill = [](test::ViewModelLibrary& library) {
    std::map<std::string, std::string> ids;
    ids["old"] = library
                     .add({.url = "https://a.example/", .capturedAt = library.now - std::chrono::days(200)})
                     .id;
    return ids;
  }});
  ItemGridPane& grid = window.grid();
  FilteredEmptyStateView& empty = grid.filteredEmptyState();
  struct Case {
    const char* name;
    std::function<void(LibraryViewModel&)> scope;
    std::optional<std::string> action;
  };
  const Case cases[] = {
      {"stale", [](LibraryViewModel& viewModel) { viewModel.selectSmartFolder(SmartFolder::stale); },
       std::nullopt},
      {"a search of a line break only",
       [](LibraryViewModel& viewModel) {
         viewModel.selectSmartFolder(SmartFolder::stale);
         viewModel.setSearchText("\n");
       },
       std::nullopt},
      {"a search", [](LibraryViewModel& viewModel) { viewModel.setSearchText("nothing-matches"); },
       text("検索をクリア")},
      {"a site", [](LibraryViewModel& viewModel) { viewModel.openSite("none.example"); },
       text("サイト一覧へ戻る")},
      {"recent",
       [](LibraryViewModel& viewModel) { viewModel.selectSmartFolder(SmartFolder::recent); },
       text("すべて表示")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window.viewModel().setSearchText("");
    window.viewModel().selectSmartFolder(SmartFolder::all);
    c.scope(window.viewModel());
    window.settle();
    ASSERT_EQ(grid.shown(), Shown::filteredEmpty);
    EXPECT_EQ(empty.actionButton().get_visible(), c.action.has_value());
    if (c.action) EXPECT_EQ(empty.actionLabel().get_text().raw(), *c.action);
  }

  // "すべて表示" moves to the whole library as a step that Back undoes.
  const std::size_t recorded = window.viewModel().folderNavigationHistory().states.size();
  click(empty.actionButton());
  window.settle();
  EXPECT_EQ(window.viewModel().selectedFolder(), SmartFolder::all);
  EXPECT_EQ(window.viewModel().folderNavigationHistory().states.size(), recorded + 1);
  EXPECT_EQ(grid.shown(), Shown::grid);
  ASSERT_TRUE(grid.showsNavigationBar());
  EXPECT_TRUE(grid.backButton().get_sensitive());
}

// ---- Selection toolbar ----

TEST(SelectionToolbar, CountsTheSelectionAndOffersTheBulkActions) {
  GridWindow window({.fill = generatedItems(5)});
  SelectionToolbarView& toolbar = window.grid().selectionToolbar();
  LibraryCommandSignals& commands = window.content().commands();
  std::vector<std::string> asked;
  commands.toggleSelectionMode.connect([&asked] { asked.push_back("mode"); });
  commands.selectAllDisplayed.connect([&asked] { asked.push_back("all"); });
  commands.showBulkSchedule.connect([&asked] { asked.push_back("set"); });
  commands.bulkRemoveSchedule.connect([&asked] { asked.push_back("remove"); });

  EXPECT_EQ(toolbar.modeLabel().get_text().raw(), text("複数選択モード"));
  EXPECT_FALSE(toolbar.showsSelectionControls());
  click(toolbar.modeButton());
  EXPECT_EQ(asked, std::vector<std::string>{"mode"});

  window.viewModel().setIsSelecting(true);
  window.settle();
  EXPECT_EQ(toolbar.modeLabel().get_text().raw(), text("完了"));
  ASSERT_TRUE(toolbar.showsSelectionControls());
  EXPECT_EQ(toolbar.countLabel().get_text().raw(), text("%lld 件選択中", {0}));
  EXPECT_TRUE(toolbar.showsHint());
  for (Gtk::Button* button :
       {&toolbar.setReminderButton(), &toolbar.removeReminderButton(), &toolbar.deleteButton()}) {
    EXPECT_FALSE(button->get_sensitive());
  }
  EXPECT_EQ(toolbar.selectAllButton().get_label().raw(), text("すべて選択"));
  click(toolbar.selectAllButton());
  EXPECT_EQ(asked, (std::vector<std::string>{"mode", "all"}));

  const std::vector<std::string> ids = window.grid().shownItemIDs();
  window.viewModel().setSelectedItemIDs({ids[0], ids[3]});
  window.settle();
  EXPECT_EQ(toolbar.countLabel().get_text().raw(), text("%lld 件選択中", {2}));
  EXPECT_FALSE(toolbar.showsHint());
  click(toolbar.setReminderButton());
  click(toolbar.removeReminderButton());
  EXPECT_EQ(asked, (std::vector<std::string>{"mode", "all", "set", "remove"}));
  EXPECT_TRUE(toolbar.deleteButton().get_sensitive());

  // Everything shown selected: the button clears the selection itself.
  window.viewModel().setSelectedItemIDs(std::set<std::string>(ids.begin(), ids.end()));
  window.settle();
  EXPECT_EQ(toolbar.selectAllButton().get_label().raw(), text("すべて解除"));
  click(toolbar.selectAllButton());
  EXPECT_TRUE(window.viewModel().selectedItemIDs().empty());
  test::saveScreenshotIfAsked(window.window(), "item-grid-selection-toolbar");
}

// In selection mode the bar keeps its rows and its buttons their places when the first card is
// clicked, so a quick second click lands where the pointer aimed. Several window widths, so
// the bar is seen in one row and stacked.
TEST(SelectionToolbar, KeepsItsControlsInPlaceAtTheFirstSelectedCard) {
  for (const int width : {1400, 1100, 900, 760}) {
    SCOPED_TRACE(width);
    test::LibraryWindowFixture window(
        {.fill = generatedItems(8), .width = width, .height = 800});
    window.viewModel().selectSmartFolder(SmartFolder::all);
    window.viewModel().setIsSelecting(true);
    window.settle();
    ItemGridPane& grid = window.content().gridPane().itemGrid();
    SelectionToolbarView& toolbar = grid.selectionToolbar();
    ASSERT_TRUE(test::waitUntil([&] { return !grid.cards().empty(); }, 30s));
    window.waitForPaintedFrame();
    window.waitForPaintedFrame();
    const auto place = [&](Gtk::Widget& widget) {
      double x = 0;
      double y = 0;
      widget.translate_coordinates(window.window(), 0, 0, x, y);
      return std::pair(x, y);
    };
    const int toolbarHeight = toolbar.get_height();
    const auto deletePlace = place(toolbar.deleteButton());
    const std::string first = grid.shownItemIDs().front();
    ItemCardView* card = grid.cardFor(first);
    ASSERT_NE(card, nullptr);
    const auto cardPlace = place(*card);
    ASSERT_TRUE(test::clickItemCard(window, first));
    ASSERT_TRUE(test::waitUntil([&] { return window.viewModel().selectedItemIDs().size() == 1; }));
    window.settle();
    window.waitForPaintedFrame();
    window.waitForPaintedFrame();
    EXPECT_FALSE(toolbar.showsHint());
    EXPECT_EQ(toolbar.get_height(), toolbarHeight);
    EXPECT_EQ(place(toolbar.deleteButton()), deletePlace);
    EXPECT_EQ(place(*card), cardPlace);
  }
}

TEST(SelectionToolbar, AllDisplayedSelectedMeansTheFirst300) {
  std::vector<LibraryItem> displayed;
  for (int index = 0; index < 350; ++index) {
    displayed.push_back(std::make_shared<const ItemMetadata>(
        ItemMetadata{.id = "item" + std::to_string(index)}));
  }
  const auto firstIDs = [&displayed](int count) {
    std::set<std::string> ids;
    for (int index = 0; index < count; ++index) ids.insert(displayed[index]->id);
    return ids;
  };
  struct Case {
    const char* name;
    std::vector<LibraryItem> displayed;
    std::set<std::string> selected;
    bool expected;
  };
  const Case cases[] = {
      {"the first 300 of 350", displayed, firstIDs(300), true},
      {"299 of them", displayed, firstIDs(299), false},
      {"no items, no selection", {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SelectionToolbarView::allDisplayedSelected(c.displayed, c.selected), c.expected);
  }
}

}  // namespace
}  // namespace kvn
