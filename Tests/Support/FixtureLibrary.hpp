#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "KVNPlatform/Base/Date.hpp"
#include "KVNPlatform/Files/FileManager.hpp"

namespace kvn::test {

// Generates a library folder for tests, benchmarks and the screenshot tour, written by the
// library store's own ingest as the capture window writes it: items on several sites with
// generations of real PNG captures, body texts in Japanese and English, tags, items waiting for
// a capture and failed captures, and beside them records the store refuses (broken JSON, a
// newer format version). The same options give the same library, byte for byte, in every run.
class FixtureLibrary {
 public:
  struct Options {
    // Items the store reads, the waiting and failed ones included.
    std::int64_t itemCount = 40;
    // Sites the items are spread over, in turn; at least 1.
    std::int64_t hostCount = 3;
    // Tags, half with Japanese and half with English names; every tag is given to at least
    // one item when there are enough items, and about one item in six has none.
    std::int64_t tagCount = 5;
    // Items on the capture-waiting list: the first is a page registered but never captured,
    // the others captured pages put on the list again.
    std::int64_t waitingCount = 0;
    // Items whose latest capture failed: the first has no successful capture at all, the
    // others have earlier successful ones.
    std::int64_t failedCount = 0;
    // Items with a capture reminder (a weekly schedule): the first ones that are neither
    // waiting nor failed.
    std::int64_t reminderCount = 0;
    // Item folders whose record is unreadable JSON (a record cut off in the middle), beside
    // the items.
    std::int64_t brokenCount = 0;
    // Item folders whose record has a format version above the one this program reads, beside
    // the items; the store refuses them as newer.
    std::int64_t newerFormatCount = 0;
    // Successful generations per item range from 1 to this; about a third of the items have 1.
    std::int64_t maximumGenerations = 3;
    // Real PNG pictures of `imageWidth` × `imageHeight` (with a real favicon and Open Graph
    // image); false stores a few bytes for each, for large libraries where nothing reads an
    // image.
    bool drawsImages = true;
    std::int64_t imageWidth = 320;
    std::int64_t imageHeight = 600;
    // The body text of each capture lies between these UTF-8 byte counts.
    std::size_t shortestBodyBytes = 400;
    std::size_t longestBodyBytes = 1'600;
    std::uint32_t seed = 1;
    // The capture dates lie before this moment: about half within the last three months,
    // a fifth more than a year before it. Whole seconds; the moment the options are made
    // unless given.
    Date now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  };

  // What was made.
  struct Summary {
    // The ids of the items the store reads, in the order they were made.
    std::vector<std::string> itemIDs;
    std::vector<std::string> waitingIDs;
    std::vector<std::string> failedIDs;
    std::vector<std::string> reminderIDs;
    std::vector<std::string> brokenIDs;
    std::vector<std::string> newerFormatIDs;
    // The sites' host names and the tags' names, in order.
    std::vector<std::string> hosts;
    std::vector<std::string> tags;
    // The successful captures of the items the store reads, each one stored image.
    std::int64_t imageCount = 0;
  };

  // The library of 40 items on 3 sites with 5 tags, 2 of them waiting, 1 failed, and 1 broken
  // record beside them: the library the main window's layout is judged on. Seed 1.
  static Options doneWhen(Date now);

  // A large library of `itemCount` items as the library benchmarks use it: sites of a few dozen
  // pages each (at least 3), 20 tags, and one item in 50 waiting, one in 30 failed and one in 40
  // with a reminder; the other options as by default.
  static Options mixed(std::int64_t itemCount);

  // The current moment in whole seconds, the default `now` of the command line.
  static Date wholeSecondsNow();

  // Writes the library into `library`, which must not hold an items folder yet. Throws
  // std::invalid_argument for counts that do not fit together (more waiting, failed and
  // reminder items than items, no site, a negative count), and passes on the store's errors.
  // `files` is the file manager of the store that writes; by default the standard one without
  // flushes to the medium, which change nothing in what is read back and make generating many
  // times slower.
  static Summary generate(const std::filesystem::path& library, const Options& options,
                          FileManager* files = nullptr);
};

}  // namespace kvn::test
