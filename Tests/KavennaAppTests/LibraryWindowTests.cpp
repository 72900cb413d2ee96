#include <gtest/gtest.h>

#include <chrono>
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
#include "KavennaApp/Services/AppSettings.hpp"
#include "KavennaApp/Shell/MainWindow.hpp"
#include "Support/FileText.hpp"
#include "Support/LibraryItemFixtures.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

using namespace std::chrono_literals;

// ---- A small library on disk, made with the store's own ingest ----

// One page of the test library.
struct Page {
  std::string key;
  std::string url;
  std::string title;
  int capturedDaysAgo = 0;
  std::vector<std::string> tags;
  // Two succeeded generations instead of one.
  bool capturedTwice = false;
  bool failed = false;
  bool waiting = false;
};

// Seven readable items on three hosts, three tags, one item waiting for capture, one failed
// capture, one stale item, one unreadable record and one record of a newer data format. Every
// page has words of its own in its title, description and body text, so a search finds it
// alone.
const std::vector<Page>& libraryPages() {
  static const std::vector<Page> pages = {
      {.key = "home", .url = "https://a.example/", .title = "Alpha home", .capturedDaysAgo = 10,
       .tags = {"design"}, .capturedTwice = true},
      {.key = "about", .url = "https://a.example/about", .title = "Alpha about",
       .capturedDaysAgo = 20, .tags = {"design", "news"}},
      {.key = "old", .url = "https://a.example/old", .title = "Alpha archive",
       .capturedDaysAgo = 400, .tags = {"news"}},
      {.key = "beta", .url = "https://b.example/", .title = "Beta home", .capturedDaysAgo = 5,
       .tags = {"design"}, .waiting = true},
      {.key = "blog", .url = "https://b.example/blog", .title = "Beta blog",
       .capturedDaysAgo = 3, .failed = true},
      {.key = "gamma", .url = "https://c.example/", .title = "Gamma home",
       .capturedDaysAgo = 200, .tags = {"日本語タグ"}},
      {.key = "contact", .url = "https://c.example/contact", .title = "Gamma contact",
       .capturedDaysAgo = 30},
  };
  return pages;
}

Date daysAgo(int days) {
  return std::chrono::floor<std::chrono::seconds>(kvn::now()) - std::chrono::days(days);
}

// The library folder with the pages above; `ids` maps each page's key to its item id.
struct TestLibrary {
  test::TemporaryDirectory folder;
  std::filesystem::path path = folder / "Library";
  std::map<std::string, std::string> ids;

  TestLibrary() {
    const LibraryStore store(path);
    for (const Page& page : libraryPages()) {
      ItemMetadata item;
      if (page.failed) {
        item = store.ingest(page.url, test::failedAttempt(daysAgo(page.capturedDaysAgo)));
      } else {
        if (page.capturedTwice) {
          store.ingest(page.url, attempt(page, page.capturedDaysAgo + 30, "first"));
        }
        item = store.ingest(page.url, attempt(page, page.capturedDaysAgo, "latest"));
      }
      ids[page.key] = item.id;
      item = store.loadItem(item.id);
      item.title = page.title;
      for (const std::string& tag : page.tags) {
        item.tags.push_back(ItemTag{.name = tag, .origin = TagOrigin::manual});
      }
      if (page.waiting) item.captureWaitingAt = daysAgo(1);
      store.saveItem(item);
    }

    // A record that does not parse, and one written by a newer version of the program.
    std::filesystem::create_directories(path / "items" / "broken-record");
    test::writeText(path / "items" / "broken-record" / "metadata.json", "{\"id\": ");
    const ItemMetadata future =
        store.ingest("https://c.example/future", test::succeededAttempt(daysAgo(2)));
    auto record = nlohmann::json::parse(test::fileText(store.metadataURL(future.id)));
    record["schemaVersion"] = newerSchemaVersion;
    test::writeText(store.metadataURL(future.id), record.dump());
  }

  static constexpr int newerSchemaVersion = 7;

  static CaptureAttempt attempt(const Page& page, int daysBefore, const std::string& image) {
    CaptureAttempt attempt = test::succeededAttempt(daysAgo(daysBefore), image);
    attempt.title = page.title;
    attempt.pageDescription = "Description of " + page.key;
    attempt.bodyText = "Body text about " + page.key;
    return attempt;
  }

  // The record of a page as stored now.
  ItemMetadata stored(const std::string& key) const {
    return LibraryStore(path).loadItem(ids.at(key));
  }
};

std::vector<std::string> tagNames(const ItemMetadata& item) {
  std::vector<std::string> names;
  for (const ItemTag& tag : item.tags) names.push_back(tag.name);
  return names;
}

// ---- The real main window on that library ----

// The library window on a fresh test library, with its own settings store and view model,
// shown and loaded.
class LibraryWindow {
 public:
  explicit LibraryWindow(const std::function<void(UserDefaults&)>& prepare = {})
      : defaults_(std::make_unique<UserDefaults>(library_.folder / "defaults.json")) {
    test::initGtk();
    defaults_->setPath(AppSettings::libraryLocationKey, library_.path);
    if (prepare) prepare(*defaults_);
    viewModel_ = std::make_unique<LibraryViewModel>(
        LibraryViewModel::Services{.defaults = *defaults_});
    updates_ = test::unreachableUpdateManager(*defaults_);
    window_ = std::make_unique<MainWindow>(
        *updates_, ContentView::Services{
                       .viewModel = *viewModel_,
                       .defaults = *defaults_,
                       .openCaptureWindow = [this] { ++captureWindowRequests; },
                       .openSettings = [this] { ++settingsRequests; },
                   });
    window_->present();
    EXPECT_TRUE(test::waitUntil([this] { return viewModel_->hasLoaded() && settled(); },
                                std::chrono::seconds(20)));
    EXPECT_TRUE(test::waitUntil([this] { return window_->get_mapped(); }));
    settle();
  }

  ~LibraryWindow() {
    window_->set_visible(false);
    test::waitUntil([this] { return !updates_->checking(); }, std::chrono::seconds(20));
    window_.reset();
    settle();
  }

  // Runs the main loop until the view model is idle and every view has drawn its state.
  bool settled() const { return !viewModel_->isReloading() && !viewModel_->isEditingTags(); }
  void settle() {
    EXPECT_TRUE(test::waitUntil([this] { return settled(); }, std::chrono::seconds(20)));
    test::waitUntil([] { return false; }, 50ms);
  }

  TestLibrary& library() { return library_; }
  UserDefaults& defaults() { return *defaults_; }
  LibraryViewModel& viewModel() { return *viewModel_; }
  MainWindow& window() { return *window_; }
  ContentView& content() { return *window_->contentView(); }
  LibrarySidebar& sidebar() { return content().sidebar(); }

  // The titles the library pane lists, top to bottom.
  std::vector<std::string> listedTitles() {
    std::vector<std::string> titles;
    for (const std::string& id : content().libraryPane().listedItemIDs()) {
      for (const LibraryItem& item : *viewModel_->items()) {
        if (item->id == id) titles.push_back(item->title);
      }
    }
    return titles;
  }

  int captureWindowRequests = 0;
  int settingsRequests = 0;

 private:
  TestLibrary library_;
  std::unique_ptr<UserDefaults> defaults_;
  std::unique_ptr<LibraryViewModel> viewModel_;
  std::unique_ptr<DirectDistributionManager> updates_;
  std::unique_ptr<MainWindow> window_;
};

std::string text(std::string_view key, std::initializer_list<TextArgument> arguments = {}) {
  return KVNLocalization::text(key, arguments);
}

std::set<std::string> asSet(std::vector<std::string> values) {
  return std::set<std::string>(values.begin(), values.end());
}

// ---- Layout ----

TEST(LibraryWindow, ShowsEveryPartOfTheLayoutForTheLoadedLibrary) {
  LibraryWindow window;
  ContentView& content = window.content();

  EXPECT_EQ(content.captureBar().confirmAndCaptureButton().get_label().raw(), text("確認して取り込み"));
  EXPECT_EQ(content.captureBar().bulkRegistrationButton().get_label().raw(), text("ページを一括登録"));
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
  EXPECT_EQ(asSet(window.listedTitles()),
            (std::set<std::string>{"Alpha home", "Alpha about", "Beta home", "Beta blog",
                                   "Gamma contact"}));
  EXPECT_EQ(content.detailPane().shown(), DetailPlaceholder::Shown::nothingSelected);
  EXPECT_EQ(content.detailPane().placeholderTitle().get_text().raw(),
            text("アイテムを選択すると詳細を表示します"));

  // Three columns, each within its limits.
  const int sidebarWidth = window.sidebar().get_width();
  EXPECT_GE(sidebarWidth, MainSplitMetrics::sidebarMin);
  EXPECT_LE(sidebarWidth, MainSplitMetrics::sidebarMax);
  EXPECT_GE(content.libraryPane().get_width(), MainSplitMetrics::gridMin);
  EXPECT_GE(content.detailPane().get_width(), MainSplitMetrics::detailMin);
  test::saveScreenshotIfAsked(window.window(), "library-window");
}

TEST(LibraryWindow, TheCaptureBarOpensTheCaptureWindowAndTheRegistrationSheet) {
  LibraryWindow window;
  CaptureBar& bar = window.content().captureBar();
  EXPECT_TRUE(bar.confirmAndCaptureButton().activate());
  EXPECT_EQ(window.captureWindowRequests, 1);
  // Return that nothing else takes reaches the first button.
  EXPECT_EQ(window.window().get_default_widget(), &bar.confirmAndCaptureButton());

  EXPECT_TRUE(bar.bulkRegistrationButton().activate());
  SheetPlaceholder* sheet = window.content().siteRegistrationSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->titleLabel().get_text().raw(), text("ページを一括登録"));
  sheet->closeButton().activate();
  EXPECT_TRUE(test::waitUntil([&] { return !window.content().siteRegistrationSheet(); }));
}

// ---- Sidebar ----

TEST(LibraryWindow, ClickingATagNarrowsTheListAndMarksTheRow) {
  LibraryWindow window;
  SidebarRow* news = window.sidebar().tagRow("news");
  ASSERT_NE(news, nullptr);
  EXPECT_TRUE(news->activate());
  window.settle();

  EXPECT_EQ(window.viewModel().selectedTags(), (std::set<std::string>{"news"}));
  EXPECT_EQ(asSet(window.listedTitles()),
            (std::set<std::string>{"Alpha about", "Alpha archive"}));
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
  EXPECT_EQ(asSet(window.listedTitles()),
            (std::set<std::string>{"Alpha home", "Alpha about", "Alpha archive", "Beta home"}));
  ASSERT_TRUE(window.sidebar().matchModePicker().get_visible());
  EXPECT_TRUE(window.sidebar().matchAnyButton().get_active());
  window.sidebar().matchAllButton().set_active(true);
  window.settle();
  EXPECT_TRUE(window.viewModel().tagFilterMatchAll());
  EXPECT_EQ(window.defaults().boolean(AppSettings::tagFilterMatchAllKey), true);
  EXPECT_EQ(window.listedTitles(), (std::vector<std::string>{"Alpha about"}));

  // Folding the section keeps the clear button while a filter is on.
  window.sidebar().setTagsExpanded(false);
  window.settle();
  EXPECT_EQ(window.sidebar().tagRow("news"), nullptr);
  EXPECT_EQ(window.sidebar().untaggedRow(), nullptr);
  EXPECT_FALSE(window.sidebar().matchModePicker().get_visible());
  EXPECT_TRUE(window.sidebar().clearTagFilterButton().get_visible());
  EXPECT_EQ(window.defaults().boolean(AppSettings::sidebarTagsExpandedKey), false);

  EXPECT_TRUE(window.sidebar().clearTagFilterButton().activate());
  window.settle();
  EXPECT_TRUE(window.viewModel().selectedTags().empty());
  EXPECT_FALSE(window.sidebar().clearTagFilterButton().get_visible());
  EXPECT_EQ(window.listedTitles().size(), 7u);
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
       [](LibrarySidebar& sidebar) { sidebar.smartFolderRow(SmartFolder::failed).activate(); },
       {"Beta blog"},
       [](LibrarySidebar& sidebar) {
         return sidebar.smartFolderRow(SmartFolder::failed).isSelected() &&
                !sidebar.smartFolderRow(SmartFolder::recent).isSelected();
       }},
      {"stale folder",
       [](LibrarySidebar& sidebar) { sidebar.smartFolderRow(SmartFolder::stale).activate(); },
       {"Alpha archive"},
       [](LibrarySidebar& sidebar) {
         return sidebar.smartFolderRow(SmartFolder::stale).isSelected();
       }},
      {"waiting folder",
       [](LibrarySidebar& sidebar) {
         sidebar.smartFolderRow(SmartFolder::captureWaiting).activate();
       },
       {"Beta home"},
       [](LibrarySidebar& sidebar) {
         return sidebar.smartFolderRow(SmartFolder::captureWaiting).isSelected();
       }},
      {"untagged",
       [](LibrarySidebar& sidebar) { sidebar.untaggedRow()->activate(); },
       {"Beta blog", "Gamma contact"},
       [](LibrarySidebar& sidebar) {
         return sidebar.untaggedRow() && sidebar.untaggedRow()->isSelected() &&
                sidebar.clearTagFilterButton().get_visible();
       }},
      {"sites",
       [](LibrarySidebar& sidebar) { sidebar.sitesRow().activate(); },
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
    EXPECT_EQ(asSet(window.listedTitles()), c.listed);
    EXPECT_TRUE(c.marked(window.sidebar()));
  }
}

TEST(LibraryWindow, TheSitesRowShowsTheSiteListAndItsPlaceholders) {
  LibraryWindow window;
  window.sidebar().sitesRow().activate();
  window.settle();
  ContentView& content = window.content();
  EXPECT_EQ(asSet(content.libraryPane().listedDomains()),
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
  const TestLibrary& library = window.library();
  EXPECT_EQ(tagNames(library.stored("about")), (std::vector<std::string>{"design"}));
  EXPECT_EQ(tagNames(library.stored("old")), (std::vector<std::string>{"design"}));
  EXPECT_EQ(tagNames(library.stored("gamma")), (std::vector<std::string>{"日本語タグ"}));
  EXPECT_TRUE(test::waitUntil([&] { return sidebar.tagRow("news") == nullptr; }));
  ASSERT_NE(sidebar.tagRow("design"), nullptr);
  EXPECT_EQ(sidebar.tagRow("design")->countText(), "4");
  EXPECT_EQ(window.sidebar().tagHeaderCountText(), "2");
}

TEST(LibraryWindow, CancellingTheRenamePromptChangesNothing) {
  LibraryWindow window;
  LibrarySidebar& sidebar = window.sidebar();
  const std::string before = test::fileText(
      LibraryStore(window.library().path).metadataURL(window.library().ids.at("about")));
  ASSERT_TRUE(sidebar.activate_action("sidebar.rename-tag",
                                      Glib::Variant<Glib::ustring>::create("news")));
  ASSERT_TRUE(test::waitUntil([&] { return sidebar.renamePrompt() != nullptr; }));
  sidebar.renamePrompt()->field().set_text("changed");
  sidebar.renamePrompt()->answer(false);
  window.settle();
  EXPECT_EQ(test::fileText(LibraryStore(window.library().path)
                               .metadataURL(window.library().ids.at("about"))),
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
    for (const std::string& name : tagNames(window.library().stored(key))) {
      EXPECT_NE(name, "design");
    }
  }
  EXPECT_EQ(tagNames(window.library().stored("about")), (std::vector<std::string>{"news"}));
  EXPECT_TRUE(test::waitUntil([&] { return sidebar.tagRow("design") == nullptr; }));
}

// ---- Search bar ----

TEST(LibraryWindow, SearchAppliesOnlyWhatIsSubmitted) {
  LibraryWindow window;
  LibrarySearchBar& bar = window.content().searchBar();
  const std::vector<std::string> before = window.listedTitles();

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
    EXPECT_EQ(window.listedTitles(), before);
  }

  // Return in the field submits the trimmed text to both places and selects the first result.
  bar.field().set_text("  contact \n");
  bar.field().activate();
  window.settle();
  EXPECT_EQ(bar.field().get_text().raw(), "contact");
  EXPECT_EQ(window.viewModel().searchText(), "contact");
  EXPECT_EQ(window.listedTitles(), (std::vector<std::string>{"Gamma contact"}));
  EXPECT_FALSE(bar.searchButton().get_sensitive());
  EXPECT_TRUE(bar.clearButton().get_visible());
  EXPECT_EQ(window.viewModel().selectedItemID(), window.library().ids.at("contact"));
  EXPECT_EQ(window.content().libraryPane().markedItemID(), window.library().ids.at("contact"));
  test::saveScreenshotIfAsked(window.window(), "library-window-search");

  // A search changed elsewhere replaces the field's text.
  window.viewModel().setSearchText("blog");
  window.settle();
  EXPECT_EQ(bar.field().get_text().raw(), "blog");
  EXPECT_EQ(window.listedTitles(), (std::vector<std::string>{"Beta blog"}));

  // The clear button empties both.
  EXPECT_TRUE(bar.clearButton().activate());
  window.settle();
  EXPECT_EQ(bar.field().get_text().raw(), "");
  EXPECT_EQ(window.viewModel().searchText(), "");
  EXPECT_FALSE(bar.clearButton().get_visible());
  EXPECT_EQ(window.listedTitles(), before);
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

  window.content().libraryPane().activateRow(0);
  window.settle();
  ASSERT_EQ(detail.shown(), DetailPlaceholder::Shown::item);
  ASSERT_NE(detail.itemDetail(), nullptr);
  const LibraryItem first = viewModel.selectedItem();
  ASSERT_TRUE(first);
  EXPECT_EQ(detail.itemDetail()->itemID(), first->id);
  EXPECT_EQ(detail.itemDetail()->titleLabel().get_text().raw(), first->title);
  EXPECT_EQ(detail.itemDetail()->urlLabel().get_text().raw(), first->url);
  EXPECT_EQ(window.content().libraryPane().markedItemID(), first->id);

  // Another item gets a detail of its own.
  window.content().libraryPane().activateRow(1);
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
  const std::string id = window.library().ids.at("contact");
  for (const int response : {static_cast<int>(Gtk::ResponseType::CANCEL),
                             static_cast<int>(Gtk::ResponseType::DELETE_EVENT)}) {
    SCOPED_TRACE(response);
    viewModel.setPendingDeleteItemIDs(std::vector<std::string>{id});
    window.settle();
    Gtk::MessageDialog* dialog = window.content().deleteConfirmation();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->property_text().get_value().raw(),
              text("「%@」を削除しますか？", {"Gamma contact"}));
    EXPECT_EQ(dialog->property_secondary_text().get_value().raw(), text("全世代・画像・メタを削除します。"));
    dialog->response(response);
    window.settle();
    EXPECT_EQ(viewModel.pendingDeleteItemIDs(), std::nullopt);
    EXPECT_EQ(window.content().deleteConfirmation(), nullptr);
  }
  // The item stays.
  EXPECT_TRUE(LibraryStore(window.library().path).itemExists(id));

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

TEST(LibraryWindow, ClosingTheHintHidesItForGood) {
  {
    LibraryWindow window;
    ASSERT_TRUE(window.content().onboardingHint().get_visible());
    EXPECT_TRUE(window.content().onboardingHint().closeButton().activate());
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

}  // namespace
}  // namespace kvn
