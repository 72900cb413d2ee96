#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNCore/Records/LibraryPathPolicy.hpp"
#include "KVNPlatform/Files/TrashFolder.hpp"
#include "Support/CrashSimulatingFileManager.hpp"
#include "Support/LibraryItemFixtures.hpp"
#include "Support/TemporaryDirectory.hpp"

// A power cut on a file system that does not order metadata keeps only what was flushed. Every
// changing operation of the store is recorded, and every state that a cut after any of its
// steps could leave is opened by a fresh store: it must find the old state or the new one, with
// no unreadable item folder and every file a record names intact, and once the operation has
// returned, the new state. The Trash lies beside the library and is watched with it: an item
// found in it has a complete info file naming the item's folder; an item not yet moved has
// none or one that restores nothing. With the Trash's flushes left out, the move to the Trash
// must fail the check.

namespace kvn {
namespace {

namespace fs = std::filesystem;
using Simulation = test::CrashSimulatingFileManager;
using test::bytesOf;
using test::dateAt;

constexpr std::string_view kURL = "https://example.com/news/article";

CaptureAttempt attemptWithEveryFile(Date capturedAt, std::string_view tag) {
  const std::string t(tag);
  CaptureAttempt attempt = test::succeededAttempt(capturedAt, "pc-" + t);
  attempt.bodyText = "text-" + t;
  attempt.ogImageData = bytesOf("og-" + t);
  attempt.faviconData = bytesOf("icon-" + t);
  attempt.attemptedVariantWidths = {ResponsiveWidth::tablet};
  attempt.variants = {CaptureVariantImage{ResponsiveWidth::tablet, bytesOf("tablet-" + t),
                                          CaptureFormat::png, 768, 5000, 1.0}};
  return attempt;
}

std::string onlyItemID(const LibraryStore& store) { return store.loadAllItems().items.at(0).id; }

void ingestFirst(LibraryStore& store) {
  store.ingest(kURL, attemptWithEveryFile(dateAt(1'700'000'000), "1"));
}

struct Case {
  const char* name;
  std::function<void(LibraryStore&)> setUp;
  std::function<void(LibraryStore&)> change;
  // The flushes beneath the Trash are left out, as a careless writer would; the check must then
  // find faulty states.
  bool trashFlushesLeftOut = false;
};

const Case kCases[] = {
    {"first ingest into a new library", [](LibraryStore&) {}, ingestFirst},
    {"ingest of a new item",
     [](LibraryStore& store) { store.ingest("https://example.org/", test::failedAttempt(dateAt(1))); },
     ingestFirst},
    {"registration of a new waiting item", [](LibraryStore&) {},
     [](LibraryStore& store) { store.registerCaptureWaiting(kURL, dateAt(1'700'000'000)); }},
    {"ingest into an existing item", ingestFirst,
     [](LibraryStore& store) {
       store.ingest(kURL, attemptWithEveryFile(dateAt(1'700'000'100), "2"));
     }},
    {"deletion of a generation",
     [](LibraryStore& store) {
       ingestFirst(store);
       store.ingest(kURL, attemptWithEveryFile(dateAt(1'700'000'100), "2"));
     },
     [](LibraryStore& store) { store.deleteGeneration(onlyItemID(store), "capture-pc@2.png"); }},
    {"video attached", ingestFirst,
     [](LibraryStore& store) {
       store.attachVideo(onlyItemID(store), "capture-pc.png", bytesOf("video"), 1000, 900, 5.0,
                         30, dateAt(1'700'000'050), {});
     }},
    {"permanent deletion of an item", ingestFirst,
     [](LibraryStore& store) { store.deleteItemPermanently(onlyItemID(store)); }},
    {"move of an item to the Trash", ingestFirst,
     [](LibraryStore& store) { store.deleteItem(onlyItemID(store)); }},
    {"move of an item to the Trash, its flushes left out", ingestFirst,
     [](LibraryStore& store) { store.deleteItem(onlyItemID(store)); }, true},
};

// Where the library and its Trash lie in the watched folder.
const fs::path kLibrary = "library";
const fs::path kTrash = "Trash";

// What a fresh store reads from a library: the readable items in their stored form and the
// number of folders that yield no item.
struct Reading {
  std::map<std::string, JSON> items;
  std::int64_t skipped = 0;
};

Reading read(const fs::path& library) {
  const LibraryStore::LoadResult result = LibraryStore(library).loadAllItems();
  Reading reading{.skipped = result.skippedCount};
  for (const ItemMetadata& item : result.items) reading.items[item.id] = item.toJSON();
  return reading;
}

// Why the state does not hold the old or the new library; empty when it does.
// Why an item in the Trash of the state cannot be restored to its folder in `library`; empty
// when each can.
std::string trashFaultOf(const Simulation::Tree& state, const fs::path& library) {
  const TrashFolder trash(kTrash, {});
  const std::string files = trash.filesFolder().string() + "/";
  for (const auto& [path, content] : state) {
    if (!path.starts_with(files) || path.find('/', files.size()) != std::string::npos) continue;
    const std::string id = path.substr(files.size());
    const auto info = state.find(trash.infoFile(id).string());
    if (info == state.end() || !info->second) return "item " + id + " in the Trash without info";
    const auto parsed = TrashFolder::parseInfo(*info->second, {});
    if (!parsed || !parsed->isComplete()) return "item " + id + " in the Trash with the cut info \"" + *info->second + "\"";
    if (parsed->originalPath != library / "items" / id) {
      return "item " + id + " in the Trash with info naming " + parsed->originalPath.string();
    }
  }
  return {};
}

std::string faultOf(const Simulation::Tree& state, const fs::path& folder,
                    const fs::path& library, const Reading& before,
                    const Simulation::Tree& oldTree, const Reading& after,
                    const Simulation::Tree& newTree, bool reported) {
  Simulation::writeTree(state, folder);
  if (std::string fault = trashFaultOf(state, library); !fault.empty()) return fault;
  const Reading reading = read(folder / kLibrary);
  if (reading.skipped != 0) return "a folder without a readable record";
  const bool isNew = reading.items == after.items;
  if (!isNew && reading.items != before.items) return "neither the old nor the new items";
  if (reported && !isNew) return "the reported change is lost";
  const Simulation::Tree& reference = isNew ? newTree : oldTree;
  for (const auto& [id, json] : reading.items) {
    for (const std::string& name : LibraryPathPolicy::fileReferences(ItemMetadata::fromJSON(json))) {
      const std::string path = (kLibrary / "items" / id / name).string();
      const auto found = state.find(path);
      if (found == state.end() || found->second != reference.at(path)) {
        return "the named file " + path + " is missing or differs";
      }
    }
  }
  return {};
}

// Which flushes the simulation leaves out, given the scene and the store as set up.
using LeftOutFlushes =
    std::function<void(Simulation&, const fs::path& scene, const LibraryStore& store)>;

// Runs one change under the simulation and opens every state a power cut after any of its steps
// could leave. Returns the number of faulty states; each fails the test unless
// `faultsExpected`, when only the first is printed.
int faultsOfPowerCuts(const char* name, const std::function<void(LibraryStore&)>& setUp,
                      const std::function<void(LibraryStore&)>& change,
                      const LeftOutFlushes& leaveOut, bool faultsExpected,
                      std::size_t& statesChecked) {
  test::TemporaryDirectory scene;
  const fs::path library = scene / kLibrary;
  fs::create_directory(library);
  LibraryStore plain(library, FileManager::standard(), test::countingUUIDs());
  setUp(plain);
  const Simulation::Tree oldTree = Simulation::readTree(scene.path());
  test::TemporaryDirectory oldCopy;
  Simulation::writeTree(oldTree, oldCopy.path());
  const Reading before = read(oldCopy / kLibrary);

  Simulation simulation(scene.path());
  simulation.trashInto(TrashFolder(scene / kTrash, scene.path(), TrashFolder::Kind::home));
  if (leaveOut) leaveOut(simulation, scene.path(), plain);
  LibraryStore store(library, simulation, test::countingUUIDs());
  change(store);
  const Simulation::Tree newTree = Simulation::readTree(scene.path());
  const Reading after = read(library);
  EXPECT_NE(before.items, after.items);
  const std::size_t steps = simulation.operations().size();
  EXPECT_GT(steps, 0u);

  int faults = 0;
  test::TemporaryDirectory states;
  std::set<std::pair<Simulation::Tree, bool>> seen;
  for (std::size_t crashPoint = 0; crashPoint <= steps; ++crashPoint) {
    const bool reported = crashPoint == steps;
    for (const Simulation::Tree& state : simulation.crashStates(oldTree, crashPoint)) {
      if (!seen.insert({state, reported}).second) continue;
      const fs::path folder = states / std::to_string(statesChecked++);
      fs::create_directory(folder);
      const std::string fault =
          faultOf(state, folder, library, before, oldTree, after, newTree, reported);
      if (fault.empty()) continue;
      if (++faults == 1 && faultsExpected) std::cout << name << ", first fault: " << fault << "\n";
      if (faultsExpected) continue;
      ADD_FAILURE() << "a power cut after step " << crashPoint << " of " << steps << ": "
                    << fault;
    }
  }
  return faults;
}

TEST(LibraryStoreCrashConsistency, EveryPowerCutLeavesTheOldOrTheNewStateAndKeepsWhatWasReported) {
  int faults = 0;
  std::size_t statesChecked = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const LeftOutFlushes leaveOut =
        c.trashFlushesLeftOut ? LeftOutFlushes([](Simulation& simulation, const fs::path& scene,
                                                  const LibraryStore&) {
          simulation.leaveOutFlushesBelow(scene / kTrash);
        })
                              : LeftOutFlushes();
    const int caseFaults = faultsOfPowerCuts(c.name, c.setUp, c.change, leaveOut,
                                             c.trashFlushesLeftOut, statesChecked);
    if (c.trashFlushesLeftOut) {
      EXPECT_GT(caseFaults, 0) << "the check misses what the Trash's flushes keep";
    } else {
      faults += caseFaults;
    }
  }
  RecordProperty("states", static_cast<int>(statesChecked));
  RecordProperty("faults", faults);
  std::cout << "crash states checked: " << statesChecked << ", faulty: " << faults << "\n";
}

// Each flush of a move to the Trash is needed on its own: with any one of them left out, some
// power cut loses the move that was reported or leaves an item in the Trash that cannot be
// restored, and the check finds it. The Trash does not exist yet, so the move makes its folders.
TEST(LibraryStoreCrashConsistency, EachFlushOfAMoveToTheTrashIsNeededOnItsOwn) {
  struct FlushCase {
    const char* name;
    // The flushed file or folder, relative to the scene.
    std::function<fs::path(const std::string& id)> flushed;
  };
  const FlushCase cases[] = {
      {"the info file",
       [](const std::string& id) { return TrashFolder(kTrash, {}).infoFile(id); }},
      {"the info folder", [](const std::string&) { return kTrash / "info"; }},
      {"the files folder", [](const std::string&) { return kTrash / "files"; }},
      {"the folder the item left", [](const std::string&) { return kLibrary / "items"; }},
      {"the folder that holds the new Trash", [](const std::string&) { return fs::path(); }},
      {"the new Trash, which holds its new files and info folders",
       [](const std::string&) { return kTrash; }},
  };
  std::size_t statesChecked = 0;
  for (const FlushCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int faults = faultsOfPowerCuts(
        c.name, ingestFirst, [](LibraryStore& store) { store.deleteItem(onlyItemID(store)); },
        [&](Simulation& simulation, const fs::path& scene, const LibraryStore& store) {
          const fs::path flushed = c.flushed(onlyItemID(store));
          simulation.leaveOutFlushOf(flushed.empty() ? scene : scene / flushed);
        },
        true, statesChecked);
    EXPECT_GT(faults, 0) << "the check misses what this flush keeps";
  }
}

}  // namespace
}  // namespace kvn
