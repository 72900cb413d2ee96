#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AppTestSupport.hpp"
#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNCore/Library/SmartFolder.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Library/SmartFolderLabel.hpp"
#include "KavennaApp/MainWindow/ContentView.hpp"
#include "KavennaApp/MainWindow/MainSplitMetrics.hpp"
#include "KavennaApp/MainWindow/SidebarCell.hpp"
#include "KavennaApp/MainWindow/SidebarEntry.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "KavennaApp/Shell/MainWindow.hpp"
#include "Support/FileText.hpp"
#include "Support/FixtureLibrary.hpp"
#include "Support/LibraryWindowFixture.hpp"
#include "Support/ViewModelLibrary.hpp"
#include "Support/LocalizedText.hpp"
#include "Support/RealPointer.hpp"

namespace kvn {
namespace {

using namespace std::chrono_literals;

// ---- A small library on disk, made with the store's own ingest ----

// One page of the test library, named by `key` in the tests.
struct Page {
  std::string key;
  test::ViewModelLibrary::Item item;
};

// Seven readable items on three hosts, three tags, one item waiting for capture, one failed
// capture, one stale item, one unreadable record and one record of a newer data format. Every
// page has words of its own in its URL, title and body text, so a search finds it alone.
std::vector<Page> libraryPages(Date now) {
  const auto daysAgo = [now](int days) { return now - std::chrono::days(days); };
  const auto tags = [](std::vector<std::string> names) {
    std::vector<ItemTag> tags;
    for (std::string& name : names) {
      tags.push_back(ItemTag{.name = std::move(name), .origin = TagOrigin::manual});
    }
    return tags;
  };
  return {
      {"home",
       {.url = "https://a.example/", .capturedAt = daysAgo(10), .earlierCaptures = 1,
        .title = "Alpha home", .bodyText = "Body of home", .tags = tags({"design"})}},
      {"about",
       {.url = "https://a.example/about", .capturedAt = daysAgo(20), .title = "Alpha about",
        .bodyText = "Body of about", .tags = tags({"design", "news"})}},
      {"old",
       {.url = "https://a.example/old", .capturedAt = daysAgo(400), .title = "Alpha archive",
        .bodyText = "Body of old", .tags = tags({"news"})}},
      {"beta",
       {.url = "https://b.example/", .capturedAt = daysAgo(5), .title = "Beta home",
        .bodyText = "Body of beta", .tags = tags({"design"}), .captureWaitingAt = daysAgo(1)}},
      {"blog", {.url = "https://b.example/blog", .capturedAt = daysAgo(3), .failed = true}},
      {"gamma",
       {.url = "https://c.example/", .capturedAt = daysAgo(200), .title = "Gamma home",
        .bodyText = "Body of gamma", .tags = tags({"日本語タグ"})}},
      {"contact",
       {.url = "https://c.example/contact", .capturedAt = daysAgo(30), .title = "Gamma contact",
        .bodyText = "Body of contact"}},
  };
}

// The format version of the record this program cannot read.
constexpr int newerSchemaVersion = 7;

// Fills the library with the pages above, an unreadable record and a record of a newer format;
// the item id of each page by its key.
std::map<std::string, std::string> fillLibrary(test::ViewModelLibrary& library) {
  std::map<std::string, std::string> ids;
  for (const Page& page : libraryPages(library.now)) ids[page.key] = library.add(page.item).id;
  library.writeRecord("broken-record", "{\"id\": ");
  const ItemMetadata future = library.add({.url = "https://c.example/future"});
  auto record = nlohmann::json::parse(test::fileText(library.store().metadataURL(future.id)));
  record["schemaVersion"] = newerSchemaVersion;
  library.writeRecord(future.id, record.dump());
  return ids;
}

std::vector<std::string> tagNames(const ItemMetadata& item) {
  std::vector<std::string> names;
  for (const ItemTag& tag : item.tags) names.push_back(tag.name);
  return names;
}

// ---- The real main window on that library ----

// The library window on the pages above unless given other items.
class LibraryWindow : public test::LibraryWindowFixture {
 public:
  explicit LibraryWindow(const std::function<void(UserDefaults&)>& prepare = {},
                         const Fill& fill = fillLibrary)
      : LibraryWindowFixture(Options{.fill = fill, .prepare = prepare}) {}

  // The keys of the pages the library pane lists, top to bottom.
  std::vector<std::string> listedKeys() {
    std::vector<std::string> keys;
    for (const std::string& listed : content().gridPane().listedItemIDs()) {
      for (const auto& [key, itemID] : ids()) {
        if (itemID == listed) keys.push_back(key);
      }
    }
    return keys;
  }
};

using test::text;

// A click on a button as the pointer makes it. (Activating a button instead plays the press
// for a moment first and reports the click later.)
void click(Gtk::Button& button) { g_signal_emit_by_name(button.gobj(), "clicked"); }

std::set<std::string> asSet(std::vector<std::string> values) {
  return std::set<std::string>(values.begin(), values.end());
}

// ---- Layout ----

TEST(LibraryWindow, ShowsEveryPartOfTheLayoutForTheLoadedLibrary) {
  LibraryWindow window;
  ContentView& content = window.content();

  CaptureBar& bar = content.captureBar();
  EXPECT_EQ(bar.confirmAndCaptureButton().get_label().raw(), text("確認して取り込み"));
  EXPECT_EQ(bar.bulkRegistrationButton().get_label().raw(), text("ページを一括登録"));
  EXPECT_TRUE(content.onboardingHint().get_visible());
  EXPECT_TRUE(content.searchBar().get_visible());
  EXPECT_EQ(content.searchBar().field().get_placeholder_text().raw(),
            text("検索（タイトル / URL / 説明 / 本文）"));

  // The unreadable record and the newer-format record each have their orange banner.
  const std::vector<MessageBanners::ShownBanner> banners = content.banners().shownBanners();
  ASSERT_EQ(banners.size(), 2u);
  EXPECT_EQ(banners[0].kind, MessageBanners::Kind::skippedItems);
  EXPECT_FALSE(banners[0].isError);
  EXPECT_NE(banners[0].text.find("metadata.json"), std::string::npos) << banners[0].text;
  EXPECT_EQ(banners[0].text.rfind("1 ", 0), 0u) << banners[0].text;
  EXPECT_EQ(banners[1].kind, MessageBanners::Kind::newerSchema);
  EXPECT_NE(banners[1].text.find("schemaVersion 7"), std::string::npos) << banners[1].text;

  // Seven smart folders with the counts of the library above.
  struct FolderCase {
    SmartFolder folder;
    std::string count;
  };
  const FolderCase folders[] = {
      {SmartFolder::recent, "5"},         {SmartFolder::all, "7"},
      {SmartFolder::frequent, "1"},       {SmartFolder::captureWaiting, "1"},
      {SmartFolder::reminderSet, "0"},    {SmartFolder::stale, "1"},
      {SmartFolder::failed, "1"},
  };
  for (const FolderCase& c : folders) {
    SCOPED_TRACE(std::string(c.folder.rawValue()));
    SidebarRow& row = window.sidebar().smartFolderRow(c.folder);
    EXPECT_EQ(row.title(), SmartFolderLabel::label(c.folder));
    EXPECT_EQ(row.countText(), c.count);
    EXPECT_EQ(row.isSelected(), c.folder == SmartFolder::recent);
  }
  EXPECT_EQ(window.sidebar().sitesRow().title(), text("サイト"));
  EXPECT_EQ(window.sidebar().sitesRow().countText(), "3");
  EXPECT_FALSE(window.sidebar().sitesRow().isSelected());

  // The tag section: every tag with its count, the untagged row, no filter yet.
  ASSERT_TRUE(window.sidebar().showsTagSection());
  EXPECT_EQ(window.sidebar().tagHeaderCountText(), "3");
  EXPECT_FALSE(window.sidebar().clearTagFilterButton().get_visible());
  EXPECT_FALSE(window.sidebar().matchModePicker().get_visible());
  EXPECT_EQ(window.sidebar().tagRowNames(),
            (std::vector<std::string>{"design", "news", "日本語タグ"}));
  ASSERT_NE(window.sidebar().tagRow("design"), nullptr);
  EXPECT_EQ(window.sidebar().tagRow("design")->countText(), "3");
  ASSERT_NE(window.sidebar().untaggedRow(), nullptr);
  EXPECT_EQ(window.sidebar().untaggedRow()->countText(), "2");

  // The recent folder's items, and the detail placeholder.
  EXPECT_EQ(asSet(window.listedKeys()),
            (std::set<std::string>{"home", "about", "beta", "blog",
                                   "contact"}));
  EXPECT_EQ(content.detailPane().shown(), DetailPlaceholder::Shown::nothingSelected);
  EXPECT_EQ(content.detailPane().placeholderTitle().get_text().raw(),
            text("アイテムを選択すると詳細を表示します"));

  // Three columns, each within its limits.
  const int sidebarWidth = window.sidebar().get_width();
  EXPECT_GE(sidebarWidth, MainSplitMetrics::sidebarMin);
  EXPECT_LE(sidebarWidth, MainSplitMetrics::sidebarMax);
  EXPECT_GE(content.gridPane().get_width(), MainSplitMetrics::gridMin);
  EXPECT_GE(content.detailPane().get_width(), MainSplitMetrics::detailMin);
  test::saveScreenshotIfAsked(window.window(), "library-window");
}

// The generated library of 40 items on 3 sites (5 tags, 2 waiting, 1 failed, 1 broken record):
// the counts the window shows are those of the records on disk.
TEST(LibraryWindow, AGeneratedLibraryShowsTheCountsOfItsRecords) {
  test::FixtureLibrary::Summary made;
  LibraryWindow window({}, [&made](test::ViewModelLibrary& library) {
    made = test::FixtureLibrary::generate(library.libraryURL(),
                                          test::FixtureLibrary::doneWhen(library.now));
    return std::map<std::string, std::string>{};
  });
  const LibraryStore::LoadResult loaded = window.store().loadAllItems();
  ASSERT_EQ(loaded.items.size(), 40u);

  for (const SmartFolder folder :
       {SmartFolder::recent, SmartFolder::all, SmartFolder::frequent, SmartFolder::captureWaiting,
        SmartFolder::reminderSet, SmartFolder::stale, SmartFolder::failed}) {
    SCOPED_TRACE(std::string(folder.rawValue()));
    const auto expected =
        std::count_if(loaded.items.begin(), loaded.items.end(), [&](const ItemMetadata& item) {
          return folder.contains(item, window.library().now, nullptr);
        });
    EXPECT_EQ(window.sidebar().smartFolderRow(folder).countText(), std::to_string(expected));
  }
  EXPECT_EQ(window.sidebar().smartFolderRow(SmartFolder::all).countText(), "40");
  EXPECT_EQ(window.sidebar().smartFolderRow(SmartFolder::captureWaiting).countText(), "2");
  EXPECT_EQ(window.sidebar().smartFolderRow(SmartFolder::failed).countText(), "1");
  EXPECT_EQ(window.sidebar().sitesRow().countText(), "3");

  EXPECT_EQ(window.sidebar().tagHeaderCountText(), "5");
  EXPECT_EQ(asSet(window.sidebar().tagRowNames()), asSet(made.tags));
  const std::vector<MessageBanners::ShownBanner> banners =
      window.content().banners().shownBanners();
  ASSERT_EQ(banners.size(), 1u);
  EXPECT_EQ(banners[0].kind, MessageBanners::Kind::skippedItems);
  EXPECT_EQ(banners[0].text.rfind("1 ", 0), 0u) << banners[0].text;
  EXPECT_EQ(window.content().detailPane().shown(), DetailPlaceholder::Shown::nothingSelected);

  // A tag narrows the list to the items carrying it.
  const std::string tag = made.tags.front();
  window.viewModel().selectSmartFolder(SmartFolder::all);
  window.sidebar().activateTag(tag, false);
  window.settle();
  const auto carrying =
      std::count_if(loaded.items.begin(), loaded.items.end(), [&](const ItemMetadata& item) {
        return std::any_of(item.tags.begin(), item.tags.end(),
                           [&](const ItemTag& t) { return t.name == tag; });
      });
  EXPECT_EQ(window.content().gridPane().listedItemIDs().size(),
            static_cast<std::size_t>(carrying));
  EXPECT_TRUE(window.sidebar().tagRow(tag)->isSelected());
}

// Before the first load of the library is published the sidebar knows no counts and shows
// none, rather than zeros that would say the library is empty; the load brings them all at once.
TEST(LibraryWindow, TheSidebarShowsNoCountsUntilTheFirstLoadEnds) {
  test::LibraryWindowFixture window({.fill = fillLibrary, .holdsFirstLoad = true});
  const std::vector<SmartFolder> folders = {
      SmartFolder::recent,         SmartFolder::all,   SmartFolder::frequent,
      SmartFolder::captureWaiting, SmartFolder::reminderSet, SmartFolder::stale,
      SmartFolder::failed};
  LibrarySidebar& sidebar = window.sidebar();
  ASSERT_FALSE(window.viewModel().hasLoaded());
  for (const SmartFolder folder : folders) {
    SCOPED_TRACE(std::string(folder.rawValue()));
    EXPECT_EQ(sidebar.smartFolderRow(folder).countText(), "");
  }
  EXPECT_EQ(sidebar.sitesRow().countText(), "");
  EXPECT_FALSE(sidebar.showsTagSection());
  // A scope change while loading marks its row and still shows no count.
  window.viewModel().selectSmartFolder(SmartFolder::captureWaiting);
  ASSERT_TRUE(test::waitUntil(
      [&] { return sidebar.smartFolderRow(SmartFolder::captureWaiting).isSelected(); }));
  EXPECT_EQ(sidebar.smartFolderRow(SmartFolder::captureWaiting).countText(), "");
  EXPECT_FALSE(window.content().gridPane().itemGrid().showsWaitingBar());

  window.releaseFirstLoad();
  ASSERT_TRUE(window.viewModel().hasLoaded());
  EXPECT_TRUE(test::waitUntil([&] { return sidebar.sitesRow().countText() == "3"; }));
  for (const SmartFolder folder : folders) {
    SCOPED_TRACE(std::string(folder.rawValue()));
    EXPECT_EQ(sidebar.smartFolderRow(folder).countText(),
              std::to_string(window.viewModel().itemCount(folder)));
  }
  EXPECT_EQ(sidebar.smartFolderRow(SmartFolder::all).countText(), "7");
  EXPECT_EQ(sidebar.smartFolderRow(SmartFolder::captureWaiting).countText(), "1");
  EXPECT_TRUE(sidebar.showsTagSection());
  EXPECT_TRUE(window.content().gridPane().itemGrid().showsWaitingBar());
}

TEST(LibraryWindow, TheLibraryAndDetailPanesShareTheWindowInTheProportionOfTheirIdealWidths) {
  LibraryWindow window;
  ContentView& content = window.content();
  const double ideal = static_cast<double>(MainSplitMetrics::gridIdeal) /
                       MainSplitMetrics::detailIdeal;
  for (const int width : {1400, 1800}) {
    SCOPED_TRACE(width);
    window.window().set_default_size(width, 800);
    ASSERT_TRUE(test::waitUntil([&] { return window.window().get_width() == width; }));
    window.settle();
    const double shown = static_cast<double>(content.gridPane().get_width()) /
                         content.detailPane().get_width();
    EXPECT_NEAR(shown, ideal, 0.05);
    // The sidebar keeps its width; the two panes take the rest.
    EXPECT_EQ(window.sidebar().get_width(), MainSplitMetrics::sidebarIdeal);
  }
}

TEST(LibraryWindow, TheCaptureBarOpensTheCaptureWindowAndTheRegistrationSheet) {
  LibraryWindow window;
  CaptureBar& bar = window.content().captureBar();
  click(bar.confirmAndCaptureButton());
  EXPECT_EQ(window.captureWindowRequests, 1);
  // Return that nothing else takes reaches the first button.
  EXPECT_EQ(window.window().get_default_widget(), &bar.confirmAndCaptureButton());

  click(bar.bulkRegistrationButton());
  SiteRegistrationSheet* sheet = window.content().siteRegistrationSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->get_title().raw(), text("ページを一括登録"));
  EXPECT_TRUE(sheet->get_modal());
  EXPECT_EQ(sheet->get_transient_for(), &window.window());
  click(sheet->closeButton());
  EXPECT_TRUE(test::waitUntil([&] { return !window.content().siteRegistrationSheet(); }));
}

// ---- Sidebar ----

TEST(LibraryWindow, ClickingATagNarrowsTheListAndMarksTheRow) {
  LibraryWindow window;
  SidebarRow* news = window.sidebar().tagRow("news");
  ASSERT_NE(news, nullptr);
  click(*news);
  window.settle();

  EXPECT_EQ(window.viewModel().selectedTags(), (std::set<std::string>{"news"}));
  EXPECT_EQ(asSet(window.listedKeys()),
            (std::set<std::string>{"about", "old"}));
  news = window.sidebar().tagRow("news");
  ASSERT_NE(news, nullptr);
  EXPECT_TRUE(news->isSelected());
  EXPECT_FALSE(window.sidebar().tagRow("design")->isSelected());
  // A tag filter moves to the whole library; the folder row stays marked.
  EXPECT_TRUE(window.sidebar().smartFolderRow(SmartFolder::all).isSelected());
  EXPECT_TRUE(window.sidebar().clearTagFilterButton().get_visible());
  test::saveScreenshotIfAsked(window.window(), "library-window-tag-filter");

  // Control adds a second tag; the any/all switch appears and chooses the match mode.
  window.sidebar().activateTag("design", true);
  window.settle();
  EXPECT_EQ(window.viewModel().selectedTags(), (std::set<std::string>{"design", "news"}));
  EXPECT_EQ(asSet(window.listedKeys()),
            (std::set<std::string>{"home", "about", "old", "beta"}));
  ASSERT_TRUE(window.sidebar().matchModePicker().get_visible());
  EXPECT_TRUE(window.sidebar().matchAnyButton().get_active());
  window.sidebar().matchAllButton().set_active(true);
  window.settle();
  EXPECT_TRUE(window.viewModel().tagFilterMatchAll());
  EXPECT_EQ(window.defaults().boolean(AppSettings::tagFilterMatchAllKey), true);
  EXPECT_EQ(window.listedKeys(), (std::vector<std::string>{"about"}));

  // Folding the section keeps the clear button while a filter is on.
  window.sidebar().setTagsExpanded(false);
  window.settle();
  EXPECT_EQ(window.sidebar().tagRow("news"), nullptr);
  EXPECT_EQ(window.sidebar().untaggedRow(), nullptr);
  EXPECT_FALSE(window.sidebar().matchModePicker().get_visible());
  EXPECT_TRUE(window.sidebar().clearTagFilterButton().get_visible());
  EXPECT_EQ(window.defaults().boolean(AppSettings::sidebarTagsExpandedKey), false);

  click(window.sidebar().clearTagFilterButton());
  window.settle();
  EXPECT_TRUE(window.viewModel().selectedTags().empty());
  EXPECT_FALSE(window.sidebar().clearTagFilterButton().get_visible());
  EXPECT_EQ(window.listedKeys().size(), 7u);
}

TEST(LibraryWindow, RowsChangeTheScope) {
  struct Case {
    const char* name;
    std::function<void(LibrarySidebar&)> click;
    std::set<std::string> listed;
    // The row that is marked afterwards.
    std::function<bool(LibrarySidebar&)> marked;
  };
  const Case cases[] = {
      {"failed folder",
       [](LibrarySidebar& sidebar) { click(sidebar.smartFolderRow(SmartFolder::failed)); },
       {"blog"},
       [](LibrarySidebar& sidebar) {
         return sidebar.smartFolderRow(SmartFolder::failed).isSelected() &&
                !sidebar.smartFolderRow(SmartFolder::recent).isSelected();
       }},
      {"stale folder",
       [](LibrarySidebar& sidebar) { click(sidebar.smartFolderRow(SmartFolder::stale)); },
       {"old"},
       [](LibrarySidebar& sidebar) {
         return sidebar.smartFolderRow(SmartFolder::stale).isSelected();
       }},
      {"waiting folder",
       [](LibrarySidebar& sidebar) {
         click(sidebar.smartFolderRow(SmartFolder::captureWaiting));
       },
       {"beta"},
       [](LibrarySidebar& sidebar) {
         return sidebar.smartFolderRow(SmartFolder::captureWaiting).isSelected();
       }},
      {"untagged",
       [](LibrarySidebar& sidebar) { click(*sidebar.untaggedRow()); },
       {"blog", "contact"},
       [](LibrarySidebar& sidebar) {
         return sidebar.untaggedRow() && sidebar.untaggedRow()->isSelected() &&
                sidebar.clearTagFilterButton().get_visible();
       }},
      {"sites",
       [](LibrarySidebar& sidebar) { click(sidebar.sitesRow()); },
       {},
       [](LibrarySidebar& sidebar) {
         return sidebar.sitesRow().isSelected() &&
                !sidebar.smartFolderRow(SmartFolder::recent).isSelected();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LibraryWindow window;
    c.click(window.sidebar());
    window.settle();
    EXPECT_EQ(asSet(window.listedKeys()), c.listed);
    EXPECT_TRUE(c.marked(window.sidebar()));
  }
}

TEST(LibraryWindow, TheSitesRowShowsTheSiteListAndItsPlaceholders) {
  LibraryWindow window;
  click(window.sidebar().sitesRow());
  window.settle();
  ContentView& content = window.content();
  EXPECT_EQ(asSet(content.gridPane().listedDomains()),
            (std::set<std::string>{"a.example", "b.example", "c.example"}));
  EXPECT_EQ(content.detailPane().shown(), DetailPlaceholder::Shown::sites);
  EXPECT_EQ(content.detailPane().placeholderTitle().get_text().raw(), text("サイトを選択"));
  EXPECT_EQ(content.searchBar().field().get_placeholder_text().raw(),
            text("検索（サイト / 代表ページ / URL）"));
}

TEST(LibraryWindow, RenamingATagFromItsMenuMergesItOnEveryItemOnDisk) {
  LibraryWindow window;
  LibrarySidebar& sidebar = window.sidebar();
  // The menu offers both entries, each naming the tag.
  const Glib::RefPtr<Gio::Menu> menu = LibrarySidebar::tagMenu("news");
  ASSERT_EQ(menu->get_n_items(), 2);
  EXPECT_EQ(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(
                menu->get_item_attribute(0, Gio::MenuModel::Attribute::LABEL,
                                         Glib::VARIANT_TYPE_STRING))
                .get()
                .raw(),
            text("タグ名を変更…"));

  sidebar.popupTagMenu("news");
  EXPECT_TRUE(test::waitUntil([&] { return sidebar.tagMenuPopover().get_visible(); }));
  sidebar.tagMenuPopover().popdown();
  ASSERT_TRUE(sidebar.activate_action("sidebar.rename-tag",
                                      Glib::Variant<Glib::ustring>::create("news")));
  ASSERT_TRUE(test::waitUntil([&] { return sidebar.renamePrompt() != nullptr; }));
  TagRenamePrompt& prompt = *sidebar.renamePrompt();
  EXPECT_EQ(prompt.dialog().property_text().get_value().raw(), text("タグ名を変更"));
  EXPECT_EQ(prompt.field().get_text().raw(), "news");
  prompt.field().set_text("design");
  prompt.answer(true);
  EXPECT_TRUE(test::waitUntil([&] { return !sidebar.renamePrompt(); }));
  window.settle();

  // "about" had both tags and keeps one; "old" had only the renamed one.
    EXPECT_EQ(tagNames(window.stored("about")), (std::vector<std::string>{"design"}));
  EXPECT_EQ(tagNames(window.stored("old")), (std::vector<std::string>{"design"}));
  EXPECT_EQ(tagNames(window.stored("gamma")), (std::vector<std::string>{"日本語タグ"}));
  EXPECT_TRUE(test::waitUntil([&] { return sidebar.tagRow("news") == nullptr; }));
  ASSERT_NE(sidebar.tagRow("design"), nullptr);
  EXPECT_EQ(sidebar.tagRow("design")->countText(), "4");
  EXPECT_EQ(window.sidebar().tagHeaderCountText(), "2");
}

TEST(LibraryWindow, CancellingTheRenamePromptChangesNothing) {
  LibraryWindow window;
  LibrarySidebar& sidebar = window.sidebar();
  const std::string before = test::fileText(
      window.store().metadataURL(window.id("about")));
  ASSERT_TRUE(sidebar.activate_action("sidebar.rename-tag",
                                      Glib::Variant<Glib::ustring>::create("news")));
  ASSERT_TRUE(test::waitUntil([&] { return sidebar.renamePrompt() != nullptr; }));
  sidebar.renamePrompt()->field().set_text("changed");
  sidebar.renamePrompt()->answer(false);
  window.settle();
  EXPECT_EQ(test::fileText(window.store().metadataURL(window.id("about"))),
            before);
  EXPECT_NE(sidebar.tagRow("news"), nullptr);
}

TEST(LibraryWindow, RemovingATagAsksFirstAndTakesItOffEveryItem) {
  LibraryWindow window;
  LibrarySidebar& sidebar = window.sidebar();
  ASSERT_TRUE(sidebar.activate_action("sidebar.remove-tag",
                                      Glib::Variant<Glib::ustring>::create("design")));
  ASSERT_NE(sidebar.removalConfirmation(), nullptr);
  EXPECT_EQ(sidebar.deleteTagTarget(), "design");
  EXPECT_EQ(sidebar.removalConfirmation()->property_text().get_value().raw(),
            text("タグ「%@」をすべてのアイテムから削除しますか？", {"design"}));
  sidebar.removalConfirmation()->response(Gtk::ResponseType::OK);
  EXPECT_EQ(sidebar.deleteTagTarget(), std::nullopt);
  window.settle();

  for (const char* key : {"home", "about", "beta"}) {
    SCOPED_TRACE(key);
    for (const std::string& name : tagNames(window.stored(key))) {
      EXPECT_NE(name, "design");
    }
  }
  EXPECT_EQ(tagNames(window.stored("about")), (std::vector<std::string>{"news"}));
  EXPECT_TRUE(test::waitUntil([&] { return sidebar.tagRow("design") == nullptr; }));
}

// ---- A sidebar of a thousand tags ----

constexpr int thousandTags = 1000;
// The most sidebar rows the toolkit's list view makes, however long the list: one for each of the
// 200 entries from its scroll position, two more at each end and the row with the focus.
constexpr int mostRowsMade = 205;

// The tag at `index` of the sidebar's order.
std::string numberedTag(int index) {
  char name[16];
  std::snprintf(name, sizeof name, "tag-%04d", index);
  return name;
}

// The count the sidebar shows for a tag of `fillThousandTags`.
std::string numberedTagCount(const std::string& name) {
  const int index = std::stoi(name.substr(4));
  return index < 10 ? "3" : index < 100 ? "2" : "1";
}

// Three items: "all" carries the thousand tags, "hundred" the first hundred and "ten" the first
// ten, so the sidebar lists ten tags of count 3, then ninety of count 2, then the rest.
std::map<std::string, std::string> fillThousandTags(test::ViewModelLibrary& library) {
  std::map<std::string, std::string> ids;
  for (const auto& [key, carried] :
       {std::pair{"all", thousandTags}, std::pair{"hundred", 100}, std::pair{"ten", 10}}) {
    std::vector<ItemTag> tags;
    for (int index = 0; index < carried; ++index) {
      tags.push_back(ItemTag{.name = numberedTag(index), .origin = TagOrigin::manual});
    }
    ids[key] = library.add({.url = std::string("https://a.example/") + key, .tags = tags}).id;
  }
  return ids;
}

// Every sidebar row made inside `widget`, the fixed ones placed in it included.
int sidebarRowsIn(Gtk::Widget& widget) {
  int rows = dynamic_cast<SidebarRow*>(&widget) ? 1 : 0;
  for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
    rows += sidebarRowsIn(*child);
  }
  return rows;
}

// The cells of the sidebar's list.
std::vector<SidebarCell*> sidebarCells(LibrarySidebar& sidebar) {
  std::vector<SidebarCell*> cells;
  for (Gtk::Widget* item = sidebar.list().get_first_child(); item;
       item = item->get_next_sibling()) {
    if (auto* cell = dynamic_cast<SidebarCell*>(item->get_first_child())) cells.push_back(cell);
  }
  return cells;
}

// The tag rows wholly in view, top to bottom. (The list keeps a few rows out of view unmapped.)
std::vector<SidebarRow*> tagRowsInView(LibrarySidebar& sidebar) {
  std::vector<std::pair<float, SidebarRow*>> rows;
  for (SidebarCell* cell : sidebarCells(sidebar)) {
    SidebarRow* row = cell->tagRow();
    graphene_rect_t bounds;
    if (!row || !row->get_mapped() ||
        !gtk_widget_compute_bounds(GTK_WIDGET(row->gobj()), GTK_WIDGET(sidebar.gobj()),
                                           &bounds)) {
      continue;
    }
    if (bounds.origin.y >= 0 && bounds.origin.y + bounds.size.height <= sidebar.get_height()) {
      rows.emplace_back(bounds.origin.y, row);
    }
  }
  std::sort(rows.begin(), rows.end(),
            [](const auto& left, const auto& right) { return left.first < right.first; });
  std::vector<SidebarRow*> inView;
  for (const auto& [y, row] : rows) inView.push_back(row);
  return inView;
}

// The position in the sidebar's list of a tag's entry; none when it lists no such tag.
std::optional<guint> listPosition(LibrarySidebar& sidebar, const std::string& name) {
  const Glib::RefPtr<Gio::ListModel> list = sidebar.listModel();
  for (guint position = 0; position < list->get_n_items(); ++position) {
    const auto entry = std::dynamic_pointer_cast<SidebarEntry>(list->get_object(position));
    if (entry && entry->isTag() && entry->tag().name == name) return position;
  }
  return std::nullopt;
}

// The rows in view show consecutive tags of the sidebar's order with their counts, marked when
// the filter holds them.
void expectRowsInViewFollowTheList(LibrarySidebar& sidebar, const std::set<std::string>& marked) {
  const std::vector<SidebarRow*> inView = tagRowsInView(sidebar);
  ASSERT_FALSE(inView.empty());
  const std::vector<std::string> names = sidebar.tagRowNames();
  const auto first = std::find(names.begin(), names.end(), inView.front()->title());
  ASSERT_NE(first, names.end()) << inView.front()->title();
  ASSERT_LE(inView.size(), static_cast<std::size_t>(names.end() - first));
  for (std::size_t index = 0; index < inView.size(); ++index) {
    const std::string& name = *(first + static_cast<std::ptrdiff_t>(index));
    SCOPED_TRACE(name);
    EXPECT_EQ(inView[index]->title(), name);
    EXPECT_EQ(inView[index]->countText(), numberedTagCount(name.substr(0, 8)));
    EXPECT_EQ(inView[index]->isSelected(), marked.contains(name));
  }
}

// The rows shown leave no gap from the top of the sidebar to its end, but the list's own
// padding at its end.
void expectRowsFillTheSidebar(LibrarySidebar& sidebar) {
  std::vector<std::pair<float, float>> spans;
  for (Gtk::Widget* cell = sidebar.list().get_first_child(); cell;
       cell = cell->get_next_sibling()) {
    graphene_rect_t bounds;
    if (cell->get_mapped() && gtk_widget_compute_bounds(GTK_WIDGET(cell->gobj()),
                                                        GTK_WIDGET(sidebar.gobj()), &bounds)) {
      spans.emplace_back(bounds.origin.y, bounds.origin.y + bounds.size.height);
    }
  }
  std::sort(spans.begin(), spans.end());
  ASSERT_FALSE(spans.empty());
  constexpr float endPadding = 8;
  EXPECT_LE(spans.front().first, 0);
  float reached = spans.front().second;
  for (const auto& [top, bottom] : spans) {
    EXPECT_LE(top, reached + 1) << "a gap above " << top;
    reached = std::max(reached, bottom);
  }
  EXPECT_GE(reached + endPadding, sidebar.get_height());
}

// A thousand tags make rows only for the entries around the scroll position, however far the
// list is scrolled and however tall the window: the rows fill the sidebar to its end and show
// the tags in their place with their counts.
TEST(LibraryWindow, AThousandTagsMakeRowsOnlyForTheTagsInView) {
  for (const int height : {0, 1150}) {
    SCOPED_TRACE(height);
    test::LibraryWindowFixture window(
        {.fill = fillThousandTags, .width = height > 0 ? 1200 : 0, .height = height});
    LibrarySidebar& sidebar = window.sidebar();
    if (height > 0) {
      ASSERT_TRUE(test::waitUntil([&] { return window.window().get_height() == height; }));
      window.settle();
    }
    const std::vector<std::string> names = sidebar.tagRowNames();
    ASSERT_EQ(names.size(), static_cast<std::size_t>(thousandTags));
    EXPECT_EQ(sidebar.tagHeaderCountText(), "1000");
    EXPECT_EQ(names.front(), numberedTag(0));
    EXPECT_EQ(names.back(), numberedTag(thousandTags - 1));

    for (const std::string& shown : {names.front(), names[500], names.back()}) {
      SCOPED_TRACE(shown);
      sidebar.scrollToTag(shown);
      window.settle();
      EXPECT_LE(sidebarRowsIn(sidebar.list()), mostRowsMade);
      ASSERT_NE(sidebar.tagRow(shown), nullptr);
      EXPECT_EQ(sidebar.tagRow(shown)->title(), shown);
      expectRowsInViewFollowTheList(sidebar, {});
      expectRowsFillTheSidebar(sidebar);
    }
    EXPECT_EQ(sidebar.tagRow(names.front()), nullptr);
    EXPECT_GT(tagRowsInView(sidebar).size(), 10u);
    // The fixed rows out of view keep their counts and their clicks.
    EXPECT_EQ(sidebar.smartFolderRow(SmartFolder::all).countText(), "3");
    click(sidebar.smartFolderRow(SmartFolder::stale));
    window.settle();
    EXPECT_EQ(window.viewModel().selectedFolder(), SmartFolder::stale);
  }
}

// A change of a thousand tags reaches the list as splices of the tags that came and went: the
// rows of the tags that stay are kept, and the rows in view show the new order, counts and marks.
TEST(LibraryWindow, RemovingOneTagAndAddingAnotherSplicesOnlyThoseTwo) {
  struct Case {
    const char* name;
    std::string removed;
    std::string added;
    std::function<void(LibraryWindow&)> change;
  };
  const Case cases[] = {
      {"renamed", numberedTag(2), numberedTag(9) + "-renamed",
       [](LibraryWindow& window) {
         window.viewModel().renameTag(numberedTag(2), numberedTag(9) + "-renamed");
       }},
      {"one removed and another added", numberedTag(4), numberedTag(0) + "-added",
       [](LibraryWindow& window) {
         window.viewModel().removeTagEverywhere(numberedTag(4));
         window.viewModel().addManualTag(window.id("ten"), numberedTag(0) + "-added");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LibraryWindow window({}, fillThousandTags);
    LibrarySidebar& sidebar = window.sidebar();
    sidebar.activateTag(numberedTag(3), false);
    sidebar.activateTag(numberedTag(5), true);
    window.settle();
    const std::set<std::string> marked = {numberedTag(3), numberedTag(5)};
    expectRowsInViewFollowTheList(sidebar, marked);
    SidebarRow* const above = sidebar.tagRow(numberedTag(1));
    SidebarRow* const below = sidebar.tagRow(numberedTag(8));
    ASSERT_NE(above, nullptr);
    ASSERT_NE(below, nullptr);
    const std::optional<guint> removedAt = listPosition(sidebar, c.removed);
    ASSERT_TRUE(removedAt);
    struct Announcement {
      guint position;
      guint removed;
      guint added;
    };
    std::vector<Announcement> announced;
    sigc::connection recording = sidebar.listModel()->signal_items_changed().connect(
        [&announced](guint position, guint removed, guint added) {
          announced.push_back({position, removed, added});
        });

    c.change(window);
    ASSERT_TRUE(test::waitUntil([&] { return listPosition(sidebar, c.added).has_value(); }));
    window.settle();
    recording.disconnect();

    // Every announcement takes one tag out or puts one in: the library's change may come in
    // steps (a tag taken off one item after another moves down the list before it goes), but
    // the list is never made anew.
    ASSERT_GE(announced.size(), 2u);
    guint removed = 0;
    guint added = 0;
    for (const Announcement& announcement : announced) {
      EXPECT_EQ(announcement.removed + announcement.added, 1u) << announcement.position;
      removed += announcement.removed;
      added += announcement.added;
    }
    EXPECT_EQ(removed, added);
    // The first takes the tag out where it was.
    EXPECT_EQ(announced.front().position, *removedAt);
    EXPECT_EQ(announced.front().removed, 1u);
    std::vector<std::string> expected;
    for (const TagGroup& tag : *window.viewModel().tagsInLibrary()) expected.push_back(tag.name);
    EXPECT_EQ(sidebar.tagRowNames(), expected);
    EXPECT_EQ(sidebar.tagHeaderCountText(), "1000");
    EXPECT_EQ(sidebar.tagRow(c.removed), nullptr);
    // The rows of the tags that stay were kept, above and below the removed one.
    EXPECT_EQ(sidebar.tagRow(numberedTag(1)), above);
    EXPECT_EQ(sidebar.tagRow(numberedTag(8)), below);
    expectRowsInViewFollowTheList(sidebar, marked);
  }
}

// A tag row that scrolling gave another tag acts on the tag it shows: a click filters on that
// tag alone, a click with Control held adds the other tag shown. Real clicks, with the Control
// key held on the keyboard.
TEST(LibraryWindow, ClicksOnARecycledTagRowActOnTheTagItShowsNow) {
  LibraryWindow window({}, fillThousandTags);
  LibrarySidebar& sidebar = window.sidebar();
  std::set<SidebarRow*> madeAtTheTop;
  for (SidebarCell* cell : sidebarCells(sidebar)) {
    if (SidebarRow* row = cell->tagRow()) madeAtTheTop.insert(row);
  }
  ASSERT_FALSE(madeAtTheTop.empty());

  sidebar.scrollToTag(numberedTag(600));
  window.settle();
  const std::vector<SidebarRow*> inView = tagRowsInView(sidebar);
  ASSERT_GE(inView.size(), 2u);
  // The rows made for the tags at the top show tags further down now.
  const auto recycled = std::find_if(inView.begin(), inView.end(), [&](SidebarRow* row) {
    return madeAtTheTop.contains(row);
  });
  ASSERT_NE(recycled, inView.end());
  SidebarRow* const first = *recycled;
  SidebarRow* const second = recycled + 1 != inView.end() ? *(recycled + 1) : *(recycled - 1);
  const std::string firstTag = first->title();
  const std::string secondTag = second->title();
  EXPECT_GE(std::stoi(firstTag.substr(4)), 500);

  ASSERT_TRUE(test::RealPointer::click(GTK_WIDGET(first->gobj()), first->get_width() / 2.0,
                                       first->get_height() / 2.0));
  ASSERT_TRUE(test::waitUntil(
      [&] { return window.viewModel().selectedTags() == std::set<std::string>{firstTag}; }));
  window.settle();
  EXPECT_TRUE(first->isSelected());
  EXPECT_FALSE(second->isSelected());

  ASSERT_TRUE(test::RealPointer::xdotool({"keydown", "ctrl"}));
  const bool clicked = test::RealPointer::click(
      GTK_WIDGET(second->gobj()), second->get_width() / 2.0, second->get_height() / 2.0);
  ASSERT_TRUE(test::RealPointer::xdotool({"keyup", "ctrl"}));
  ASSERT_TRUE(clicked);
  ASSERT_TRUE(test::waitUntil([&] {
    return window.viewModel().selectedTags() == std::set<std::string>{firstTag, secondTag};
  }));
  window.settle();
  EXPECT_EQ(first->title(), firstTag);
  EXPECT_EQ(second->title(), secondTag);
  EXPECT_TRUE(first->isSelected());
  EXPECT_TRUE(second->isSelected());
  EXPECT_TRUE(sidebar.matchModePicker().get_visible());
  expectRowsInViewFollowTheList(sidebar, {firstTag, secondTag});
}

// Tab and Shift+Tab move the keyboard focus from row to row through the whole sidebar, the list
// scrolling to the row that has it, past the rows made at first; Return on a tag row filters on
// its tag and the Menu key opens the tag's menu. Real keys.
TEST(LibraryWindow, TheKeyboardMovesThroughEveryRowOfTheSidebar) {
  LibraryWindow window({}, fillThousandTags);
  LibrarySidebar& sidebar = window.sidebar();
  GtkWidget* root = GTK_WIDGET(window.window().gobj());
  // The name of the row with the focus, when it is wholly in view.
  const auto focusedRowInView = [&]() -> std::string {
    auto* row = dynamic_cast<SidebarRow*>(window.window().get_focus());
    graphene_rect_t bounds;
    if (!row || !gtk_widget_compute_bounds(GTK_WIDGET(row->gobj()), GTK_WIDGET(sidebar.gobj()),
                                           &bounds)) {
      return "";
    }
    const bool inView =
        bounds.origin.y >= 0 && bounds.origin.y + bounds.size.height <= sidebar.get_height();
    return inView ? row->title() : row->title() + " (out of view)";
  };
  std::vector<std::string> expected;
  for (const SmartFolder folder : {SmartFolder::all, SmartFolder::frequent,
                                   SmartFolder::captureWaiting, SmartFolder::reminderSet,
                                   SmartFolder::stale, SmartFolder::failed}) {
    expected.push_back(SmartFolderLabel::label(folder));
  }
  expected.push_back(text("サイト"));
  expected.push_back("");  // The tag section's folding button.
  expected.push_back(text("タグなし"));
  for (int index = 0; index < 40; ++index) expected.push_back(numberedTag(index));

  sidebar.smartFolderRow(SmartFolder::recent).grab_focus();
  for (const std::string& next : expected) {
    ASSERT_TRUE(test::RealPointer::keyInWidgetWindow(root, "Tab"));
    window.settle();
    if (next.empty()) {
      EXPECT_EQ(window.window().get_focus(), &sidebar.tagHeaderButton());
    } else {
      EXPECT_EQ(focusedRowInView(), next);
    }
  }
  EXPECT_LE(sidebarRowsIn(sidebar.list()), mostRowsMade);
  for (const int index : {38, 37, 36}) {
    ASSERT_TRUE(test::RealPointer::keyInWidgetWindow(root, "shift+Tab"));
    window.settle();
    EXPECT_EQ(focusedRowInView(), numberedTag(index));
  }

  ASSERT_TRUE(test::RealPointer::keyInWidgetWindow(root, "Return"));
  EXPECT_TRUE(test::waitUntil([&] {
    return window.viewModel().selectedTags() == std::set<std::string>{numberedTag(36)};
  }));
  ASSERT_TRUE(test::RealPointer::keyInWidgetWindow(root, "Menu"));
  EXPECT_TRUE(test::waitUntil([&] { return sidebar.tagMenuPopover().get_visible(); }));
  sidebar.tagMenuPopover().popdown();
}

// ---- Search bar ----

TEST(LibraryWindow, SearchAppliesOnlyWhatIsSubmitted) {
  LibraryWindow window;
  LibrarySearchBar& bar = window.content().searchBar();
  const std::vector<std::string> before = window.listedKeys();

  struct Case {
    const char* typed;
    bool searchEnabled;
    bool clearShown;
  };
  // Typing filters nothing; "検索" follows the trimmed difference, the clear button the raw text.
  const Case typing[] = {
      {"", false, false},
      {"contact", true, true},
      {"   ", false, true},
  };
  for (const Case& c : typing) {
    SCOPED_TRACE(c.typed);
    bar.field().set_text(c.typed);
    window.settle();
    EXPECT_EQ(bar.searchButton().get_sensitive(), c.searchEnabled);
    EXPECT_EQ(bar.clearButton().get_visible(), c.clearShown);
    EXPECT_EQ(window.viewModel().searchText(), "");
    EXPECT_EQ(window.listedKeys(), before);
  }

  // Return in the field submits the trimmed text to both places and selects the first result.
  bar.field().set_text("  contact \n");
  g_signal_emit_by_name(bar.field().gobj(), "activate");
  window.settle();
  EXPECT_EQ(bar.field().get_text().raw(), "contact");
  EXPECT_EQ(window.viewModel().searchText(), "contact");
  EXPECT_EQ(window.listedKeys(), (std::vector<std::string>{"contact"}));
  EXPECT_FALSE(bar.searchButton().get_sensitive());
  EXPECT_TRUE(bar.clearButton().get_visible());
  // The first result is chosen on an idle turn of its own, which frames still being drawn may
  // hold back past the settled list.
  EXPECT_TRUE(test::waitUntil(
      [&] { return window.viewModel().selectedItemID() == window.id("contact"); }));
  window.settle();
  EXPECT_EQ(window.viewModel().selectedItemID(), window.id("contact"));
  EXPECT_EQ(window.content().gridPane().itemGrid().markedItemID(), window.id("contact"));
  test::saveScreenshotIfAsked(window.window(), "library-window-search");

  // A search changed elsewhere replaces the field's text.
  window.viewModel().setSearchText("blog");
  window.settle();
  EXPECT_EQ(bar.field().get_text().raw(), "blog");
  EXPECT_EQ(window.listedKeys(), (std::vector<std::string>{"blog"}));

  // The clear button empties both.
  click(bar.clearButton());
  window.settle();
  EXPECT_EQ(bar.field().get_text().raw(), "");
  EXPECT_EQ(window.viewModel().searchText(), "");
  EXPECT_FALSE(bar.clearButton().get_visible());
  EXPECT_EQ(window.listedKeys(), before);
}

TEST(LibraryWindow, TheFindCommandMovesTheFocusIntoTheSearchField) {
  LibraryWindow window;
  LibrarySearchBar& bar = window.content().searchBar();
  window.window().unset_focus();
  window.settle();
  ASSERT_FALSE(bar.fieldHasFocus());
  window.viewModel().setSearchFocusToken(window.viewModel().searchFocusToken() + 1);
  EXPECT_TRUE(test::waitUntil([&] { return bar.fieldHasFocus(); }));
  // Submitting hands the keyboard back to the library.
  bar.submitSearch();
  EXPECT_FALSE(bar.fieldHasFocus());
}

// ---- Detail pane ----

TEST(LibraryWindow, TheDetailPaneShowsTheFirstCaseThatApplies) {
  LibraryWindow window;
  DetailPlaceholder& detail = window.content().detailPane();
  LibraryViewModel& viewModel = window.viewModel();

  window.content().gridPane().itemGrid().activateItem(
      0, GridItemActivationModifier::Activation::singleClick);
  window.settle();
  ASSERT_EQ(detail.shown(), DetailPlaceholder::Shown::item);
  ASSERT_NE(detail.itemDetail(), nullptr);
  const LibraryItem first = viewModel.selectedItem();
  ASSERT_TRUE(first);
  EXPECT_EQ(detail.itemDetail()->itemID(), first->id);
  EXPECT_EQ(detail.itemDetail()->item(), first);
  EXPECT_EQ(detail.itemDetail()->generationList().titleLabel().get_text().raw(),
            text("撮影世代（%lld 件）", {static_cast<std::int64_t>(first->captures.size())}));
  EXPECT_EQ(window.content().gridPane().itemGrid().markedItemID(), first->id);

  // Another item gets a detail of its own.
  window.content().gridPane().itemGrid().activateItem(
      1, GridItemActivationModifier::Activation::singleClick);
  window.settle();
  ASSERT_NE(detail.itemDetail(), nullptr);
  EXPECT_NE(detail.itemDetail()->itemID(), first->id);
  EXPECT_EQ(detail.itemDetail()->itemID(), viewModel.selectedItemID());

  // Selection mode wins over the selected item.
  viewModel.setIsSelecting(true);
  viewModel.setSelectedItemIDs({first->id, "other"});
  window.settle();
  EXPECT_EQ(detail.shown(), DetailPlaceholder::Shown::selecting);
  EXPECT_EQ(detail.placeholderTitle().get_text().raw(), text("%lld 件を選択中", {2}));
  EXPECT_EQ(detail.itemDetail(), nullptr);
}

// ---- Delete confirmation ----

TEST(ContentView, DeleteConfirmationTitle) {
  const auto item = [](std::string id, std::string title) {
    return std::make_shared<const ItemMetadata>(
        ItemMetadata{.id = std::move(id), .title = std::move(title)});
  };
  std::string sixty;
  for (int index = 0; index < 60; ++index) sixty += "あ";
  // Sixty user-perceived characters, each two code points.
  std::string sixtyThumbs;
  for (int index = 0; index < 60; ++index) sixtyThumbs += "👍🏽";
  const std::vector<LibraryItem> items = {item("one", sixty), item("two", sixty + "い"),
                                          item("thumbs", sixtyThumbs + "!"),
                                          item("short", "Top page")};

  struct Case {
    const char* name;
    std::optional<std::vector<std::string>> ids;
    std::string expected;
  };
  const Case cases[] = {
      {"exactly 60 characters", std::vector<std::string>{"one"},
       text("「%@」を削除しますか？", {sixty})},
      {"61 characters", std::vector<std::string>{"two"},
       text("「%@」を削除しますか？", {sixty + "…"})},
      {"characters of several code points", std::vector<std::string>{"thumbs"},
       text("「%@」を削除しますか？", {sixtyThumbs + "…"})},
      {"a short title", std::vector<std::string>{"short"},
       text("「%@」を削除しますか？", {"Top page"})},
      {"an id no longer loaded", std::vector<std::string>{"gone"},
       text("このアイテムを削除しますか？")},
      {"an empty list", std::vector<std::string>{}, text("このアイテムを削除しますか？")},
      {"no list", std::nullopt, text("このアイテムを削除しますか？")},
      {"two ids", std::vector<std::string>{"one", "gone"},
       text("%lld 件のアイテムを削除しますか？", {2})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ContentView::deleteConfirmTitle(c.ids, items), c.expected);
  }
}

TEST(LibraryWindow, PendingDeletionsAskAndEveryAnswerEndsTheQuestion) {
  LibraryWindow window;
  LibraryViewModel& viewModel = window.viewModel();
  const std::string id = window.id("contact");
  for (const int response : {static_cast<int>(Gtk::ResponseType::CANCEL),
                             static_cast<int>(Gtk::ResponseType::DELETE_EVENT)}) {
    SCOPED_TRACE(response);
    viewModel.setPendingDeleteItemIDs(std::vector<std::string>{id});
    window.settle();
    Gtk::MessageDialog* dialog = window.content().deleteConfirmation();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->property_text().get_value().raw(),
              text("「%@」を削除しますか？", {"Gamma contact"}));
    EXPECT_EQ(dialog->property_secondary_text().get_value().raw(),
              text("全世代・画像・メタを削除します。") + "\n\n" +
                  text("アイテムのフォルダはゴミ箱へ移動します。ゴミ箱を使えないときは、完全に削除する前にもう一度確認します。"));
    dialog->response(response);
    window.settle();
    EXPECT_EQ(viewModel.pendingDeleteItemIDs(), std::nullopt);
    EXPECT_EQ(window.content().deleteConfirmation(), nullptr);
  }
  // The item stays.
  EXPECT_TRUE(window.store().itemExists(id));

  // Cleared by the view model, the question goes away.
  viewModel.setPendingDeleteItemIDs(std::vector<std::string>{});
  window.settle();
  ASSERT_NE(window.content().deleteConfirmation(), nullptr);
  EXPECT_EQ(window.content().deleteConfirmation()->property_text().get_value().raw(),
            text("このアイテムを削除しますか？"));
  viewModel.setPendingDeleteItemIDs(std::nullopt);
  window.settle();
  EXPECT_EQ(window.content().deleteConfirmation(), nullptr);
}

TEST(LibraryWindow, ReturnInTheDeleteQuestionKeepsTheItem) {
  LibraryWindow window;
  LibraryViewModel& viewModel = window.viewModel();
  const std::string id = window.id("contact");
  viewModel.setPendingDeleteItemIDs(std::vector<std::string>{id});
  window.settle();
  Gtk::MessageDialog* dialog = window.content().deleteConfirmation();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(test::waitUntil([&] { return dialog->get_mapped(); }));
  EXPECT_EQ(gtk_window_get_default_widget(GTK_WINDOW(dialog->gobj())),
            dialog->get_widget_for_response(Gtk::ResponseType::CANCEL)->gobj());

  ASSERT_TRUE(test::RealPointer::keyInWidgetWindow(GTK_WIDGET(dialog->gobj()), "Return"));
  ASSERT_TRUE(test::waitUntil([&] { return window.content().deleteConfirmation() == nullptr; }));
  test::ViewModelLibrary::waitForEdits(viewModel);
  window.settle();
  EXPECT_EQ(viewModel.pendingDeleteItemIDs(), std::nullopt);
  EXPECT_TRUE(window.store().itemExists(id));
}

TEST(LibraryWindow, TheIncompleteWidthAlertOffersTheSettingsOnlyWhenItHelps) {
  struct Case {
    bool suggestsDisablingSeamCorrection;
    int response;
    int settingsRequests;
  };
  const Case cases[] = {
      {true, ContentView::openSettingsResponse, 1},
      {true, static_cast<int>(Gtk::ResponseType::CLOSE), 0},
      {false, static_cast<int>(Gtk::ResponseType::CLOSE), 0},
  };
  LibraryWindow window;
  int expectedRequests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suggestsDisablingSeamCorrection);
    const IncompleteWidthCaptureAlert alert{
        .failedWidths = {ResponsiveWidth::sp},
        .succeededWidths = {ResponsiveWidth::pc},
        .suggestsDisablingSeamCorrection = c.suggestsDisablingSeamCorrection};
    window.viewModel().setIncompleteWidthCaptureAlert(alert);
    window.settle();
    Gtk::MessageDialog* dialog = window.content().incompleteWidthAlert();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->property_text().get_value().raw(), text("一部の幅を撮影できませんでした"));
    EXPECT_EQ(dialog->property_secondary_text().get_value().raw(),
              alert.message(CaptureWidths{}));
    EXPECT_EQ(dialog->get_widget_for_response(ContentView::openSettingsResponse) != nullptr,
              c.suggestsDisablingSeamCorrection);
    dialog->response(c.response);
    window.settle();
    expectedRequests += c.settingsRequests;
    EXPECT_EQ(window.settingsRequests, expectedRequests);
    EXPECT_EQ(window.viewModel().incompleteWidthCaptureAlert(), std::nullopt);
    EXPECT_EQ(window.content().incompleteWidthAlert(), nullptr);
  }
}

// ---- Banners and the hint ----

TEST(LibraryWindow, BannersKeepTheirOrderAndCloseOneByOne) {
  LibraryWindow window;
  LibraryViewModel& viewModel = window.viewModel();
  MessageBanners& banners = window.content().banners();
  viewModel.setErrorMessage("Something failed");
  viewModel.setWarningMessage("Please note");
  window.settle();

  using Kind = MessageBanners::Kind;
  const auto kinds = [&] {
    std::vector<Kind> shown;
    for (const auto& banner : banners.shownBanners()) shown.push_back(banner.kind);
    return shown;
  };
  ASSERT_EQ(kinds(), (std::vector<Kind>{Kind::skippedItems, Kind::newerSchema, Kind::warning,
                                        Kind::error}));
  const std::vector<MessageBanners::ShownBanner> shown = banners.shownBanners();
  EXPECT_EQ(shown[2].text, "Please note");
  EXPECT_FALSE(shown[2].isError);
  EXPECT_EQ(shown[3].text, "Something failed");
  EXPECT_TRUE(shown[3].isError);
  test::saveScreenshotIfAsked(window.window(), "library-window-banners");

  struct Case {
    Kind closed;
    std::vector<Kind> remaining;
  };
  const Case cases[] = {
      {Kind::warning, {Kind::skippedItems, Kind::newerSchema, Kind::error}},
      {Kind::newerSchema, {Kind::skippedItems, Kind::error}},
      {Kind::error, {Kind::skippedItems}},
      {Kind::skippedItems, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.closed));
    banners.close(c.closed);
    window.settle();
    EXPECT_EQ(kinds(), c.remaining);
  }
  EXPECT_EQ(viewModel.warningMessage(), std::nullopt);
  EXPECT_EQ(viewModel.errorMessage(), std::nullopt);

  // The next load reports the unreadable records again.
  viewModel.reload();
  window.settle();
  EXPECT_TRUE(test::waitUntil([&] { return kinds().size() == 2; }));
  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::skippedItems, Kind::newerSchema}));
}

// The red banner of a failed capture goes when a later capture succeeds; the notice of the
// success takes its place, and a banner of another source stays.
TEST(LibraryWindow, ALaterCaptureReplacesTheRedBannerOfAFailedOne) {
  LibraryWindow window;
  LibraryViewModel& viewModel = window.viewModel();
  MessageBanners& banners = window.content().banners();
  const auto shown = [&] {
    std::vector<std::pair<MessageBanners::Kind, std::string>> texts;
    for (const auto& banner : banners.shownBanners()) {
      if (banner.kind == MessageBanners::Kind::warning ||
          banner.kind == MessageBanners::Kind::error) {
        texts.emplace_back(banner.kind, banner.text);
      }
    }
    return texts;
  };
  using Kind = MessageBanners::Kind;
  using Source = LibraryViewModel::MessageSource;
  const std::string failed = text("取り込み中にURLが変わったため、誤ったページへの保存を防止しました。");
  const std::string captured = text("PC幅を取り込みました。");

  viewModel.clearEarlierCaptureMessages();
  viewModel.setErrorMessage(failed, Source::capture);
  window.settle();
  EXPECT_EQ(shown(), (std::vector<std::pair<Kind, std::string>>{{Kind::error, failed}}));

  viewModel.clearEarlierCaptureMessages();
  viewModel.setWarningMessage(captured, Source::capture);
  window.settle();
  EXPECT_EQ(shown(), (std::vector<std::pair<Kind, std::string>>{{Kind::warning, captured}}));

  // A tag error stays beside the next capture's notice.
  const std::string tagError = text("タグを保存できません: %@", {"disk full"});
  viewModel.setErrorMessage(tagError);
  viewModel.clearEarlierCaptureMessages();
  viewModel.setWarningMessage(captured, Source::capture);
  window.settle();
  EXPECT_EQ(shown(), (std::vector<std::pair<Kind, std::string>>{{Kind::warning, captured},
                                                                  {Kind::error, tagError}}));
}

TEST(LibraryWindow, ClosingTheHintHidesItForGood) {
  {
    LibraryWindow window;
    ASSERT_TRUE(window.content().onboardingHint().get_visible());
    click(window.content().onboardingHint().closeButton());
    EXPECT_FALSE(window.content().onboardingHint().get_visible());
    // Stored in the settings file, where the next start reads it.
    const UserDefaults reread(window.defaults().filePath());
    EXPECT_EQ(reread.boolean(AppSettings::onboardingHintDismissedKey), true);
  }
  LibraryWindow restarted([](UserDefaults& defaults) {
    defaults.setBoolean(AppSettings::onboardingHintDismissedKey, true);
  });
  EXPECT_FALSE(restarted.content().onboardingHint().get_visible());
}

// ---- Bad input ----

// Every file below a folder with its bytes: two equal listings mean nothing was written.
std::map<std::string, std::string> contentsBelow(const std::filesystem::path& root) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string key = std::filesystem::relative(entry.path(), root).string();
    contents[key] = entry.is_regular_file() ? test::fileText(entry.path()) : "<folder>";
  }
  return contents;
}

TEST(LibraryWindow, ShowsTenThousandTagsAndAHugeSearchWithoutWritingTheLibrary) {
  constexpr int tagCount = 10'000;
  // The store keeps at most 1,000 tags on one item, so ten items carry a thousand each.
  constexpr int taggedItems = 10;
  const auto fill = [](test::ViewModelLibrary& library) {
    std::map<std::string, std::string> ids;
    for (int item = 0; item < taggedItems; ++item) {
      std::vector<ItemTag> tags;
      for (int index = item * 1000; index < (item + 1) * 1000; ++index) {
        // Some names hold control characters, which a label shows as they are.
        const std::string name = index % 1000 == 0 ? "tag\t\u0001" + std::to_string(index)
                                                    : "tag-" + std::to_string(index);
        tags.push_back(ItemTag{.name = name, .origin = TagOrigin::manual});
      }
      const std::string key = "tagged" + std::to_string(item);
      ids[key] = library.add({.url = "https://a.example/" + key, .tags = tags}).id;
    }
    ids["other"] = library.add({.url = "https://b.example/page"}).id;
    return ids;
  };
  LibraryWindow window({}, fill);
  const auto before = contentsBelow(window.library().libraryURL());
  LibrarySidebar& sidebar = window.sidebar();
  click(sidebar.smartFolderRow(SmartFolder::all));
  window.settle();

  EXPECT_EQ(sidebar.tagHeaderCountText(), std::to_string(tagCount));
  EXPECT_EQ(sidebar.tagRowNames().size(), static_cast<std::size_t>(tagCount));
  EXPECT_LE(sidebarRowsIn(sidebar.list()), mostRowsMade);
  EXPECT_EQ(sidebar.sitesRow().countText(), "2");
  EXPECT_EQ(window.listedKeys().size(), static_cast<std::size_t>(taggedItems + 1));

  // A reload that brings the same tags keeps the rows rather than making ten thousand anew.
  sidebar.scrollToTag("tag-5");
  window.settle();
  SidebarRow* const row = sidebar.tagRow("tag-5");
  ASSERT_NE(row, nullptr);
  window.viewModel().reload();
  window.settle();
  EXPECT_EQ(sidebar.tagRow("tag-5"), row);

  // A tag click narrows to the one item that carries the tag.
  sidebar.scrollToTag("tag-9999");
  window.settle();
  ASSERT_NE(sidebar.tagRow("tag-9999"), nullptr);
  click(*sidebar.tagRow("tag-9999"));
  window.settle();
  EXPECT_EQ(window.listedKeys(), (std::vector<std::string>{"tagged9"}));
  EXPECT_TRUE(sidebar.tagRow("tag-9999")->isSelected());

  // A search text of 100,000 characters finds nothing and breaks nothing; the field holds as
  // much of it as a text field can.
  window.viewModel().setSearchText(std::string(100'000, 'x'));
  window.settle();
  EXPECT_TRUE(window.listedKeys().empty());
  EXPECT_FALSE(window.content().searchBar().field().get_text().empty());
  window.content().searchBar().submitSearch();
  window.settle();
  EXPECT_TRUE(window.listedKeys().empty());

  EXPECT_EQ(contentsBelow(window.library().libraryURL()), before);
}

}  // namespace
}  // namespace kvn
