#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNCore/Records/ItemTag.hpp"
#include "KVNCore/Records/ScheduleInfo.hpp"
#include "KVNCore/Sites/SiteStore.hpp"
#include "KVNPlatform/Files/FolderListing.hpp"
#include "KVNPlatform/Files/TrashFolder.hpp"
#include "Support/CrashSimulatingFileManager.hpp"
#include "Support/FreshProcess.hpp"
#include "Support/LibraryItemFixtures.hpp"
#include "Support/TemporaryDirectory.hpp"

// A power cut on a file system that does not order metadata keeps only what was flushed. Each
// workload below is a few calls of the stores as the application makes them, one after the
// other, and every state that a cut after any of their steps could leave is opened afresh. It
// must hold what the calls reported so far, at most with the call under way done as well: no item
// moved away comes back, none goes missing, no reported save is lost, and every entry found in
// the Trash has a complete info file that names where it came from, whether its move was
// reported or still under way.
//
// A workload runs in a fresh process whose home and data folders lie in the watched folder, so
// that the Trash the items go to is watched with the library. An item goes to its volume's Trash
// only from another file system, which a test cannot mount: the workload on another volume is
// pointed at that Trash. Each workload that uses the Trash runs once more with the Trash's
// flushes left out, and then must fail: the check sees what those flushes keep.

namespace kvn {
namespace {

namespace fs = std::filesystem;
using PowerCutSimulation = test::CrashSimulatingFileManager;

constexpr const char* kWorkloadVariable = "KVN_POWER_CUT_WORKLOAD";
constexpr const char* kFlushesLeftOutVariable = "KVN_POWER_CUT_TRASH_FLUSHES_LEFT_OUT";
constexpr std::string_view kSiteDomain = "example.com";

std::string pageURL(int page) { return "https://example.com/page-" + std::to_string(page); }

// The stores a workload calls.
struct PowerCutStores {
  LibraryStore& library;
  SiteStore& sites;
};

using PowerCutStep = std::function<void(PowerCutStores)>;

struct PowerCutWorkload {
  const char* name;
  // Prepares the library with the standard file manager.
  PowerCutStep setUp;
  // The calls whose return the user sees, in order.
  std::vector<PowerCutStep> steps;
  // The entries in the Trash at the end.
  std::size_t trashedAtEnd = 0;
  // The library lies on a volume other than the home folder's, whose Trash is at its top.
  bool onAnotherVolume = false;
};

std::string idOfPage(const LibraryStore& store, int page) {
  return store.findItem(pageURL(page)).value().id;
}

void capturePage(PowerCutStores stores, int page, std::int64_t second) {
  stores.library.ingest(pageURL(page),
                        test::succeededAttempt(test::dateAt(1'700'000'000 + second),
                                               "png-" + std::to_string(second)));
}

PowerCutStep trashPage(int page) {
  return [page](PowerCutStores stores) {
    stores.library.deleteItem(idOfPage(stores.library, page));
  };
}

// An edit as the item detail saves it: the item read again, changed and saved.
PowerCutStep edit(std::function<void(ItemMetadata&)> change) {
  return [change](PowerCutStores stores) {
    ItemMetadata item = stores.library.loadItem(idOfPage(stores.library, 1));
    change(item);
    stores.library.saveItem(item);
  };
}

PowerCutStep saveSiteReminder(std::int64_t dueAt) {
  return [dueAt](PowerCutStores stores) {
    SiteMetadata site = stores.sites.loadSiteForUpdate(kSiteDomain);
    site.schedule = ScheduleInfo{.rule = "0 9 * * 1",
                                 .timezone = "Asia/Tokyo",
                                 .reminderDueAt = test::dateAt(dueAt)};
    stores.sites.saveSite(site);
  };
}

std::vector<PowerCutStep> siteSteps() {
  std::vector<PowerCutStep> steps;
  for (int page = 1; page <= 8; ++page) {
    steps.push_back([page](PowerCutStores stores) {
      stores.library.registerCaptureWaiting(pageURL(page), test::dateAt(1'700'000'000 + page));
    });
  }
  steps.push_back(saveSiteReminder(1'700'600'000));
  steps.push_back(saveSiteReminder(1'701'200'000));
  return steps;
}

const PowerCutWorkload kPowerCutWorkloads[] = {
    {"move one item to the Trash, then two, then delete one for good",
     [](PowerCutStores stores) {
       for (int page = 1; page <= 4; ++page) capturePage(stores, page, page);
     },
     {
         trashPage(1),
         trashPage(2),
         trashPage(3),
         [](PowerCutStores stores) {
           stores.library.deleteItemPermanently(idOfPage(stores.library, 4));
         },
     },
     3},
    {"register eight pages of a site, save the site's reminder, save it again",
     [](PowerCutStores stores) { stores.library.ensureLibraryExists(); }, siteSteps()},
    {"move an item to the Trash of another volume, then another",
     [](PowerCutStores stores) {
       for (int page = 1; page <= 2; ++page) capturePage(stores, page, page);
     },
     {trashPage(1), trashPage(2)},
     2,
     true},
    {"edit a generation's note, label and lock, the item's tags and its reminder",
     [](PowerCutStores stores) {
       capturePage(stores, 1, 1);
       capturePage(stores, 1, 2);
     },
     {
         edit([](ItemMetadata& item) { item.captures.at(0).note = "見出しが変わる前"; }),
         edit([](ItemMetadata& item) { item.captures.at(1).label = "redesign"; }),
         edit([](ItemMetadata& item) { item.captures.at(0).locked = true; }),
         edit([](ItemMetadata& item) {
           item.tags = {ItemTag{.name = "news", .origin = TagOrigin::manual}};
         }),
         edit([](ItemMetadata& item) {
           item.schedule = ScheduleInfo{.rule = "0 9 * * *",
                                        .timezone = "Asia/Tokyo",
                                        .reminderDueAt = test::dateAt(1'700'086'400)};
         }),
     }},
};

// What a fresh start finds in a scene: the library's items in their stored form, the entries of
// the Trash the items go to and the site's record.
struct PowerCutWorld {
  std::map<std::string, JSON> items;
  std::set<std::string> trashed;
  std::optional<JSON> site;

  bool operator==(const PowerCutWorld&) const = default;
};

// The world after a reported step, with the text of the info file of each entry in the Trash.
struct PowerCutSnapshot {
  PowerCutWorld world;
  std::map<std::string, std::string> infoTexts;
};

// Where a workload's library and the Trash its items go to lie, relative to the scene.
struct PowerCutLayout {
  fs::path library;
  fs::path trash;
};

const fs::path kVolume = "volume";

PowerCutLayout layoutOf(const PowerCutWorkload& workload) {
  if (!workload.onAnotherVolume) return {"library", fs::path("data") / "Trash"};
  return {kVolume / "library", kVolume / (".Trash-" + std::to_string(::getuid()))};
}

// Reads the world of a scene; returns why it cannot, or nothing.
std::string readWorld(const fs::path& scene, const PowerCutLayout& layout, PowerCutWorld& world) {
  const fs::path library = scene / layout.library;
  const LibraryStore::LoadResult loaded = LibraryStore(library).loadAllItems();
  if (loaded.skippedCount != 0) return "a folder without a readable record";
  for (const ItemMetadata& item : loaded.items) world.items[item.id] = item.toJSON();
  for (const std::string& name : FolderListing::of(scene / layout.trash / "files").names) {
    world.trashed.insert(name);
  }
  try {
    if (const auto site = SiteStore(library).loadSite(kSiteDomain)) {
      world.site = site->preservedJSON;
    }
  } catch (const std::exception& error) {
    return std::string("an unreadable site record: ") + error.what();
  }
  return {};
}

// The Trash of a layout, with the top folder its relative paths start from.
TrashFolder trashOf(const fs::path& scene, const PowerCutWorkload& workload) {
  const PowerCutLayout layout = layoutOf(workload);
  if (!workload.onAnotherVolume) return TrashFolder::home(scene / "data");
  return TrashFolder(scene / layout.trash, scene / kVolume);
}

PowerCutSnapshot snapshotOf(const fs::path& scene, const PowerCutLayout& layout,
                            const TrashFolder& trash) {
  PowerCutSnapshot snapshot;
  const std::string fault = readWorld(scene, layout, snapshot.world);
  EXPECT_EQ(fault, "");
  for (const std::string& name : snapshot.world.trashed) {
    const std::string text = test::fileText(trash.infoFile(name));
    snapshot.infoTexts[name] = text;
    // The info file the move wrote names the item's folder in the library.
    const auto info = TrashFolder::parseInfo(text, trash.topFolder());
    EXPECT_TRUE(info && info->isComplete() &&
                info->originalPath.parent_path() == scene / layout.library / "items")
        << name << ": " << text;
  }
  return snapshot;
}

// Why an entry found in the Trash of a state cannot be restored to where it came from; empty
// when every one can. Where an entry came from is what the info file of the finished workload
// names; an info file without its entry (the move not yet made) restores nothing and harms
// nothing.
std::string trashFaultOf(const PowerCutSimulation::Tree& state, const TrashFolder& trash,
                         const fs::path& scene, const PowerCutSnapshot& finished) {
  const TrashFolder watched(trash.folder().lexically_relative(scene), {});
  const std::string files = watched.filesFolder().string() + "/";
  for (const auto& [path, content] : state) {
    if (!path.starts_with(files) || path.find('/', files.size()) != std::string::npos) continue;
    const std::string name = path.substr(files.size());
    const auto info = state.find(watched.infoFile(name).string());
    if (info == state.end() || !info->second) return name + " is in the Trash without its info file";
    const auto parsed = TrashFolder::parseInfo(*info->second, trash.topFolder());
    const auto expected = finished.infoTexts.find(name);
    if (!parsed || !parsed->isComplete()) return name + " is in the Trash with a cut info file \"" + *info->second + "\"";
    if (expected == finished.infoTexts.end() ||
        parsed->originalPath !=
            TrashFolder::parseInfo(expected->second, trash.topFolder())->originalPath) {
      return name + " is in the Trash with an info file naming " + parsed->originalPath.string();
    }
  }
  return {};
}

std::string summaryOf(const PowerCutWorld& world) {
  std::string text = std::to_string(world.items.size()) + " items, Trash {";
  for (const std::string& name : world.trashed) text += " " + name;
  return text + " }, site " + (world.site ? world.site->dump() : "none");
}

// Why a state does not hold what the first `reported` steps reported; empty when it does.
std::string faultOf(const PowerCutSimulation::Tree& state, const fs::path& folder,
                    const PowerCutLayout& layout, const TrashFolder& sceneTrash,
                    const fs::path& scene, const std::vector<PowerCutSnapshot>& snapshots,
                    std::size_t reported) {
  PowerCutWorld world;
  if (std::string fault = readWorld(folder, layout, world); !fault.empty()) return fault;
  if (std::string fault = trashFaultOf(state, sceneTrash, scene, snapshots.back());
      !fault.empty()) {
    return fault;
  }
  const bool underWay = reported + 1 < snapshots.size() && world == snapshots[reported + 1].world;
  if (world != snapshots[reported].world && !underWay) {
    return "found " + summaryOf(world) + "; reported " + summaryOf(snapshots[reported].world);
  }
  const TrashFolder trash(layout.trash, {});
  for (const auto& [name, text] : snapshots[reported].infoTexts) {
    const auto found = state.find(trash.infoFile(name).string());
    if (found == state.end() || found->second != text) return "the Trash cannot restore " + name;
  }
  return {};
}

TEST(LibraryPowerCut, EveryCrashPointOfTheTrashSiteAndEditWorkloadsKeepsWhatWasReported) {
  if (test::FreshProcess::isChild()) GTEST_SKIP() << "runs only in the parent";
  for (const PowerCutWorkload& workload : kPowerCutWorkloads) {
    for (const bool flushesLeftOut : {false, true}) {
      if (flushesLeftOut && workload.trashedAtEnd == 0) continue;
      SCOPED_TRACE(std::string(workload.name) + (flushesLeftOut ? ", Trash flushes left out" : ""));
      test::TemporaryDirectory scene;
      const auto result = test::FreshProcess::run(
          "LibraryPowerCutChild.ReplaysOneWorkload",
          {{"HOME", scene.path().string()},
           {"XDG_DATA_HOME", (scene / "data").string()},
           {kWorkloadVariable, workload.name},
           {kFlushesLeftOutVariable, flushesLeftOut ? "1" : "0"}});
      EXPECT_TRUE(result.passed) << result.output;
    }
  }
}

TEST(LibraryPowerCutChild, ReplaysOneWorkload) {
  if (!test::FreshProcess::isChild()) GTEST_SKIP() << "runs only in a fresh process";
  const char* chosen = std::getenv(kWorkloadVariable);
  ASSERT_NE(chosen, nullptr);
  const PowerCutWorkload* workload = nullptr;
  for (const PowerCutWorkload& candidate : kPowerCutWorkloads) {
    if (std::string_view(candidate.name) == chosen) workload = &candidate;
  }
  ASSERT_NE(workload, nullptr) << chosen;
  const fs::path scene = std::getenv("HOME");
  const PowerCutLayout layout = layoutOf(*workload);
  {
    LibraryStore library(scene / layout.library, FileManager::standard(), test::countingUUIDs());
    SiteStore sites(scene / layout.library);
    workload->setUp({library, sites});
  }
  const PowerCutSimulation::Tree initial = PowerCutSimulation::readTree(scene);

  const TrashFolder trash = trashOf(scene, *workload);
  const bool flushesLeftOut = std::string_view(std::getenv(kFlushesLeftOutVariable)) == "1";
  PowerCutSimulation simulation(scene);
  // The user's Trash is the one the file manager chooses itself.
  if (workload->onAnotherVolume) simulation.trashInto(trash);
  if (flushesLeftOut) simulation.leaveOutFlushesBelow(trash.folder());
  LibraryStore library(scene / layout.library, simulation);
  SiteStore sites(scene / layout.library, simulation);
  std::vector<PowerCutSnapshot> snapshots = {snapshotOf(scene, layout, trash)};
  for (const PowerCutStep& step : workload->steps) {
    step({library, sites});
    simulation.markReported();
    snapshots.push_back(snapshotOf(scene, layout, trash));
    ASSERT_NE(snapshots.back().world, snapshots[snapshots.size() - 2].world)
        << "step " << snapshots.size() - 1 << " changed nothing";
  }
  // The Trash the items went to is the watched one.
  EXPECT_EQ(snapshots.back().world.trashed.size(), workload->trashedAtEnd);

  test::TemporaryDirectory states;
  int statesChecked = 0;
  int faults = 0;
  simulation.forEachCrashState(
      initial, [&](const PowerCutSimulation::Tree& state, std::size_t reported) {
        const fs::path folder = states / std::to_string(statesChecked++);
        fs::create_directory(folder);
        PowerCutSimulation::writeTree(state, folder);
        const std::string fault =
            faultOf(state, folder, layout, trash, scene, snapshots, reported);
        if (fault.empty()) return;
        if (++faults == 1 && flushesLeftOut) std::cout << "first fault: " << fault << "\n";
        if (flushesLeftOut) return;
        ADD_FAILURE() << "a power cut after " << reported << " of " << workload->steps.size()
                      << " reported steps: " << fault;
      });
  std::cout << workload->name << (flushesLeftOut ? " (Trash flushes left out)" : "")
            << ": crash states checked: " << statesChecked << ", faulty: " << faults << "\n";
  if (flushesLeftOut) EXPECT_GT(faults, 0) << "the check misses what the Trash's flushes keep";
}

}  // namespace
}  // namespace kvn
