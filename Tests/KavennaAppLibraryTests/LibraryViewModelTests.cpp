#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "KVNCore/Records/LibraryDataLimits.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "Support/ViewModelLibrary.hpp"

namespace kvn {
namespace {

using Property = LibraryViewModel::Property;

std::vector<std::string> idsOf(const LibraryItemList& items) {
  std::vector<std::string> ids;
  for (const LibraryItem& item : *items) ids.push_back(item->id);
  return ids;
}

// Every entry below a folder with the bytes of each file: two equal listings mean nothing was
// written.
std::map<std::string, std::string> contentsBelow(const std::filesystem::path& root) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string key = std::filesystem::relative(entry.path(), root).string();
    contents[key] = entry.is_regular_file() ? test::fileText(entry.path()) : "<folder>";
  }
  return contents;
}

// Records the properties announced, in order.
struct PropertyLog {
  std::vector<Property> announced;
  sigc::connection connection;

  explicit PropertyLog(LibraryViewModel& model)
      : connection(model.signalPropertyChanged().connect(
            [this](Property property) { announced.push_back(property); })) {}
  ~PropertyLog() { connection.disconnect(); }

  std::size_t count(Property property) const {
    return std::count(announced.begin(), announced.end(), property);
  }
};

// ---- Loading and bad input ----

TEST(LibraryViewModelLoad, PublishesTheItemsNewestFirstWithTheLoadStatistics) {
  test::ViewModelLibrary library;
  library.add({.url = "https://a.example/", .capturedAt = test::dateAt(1'600'000'000)});
  library.add({.url = "https://b.example/", .capturedAt = test::dateAt(1'650'000'000)});
  library.writeRecord("broken", "{\"id\": ");
  auto model = library.open();
  ASSERT_TRUE(model->hasLoaded());
  ASSERT_EQ(model->items()->size(), 2u);
  EXPECT_EQ((*model->items())[0]->url, "https://b.example/");
  EXPECT_EQ(model->skippedItemCount(), 1);
  EXPECT_EQ(model->newerSchemaItemCount(), 0);
  EXPECT_FALSE(model->libraryLoadLimitReached());
}

// A library with every kind of bad input the window may meet: each is counted by the load or
// shown as an ordinary item, nothing crashes and nothing is written to the library.
TEST(LibraryViewModelLoad, BadInputGivesCountsAndBannersAndWritesNothing) {
  struct Case {
    const char* name;
    std::function<void(test::ViewModelLibrary&)> setUp;
    std::size_t items;
    std::int64_t unreadable;
    std::int64_t newerSchema;
    std::optional<std::int64_t> newestVersion;
    // Applied to the opened view model with its first load published.
    std::function<void(LibraryViewModel&)> check = [](LibraryViewModel&) {};
  };
  const auto validRecord = [](test::ViewModelLibrary& library, const std::string& url) {
    const ItemMetadata item = library.add({.url = url});
    return library.store().loadItem(item.id).toJSON();
  };
  const Case cases[] = {
      {"broken record", [](auto& l) { l.writeRecord("broken", "{\"id\": \"broken\", "); }, 0, 1,
       0, std::nullopt},
      {"oversized record",
       [](auto& l) {
         l.writeRecord("huge", std::string(LibraryDataLimits::maximumMetadataBytes + 1, ' '));
       },
       0, 1, 0, std::nullopt},
      {"newer-format records",
       [&](auto& l) {
         JSON object = validRecord(l, "https://newer.example/");
         for (int version : {3, 9}) {
           const std::string id = fmt::format("newer-{}", version);
           object["id"] = id;
           object["schemaVersion"] = version;
           l.writeRecord(id, object.dump());
         }
       },
       1, 0, 2, 9},
      {"URL without a host",
       [&](auto& l) {
         JSON object = validRecord(l, "https://placeholder.example/");
         object["id"] = "hostless";
         object["url"] = "not a URL at all";
         l.writeRecord("hostless", object.dump());
       },
       1, 1, 0, std::nullopt},
      {"tags with control characters",
       [](auto& l) {
         l.add({.url = "https://tags.example/",
                .tags = {{"a\x01" "b", TagOrigin::manual}, {"\n\t", TagOrigin::manual}}});
       },
       1, 0, 0, std::nullopt,
       [](LibraryViewModel& model) {
         ASSERT_EQ(model.tagsInLibrary()->size(), 2u);
         model.toggleTag("a\x01" "b");
         EXPECT_EQ(model.displayedItems()->size(), 1u);
       }},
      {"10,000 tags on one item",
       [&](auto& l) {
         JSON object = validRecord(l, "https://many-tags.example/");
         object["id"] = "many-tags";
         object["url"] = "https://other.example/";
         for (int i = 0; i < 10'000; ++i) {
           object["tags"].push_back({{"name", fmt::format("tag-{}", i)}, {"origin", "manual"}});
         }
         l.writeRecord("many-tags", object.dump());
       },
       1, 1, 0, std::nullopt},
      {"two records with one id",
       [&](auto& l) {
         const JSON object = validRecord(l, "https://twice.example/");
         l.writeRecord("copy-of-the-first", object.dump());
       },
       1, 1, 0, std::nullopt},
      {"a search text of 100,000 characters",
       [](auto& l) { l.add({.url = "https://search.example/"}); }, 1, 0, 0, std::nullopt,
       [](LibraryViewModel& model) {
         model.selectSmartFolder(SmartFolder::all);
         model.setSearchText(std::string(100'000, 'x'));
         EXPECT_TRUE(model.displayedItems()->empty());
         model.setSearchText(std::string(50'000, ' ') + "search.example" +
                             std::string(50'000, '\n'));
         EXPECT_EQ(model.displayedItems()->size(), 1u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ViewModelLibrary library;
    c.setUp(library);
    const auto before = contentsBelow(library.libraryURL());
    auto model = library.open();
    EXPECT_EQ(model->items()->size(), c.items);
    EXPECT_EQ(model->skippedItemCount(), c.unreadable);
    EXPECT_EQ(model->newerSchemaItemCount(), c.newerSchema);
    EXPECT_EQ(model->newestUnsupportedSchemaVersion(), c.newestVersion);
    EXPECT_EQ(model->itemCount(SmartFolder::all), static_cast<std::int64_t>(c.items));
    c.check(*model);
    // Every derived view once more, then a reload: still nothing written.
    model->sitesInLibrary();
    model->tagsInLibrary();
    model->captureWaitingItems();
    test::ViewModelLibrary::reloadAndWait(*model);
    EXPECT_EQ(contentsBelow(library.libraryURL()), before);
  }
}

TEST(LibraryViewModelLoad, AMissingLibraryFolderLoadsEmptyAndCreatesNothing) {
  test::ViewModelLibrary library;
  auto model = library.open();
  EXPECT_TRUE(model->hasLoaded());
  EXPECT_TRUE(model->items()->empty());
  EXPECT_FALSE(model->libraryLoadLimitReached());
  EXPECT_FALSE(std::filesystem::exists(library.libraryURL()));
}

// ---- Reload ----

TEST(LibraryViewModelReload, RequestsWhileOneRunsAreCoalescedAndTheStaleResultIsDropped) {
  test::ViewModelLibrary library;
  library.add({.url = "https://first.example/"});
  auto model = library.open();
  PropertyLog log(*model);

  // No result can arrive before the main loop runs again, so the first load is still running
  // when the library changes and the second and third requests come.
  model->reload();
  library.add({.url = "https://second.example/"});
  model->reload();
  model->reload();
  EXPECT_TRUE(model->isReloading());
  ASSERT_TRUE(test::waitUntil([&] { return !model->isReloading(); }, std::chrono::seconds(10)));
  test::drainMainContext();

  EXPECT_EQ(log.count(Property::items), 1u);
  EXPECT_EQ(model->items()->size(), 2u);
}

TEST(LibraryViewModelReload, TwoReloadsOfAnUnchangedFolderGiveEqualItemsAndNewLists) {
  test::ViewModelLibrary library;
  library.add({.url = "https://a.example/"});
  library.writeRecord("broken", "[]");
  auto model = library.open();
  const LibraryItemList first = model->items();
  const LibraryItemList displayedBefore = model->displayedItems();
  test::ViewModelLibrary::reloadAndWait(*model);
  const LibraryItemList second = model->items();
  EXPECT_NE(first, second);
  EXPECT_EQ(idsOf(first), idsOf(second));
  EXPECT_EQ(model->skippedItemCount(), 1);
  // The derived list is computed again for the new revision.
  EXPECT_NE(model->displayedItems(), displayedBefore);
  // What a view held before the reload is still whole.
  EXPECT_EQ((*first)[0]->url, "https://a.example/");
}

TEST(LibraryViewModelReload, RefreshReplacesOneItemAndSharesTheOthers) {
  test::ViewModelLibrary library;
  library.add({.url = "https://a.example/", .capturedAt = test::dateAt(1'690'000'000)});
  ItemMetadata b = library.add({.url = "https://b.example/"});
  auto model = library.open();
  const LibraryItemList before = model->items();
  b.title = "Changed";
  library.store().saveItem(b);

  PropertyLog log(*model);
  model->refreshItem(b.id);
  EXPECT_EQ(log.count(Property::items), 1u);
  const LibraryItemList after = model->items();
  ASSERT_EQ(after->size(), 2u);
  EXPECT_EQ((*after)[0]->title, "Changed");
  EXPECT_EQ((*after)[1], (*before)[1]);
  EXPECT_EQ((*before)[0]->title, "Article");

  // An id that is not loaded, or cannot be read, changes nothing.
  model->refreshItem("missing");
  EXPECT_EQ(model->items(), after);
  EXPECT_EQ(log.count(Property::items), 1u);
}

// ---- Published state ----

TEST(LibraryViewModelState, EveryAssignmentIsAnnouncedAlsoForAnEqualValue) {
  test::ViewModelLibrary library;
  auto model = library.open();
  PropertyLog log(*model);
  model->setWarningMessage("a");
  model->setWarningMessage("a");
  model->setErrorMessage(std::nullopt);
  model->setSelectedItemID(std::nullopt);
  model->setSearchText("");
  model->setSearchFocusToken(model->searchFocusToken());
  EXPECT_EQ(log.announced,
            (std::vector<Property>{Property::warningMessage, Property::warningMessage,
                                   Property::errorMessage, Property::selectedItemID,
                                   Property::searchText, Property::searchFocusToken}));
}

// A handler that assigns another property while the signal is emitted, and one that
// disconnects itself, leave the other handlers called once each, in order.
TEST(LibraryViewModelState, EmissionSurvivesHandlersThatAssignAndDisconnect) {
  test::ViewModelLibrary library;
  auto model = library.open();
  std::vector<std::string> calls;
  sigc::connection self;
  self = model->signalPropertyChanged().connect([&](Property) {
    calls.push_back("once");
    self.disconnect();
  });
  model->signalPropertyChanged().connect([&](Property property) {
    calls.push_back(fmt::format("assigning {}", static_cast<int>(property)));
    if (property == Property::warningMessage) model->setErrorMessage("nested");
  });
  model->signalPropertyChanged().connect([&](Property) { calls.push_back("last"); });
  model->setWarningMessage("outer");
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "once", fmt::format("assigning {}", static_cast<int>(Property::warningMessage)),
                       fmt::format("assigning {}", static_cast<int>(Property::errorMessage)),
                       "last", "last"}));
  EXPECT_EQ(model->errorMessage(), "nested");
}

// A capture's outcome replaces what earlier captures said in either slot, and only that: a
// banner of another source stays until something replaces or closes it.
TEST(LibraryViewModelState, ACaptureOutcomeReplacesTheBannersOfEarlierCapturesOnly) {
  using Source = LibraryViewModel::MessageSource;
  using Text = std::optional<std::string>;
  struct Case {
    const char* name;
    // The slots before the new capture's outcome: texts with their sources.
    Text warning;
    Source warningSource;
    Text error;
    Source errorSource;
    // What the new capture reports.
    Text newWarning;
    Text newError;
    // The slots afterwards.
    Text expectedWarning;
    Text expectedError;
  };
  const Case cases[] = {
      {"a failed capture's error, then a success", std::nullopt, Source::other,
       "capture failed", Source::capture, "captured", std::nullopt, "captured", std::nullopt},
      {"a success, then a failed capture", "captured before", Source::capture, std::nullopt,
       Source::other, std::nullopt, "page moved", std::nullopt, "page moved"},
      {"a success, then a failed capture that says nothing", "captured before", Source::capture,
       "capture failed", Source::capture, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"a tag edit's error stays beside the success", std::nullopt, Source::other,
       "tag not saved", Source::other, "captured", std::nullopt, "captured", "tag not saved"},
      {"the size warning stays beside a failure", "library is large", Source::other,
       std::nullopt, Source::other, std::nullopt, "page moved", "library is large",
       "page moved"},
  };
  test::ViewModelLibrary library;
  auto model = library.open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model->setWarningMessage(c.warning, c.warningSource);
    model->setErrorMessage(c.error, c.errorSource);
    model->clearEarlierCaptureMessages();
    if (c.newWarning) model->setWarningMessage(c.newWarning, Source::capture);
    if (c.newError) model->setErrorMessage(c.newError, Source::capture);
    EXPECT_EQ(model->warningMessage(), c.expectedWarning);
    EXPECT_EQ(model->errorMessage(), c.expectedError);
  }

  // A capture's text replaced by one of another source is no longer the capture's.
  model->setErrorMessage("capture failed", Source::capture);
  model->setErrorMessage("tag not saved");
  model->clearEarlierCaptureMessages();
  EXPECT_EQ(model->errorMessage(), Text("tag not saved"));
  // Nothing to clear announces nothing.
  PropertyLog log(*model);
  model->clearEarlierCaptureMessages();
  EXPECT_TRUE(log.announced.empty());
}

TEST(LibraryViewModelState, SelectedItemFollowsTheItemListAtOnce) {
  test::ViewModelLibrary library;
  const ItemMetadata a = library.add({.url = "https://a.example/"});
  auto model = library.open();
  model->setSelectedItemID(a.id);
  ASSERT_NE(model->selectedItem(), nullptr);
  EXPECT_EQ(model->selectedItem()->url, "https://a.example/");

  std::filesystem::remove_all(library.store().itemsURL() / a.id);
  const ItemMetadata b = library.add({.url = "https://b.example/"});
  test::ViewModelLibrary::reloadAndWait(*model);
  EXPECT_EQ(model->selectedItem(), nullptr);
  model->setSelectedItemID(b.id);
  ASSERT_NE(model->selectedItem(), nullptr);
  EXPECT_EQ(model->selectedItem()->id, b.id);
}

TEST(LibraryViewModelState, OnlyAChangedSearchTextChecksTheSelectionAfterTheCurrentTurn) {
  test::ViewModelLibrary library;
  const ItemMetadata a = library.add({.url = "https://a.example/", .title = "Alpha"});
  auto model = library.open();
  model->selectSmartFolder(SmartFolder::all);
  model->setSelectedItemID(a.id);

  model->setSearchText("Alpha");
  test::drainMainContext();
  EXPECT_EQ(model->selectedItemID(), a.id);

  model->setSearchText("Beta");
  // Not at once: the check waits for the next turn of the main loop.
  EXPECT_EQ(model->selectedItemID(), a.id);
  test::drainMainContext();
  EXPECT_EQ(model->selectedItemID(), std::nullopt);

  // The same text again queues nothing: a selection made meanwhile stays.
  model->setSelectedItemID(a.id);
  model->setSearchText("Beta");
  test::drainMainContext();
  EXPECT_EQ(model->selectedItemID(), a.id);
}

TEST(LibraryViewModelState, TagFilterMatchModeStartsFromTheSettingAndIsStoredOnChange) {
  test::ViewModelLibrary library;
  library.defaults().setBoolean(AppSettings::tagFilterMatchAllKey, true);
  auto model = library.open();
  EXPECT_TRUE(model->tagFilterMatchAll());
  PropertyLog log(*model);
  model->setTagFilterMatchAll(true);
  EXPECT_TRUE(log.announced.empty());
  model->setTagFilterMatchAll(false);
  EXPECT_EQ(log.count(Property::tagFilterMatchAll), 1u);
  EXPECT_EQ(library.defaults().boolean(AppSettings::tagFilterMatchAllKey), false);
}

// ---- Write gate ----

TEST(LibraryViewModelWriteGate, RefusesWithTheRestartNoticeOnceTheLocationChanged) {
  test::ViewModelLibrary library;
  auto model = library.open();
  EXPECT_TRUE(model->ensureWritableForIngest());
  EXPECT_EQ(model->warningMessage(), std::nullopt);

  AppSettings::setLibraryLocationPath(library.libraryURL() / "elsewhere", library.defaults());
  model->setWarningMessage("earlier notice");
  EXPECT_FALSE(model->ensureWritableForIngest());
  EXPECT_EQ(model->warningMessage(),
            KVNLocalization::text("保存先を変更したため、取り込みは再起動後に有効になります。"
                                  "アプリを再起動してからお試しください。"));

  // The comparison is of the path texts: the same folder spelt with a trailing separator is
  // another location.
  AppSettings::setLibraryLocationPath(library.libraryURL() / "", library.defaults());
  EXPECT_FALSE(model->ensureWritableForIngest());
  AppSettings::setLibraryLocationPath(library.libraryURL(), library.defaults());
  EXPECT_TRUE(model->ensureWritableForIngest());
}

TEST(LibraryViewModelWriteGate, BothStoresOpenTheConfiguredFolder) {
  test::ViewModelLibrary library;
  auto model = library.open();
  EXPECT_EQ(model->store().libraryURL(), library.libraryURL());
  EXPECT_EQ(model->siteStore().libraryURL(), library.libraryURL());
}

}  // namespace
}  // namespace kvn
