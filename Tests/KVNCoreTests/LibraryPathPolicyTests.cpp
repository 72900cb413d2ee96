/*
 * Checks the rules that decide which file names an item's metadata may refer to and which folders
 * count as inside the library or the trash. The name rules build on each other: a safe component,
 * then a safe file reference, then whole items whose references are collected, validated and
 * compared with candidate files. Most of these tests start from fullyReferencingItem and change
 * one field at a time. The folder tests use real directories and links where link resolution
 * matters, and plain path strings for the trash.
 */
#include "KVNCore/Records/LibraryPathPolicy.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <glib.h>

#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

ItemMetadata makeItem(CaptureSummary capture, std::vector<CaptureGeneration> captures,
                      std::optional<std::string> ogImage = std::nullopt,
                      std::optional<std::string> favicon = std::nullopt) {
  return ItemMetadata{.schemaVersion = ItemMetadata::currentSchemaVersion,
                      .id = "example-com",
                      .url = "https://example.com",
                      .title = "Example",
                      .ogImage = std::move(ogImage),
                      .favicon = std::move(favicon),
                      .capture = std::move(capture),
                      .captures = std::move(captures)};
}

// A successful capture with nothing but a path; variants, videos and the og image are left for the
// caller to add.
CaptureGeneration generation(std::optional<std::string> path) {
  CaptureGeneration result;
  result.captureStatus = CaptureStatus::succeeded;
  result.path = std::move(path);
  return result;
}

// An item that references one file through every kind of field.
ItemMetadata fullyReferencingItem() {
  CaptureGeneration first = generation("capture-1280.png");
  first.variants = CaptureVariants{.tablet = CaptureVariant{.path = "capture-768.png"},
                                   .sp = CaptureVariant{.path = "capture-390.png"}};
  first.ogImageFile = "og.jpg";
  first.videos = {VideoAsset{.path = "video-pc.mp4"}, VideoAsset{.path = "video-768.mp4"}};
  // Has no path and so contributes no reference; it shows that collecting skips such a generation.
  CaptureGeneration failed;
  failed.captureStatus = CaptureStatus::failed;
  CaptureGeneration second = generation("capture-1280@2.png");
  return makeItem(CaptureSummary{.pcPath = "capture-1280@2.png", .thumbPath = "thumb-card.png"},
                  {first, failed, second}, "og.jpg", "favicon.ico");
}

TEST(LibraryPathPolicy, SafeComponents) {
  struct Case {
    std::string name;
    bool safe;
  };
  // The s suffix builds a std::string with its full length. Without it "a\0b" would end at the
  // zero byte and be tested as plain "a". The bytes C2 85 are the UTF-8 form of the control
  // character U+0085; neither byte is below 0x20, so a check for low bytes alone would let it
  // through.
  const Case cases[] = {
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"/", false},
      {"a\\b", false},
      {"a\0b"s, false},
      {"\0"s, false},
      // Control characters would corrupt listings and logs; they are refused anywhere.
      {"line\nbreak", false},
      {"tab\there", false},
      {"bell\x07", false},
      {"delete\x7f", false},
      {"c1\xc2\x85", false},
      {"...", true},
      {".hidden", true},
      {"with space", true},
      {"café", true},
      {"日本語のページ", true},
      {"example-com-2", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LibraryPathPolicy::isSafeComponent(c.name), c.safe) << "'" << c.name << "'";
  }
}

TEST(LibraryPathPolicy, SafeFileReferencesAndCardThumbnail) {
  struct Case {
    std::string name;
    bool fileReference;
    bool cardThumbnail;
  };
  // The record's name, the temporary prefix and the thumbnail name are matched without regard to
  // case. The match is exact otherwise: "metadata.json.bak" and ".tmp" without its hyphen are
  // ordinary names. In no row is a name accepted as a card thumbnail but refused as a file
  // reference.
  const Case cases[] = {
      {"capture-1280.png", true, false},
      {"metadata.json", false, false},
      {"METADATA.JSON", false, false},
      {"metadata.json.bak", true, false},
      {".tmp-0F1E2D3C-0000-0000-0000-000000000000", false, false},
      {".TMP-x", false, false},
      {".tmp", true, false},
      {"thumb-card.png", true, true},
      {"Thumb-Card.PNG", true, true},
      {"../thumb-card.png", false, false},
      {"thumb-card.png\n", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LibraryPathPolicy::isSafeFileReference(c.name), c.fileReference) << c.name;
    EXPECT_EQ(LibraryPathPolicy::isSafeCardThumbnailReference(c.name), c.cardThumbnail) << c.name;
  }
}

TEST(LibraryPathPolicy, NameKeyComposesAndLowerCases) {
  // "é" decomposed (e + U+0301) and composed (U+00E9).
  EXPECT_EQ(LibraryPathPolicy::nameKey("Cafe\xcc\x81.PNG"), LibraryPathPolicy::nameKey("café.png"));
  // Pins the key's actual text, while the check above only demands that two spellings share one
  // key.
  EXPECT_EQ(LibraryPathPolicy::nameKey("THUMB-CARD.png"), "thumb-card.png");
}

TEST(LibraryPathPolicy, FileReferencesInRecordOrder) {
  const ItemMetadata item = fullyReferencingItem();
  // The item's own four fields come first, then each generation in turn: path, variants, og image,
  // videos. Duplicates are kept, which makes eleven entries.
  const std::vector<std::string> expected = {
      "capture-1280@2.png", "thumb-card.png",  "og.jpg",          "favicon.ico",
      "capture-1280.png",   "capture-768.png", "capture-390.png", "og.jpg",
      "video-pc.mp4",       "video-768.mp4",   "capture-1280@2.png"};
  EXPECT_EQ(LibraryPathPolicy::fileReferences(item), expected);

  std::vector<std::string> withoutThumbnail = expected;
  // Index 1 is the thumbnail from the item's summary, the one entry that the second function
  // leaves out.
  withoutThumbnail.erase(withoutThumbnail.begin() + 1);
  EXPECT_EQ(LibraryPathPolicy::nonThumbnailFileReferences(item), withoutThumbnail);
}

TEST(LibraryPathPolicy, OnlySafeReferences) {
  struct Case {
    const char* name;
    std::function<void(ItemMetadata&)> change;
    bool safe;
  };
  // The thumbnail rule works both ways: the summary's thumbnail field may hold nothing but the
  // card name, and other fields may not use that name. One bad reference anywhere makes the whole
  // item unsafe, even deep in a variant or a second video.
  const Case cases[] = {
      {"as built", [](ItemMetadata&) {}, true},
      {"thumbnail in mixed case", [](ItemMetadata& m) { m.capture.thumbPath = "Thumb-Card.png"; },
       true},
      {"no thumbnail", [](ItemMetadata& m) { m.capture.thumbPath.reset(); }, true},
      {"thumbnail names a capture",
       [](ItemMetadata& m) { m.capture.thumbPath = "capture-1280.png"; }, false},
      {"generation path is the thumbnail",
       [](ItemMetadata& m) { m.captures[0].path = "thumb-card.png"; }, false},
      {"video leaves the folder",
       [](ItemMetadata& m) { m.captures[0].videos[1].path = "../other/video.mp4"; }, false},
      {"favicon is the record", [](ItemMetadata& m) { m.favicon = "Metadata.json"; }, false},
      {"og image is a temporary file",
       [](ItemMetadata& m) { m.captures[2].ogImageFile = ".tmp-A"; }, false},
      {"variant holds a control character",
       [](ItemMetadata& m) { m.captures[0].variants->sp->path = "a\rb.png"; }, false},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so that one case's change cannot make the next one unsafe.
    ItemMetadata item = fullyReferencingItem();
    c.change(item);
    EXPECT_EQ(LibraryPathPolicy::hasOnlySafeFileReferences(item), c.safe) << c.name;
  }
}

TEST(LibraryPathPolicy, UnreferencedFilesComparedByNameKey) {
  ItemMetadata item = fullyReferencingItem();
  // Replaces "capture-1280.png", which nothing else in the item refers to. That name therefore
  // turns up as unreferenced below, while the decomposed lower-case "café.png" counts as
  // referenced.
  item.captures[0].path = "Caf\xc3\xa9.png";  // composed
  const std::vector<std::string> candidates = {"capture-768.png", "THUMB-CARD.PNG",
                                               "cafe\xcc\x81.png",  // decomposed, lower case
                                               "capture-1280.png", "stale-1.png"};
  // The thumbnail counts as referenced despite its capitals. What remains is returned in the
  // candidates' own spelling.
  EXPECT_EQ(LibraryPathPolicy::unreferencedFileReferences(candidates, item),
            (std::set<std::string>{"capture-1280.png", "stale-1.png"}));
}

TEST(LibraryPathPolicy, ContainmentResolvesLinksAndDotDot) {
  test::TemporaryDirectory temporary;
  const fs::path library = temporary / "Library";
  fs::create_directories(library / "items/a");
  fs::create_directories(temporary / "Library-other");
  fs::create_directories(temporary / "outside");
  // Lies inside the library by name but leads out of it, so "items/escape/file" must not count as
  // contained.
  fs::create_directory_symlink(temporary / "outside", library / "items/escape");
  fs::create_directory_symlink(library, temporary / "library-link");

  struct Case {
    fs::path path;
    fs::path folder;
    bool contained;
  };
  // "Library-other" begins with the same characters as "Library", so comparing paths as plain text
  // would wrongly accept it. Two ".." steps from items lead to the outside folder. A folder
  // contains itself, with or without a trailing slash, and a file need not exist yet to be judged.
  const Case cases[] = {
      {library / "items/a", library, true},
      {library / "items/a/not-yet-written.png", library, true},
      {library, library, true},
      {library.string() + "/", library, true},
      {temporary / "Library-other", library, false},
      {library / "items/../../outside", library, false},
      {library / "items/escape/file", library, false},
      {temporary / "library-link/items/a", library, true},
      {library / "items/a", temporary / "library-link", true},
      {"/usr/share", "/", true},
      {library / "items/a", "/", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LibraryPathPolicy::isContained(c.path, c.folder), c.contained)
        << c.path << " in " << c.folder;
  }
}

TEST(LibraryPathPolicy, TrashFolders) {
  // The user's data folder depends on the environment, so it is asked from GLib instead of being
  // written out.
  const fs::path userTrash = fs::path(g_get_user_data_dir()) / "Trash/files/Kavenna";
  struct Case {
    fs::path path;
    bool inTrash;
  };
  // Whole path components decide, after ".." is resolved. A number may follow ".Trash-", as in
  // ".Trash-1000", but ".Trash-old" and ".Trashcan" are ordinary folders. An undotted "Trash"
  // counts here as part of the user's data folder.
  const Case cases[] = {
      {"/home/user/.Trash/Kavenna", true},
      {"/Volumes/Disk/.Trashes/501/Kavenna", true},
      {"/media/disk/.Trash-1000/files/Kavenna", true},
      {userTrash, true},
      {"/home/user/Documents/../.Trash/Library", true},
      {"/home/user/Trash Library", false},
      {"/home/user/MyTrash/Kavenna", false},
      {"/home/user/.Trash-old/Kavenna", false},
      {"/home/user/.Trashcan/Kavenna", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LibraryPathPolicy::isInTrash(c.path), c.inTrash) << c.path;
  }
}

TEST(LibraryPathPolicy, NonSymbolicDirectory) {
  test::TemporaryDirectory temporary;
  fs::create_directory(temporary / "items");
  fs::create_directory_symlink(temporary / "items", temporary / "linked-items");
  // The unnamed stream creates an empty file and closes it at the end of the statement.
  std::ofstream(temporary / "file");
  EXPECT_TRUE(LibraryPathPolicy::isNonSymbolicDirectory(temporary / "items"));
  // A check that follows links would see a directory here, so the entry itself has to be examined.
  EXPECT_FALSE(LibraryPathPolicy::isNonSymbolicDirectory(temporary / "linked-items"));
  EXPECT_FALSE(LibraryPathPolicy::isNonSymbolicDirectory(temporary / "file"));
  // A missing path is answered with false, not with an exception.
  EXPECT_FALSE(LibraryPathPolicy::isNonSymbolicDirectory(temporary / "missing"));
}

}  // namespace
}  // namespace kvn
