/*
 * Runs LibraryStore against throwaway folders and checks its path building, saving, loading, file
 * removal and library scan. A test lays entries on disk with the fixture helpers, calls the store,
 * and then compares the error it threw, the stored text, or a snapshot of the folder taken before
 * the call. The snapshots matter as much as the errors: a refused operation must also leave the
 * disk as it was, inside the library and in any folder that a link leads to. Tests share no state
 * beyond one constant date, since each builds its own temporary library.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "KVNCore/Records/DecodingError.hpp"
#include "KVNCore/Records/LibraryDataLimits.hpp"
#include "KVNCore/Library/LibraryStore.hpp"
#include "LibraryStoreFixture.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

namespace fs = std::filesystem;
using test::itemJSON;
using test::readText;
using test::snapshot;
using test::writeItem;
using test::writeText;

// The fixture records carry this one date, so scan order depends on it only where a test shifts
// it, as the bad-input test does by one hour for "good-b".
const Date kCapturedAt = test::dateAt(1'767'225'600);  // 2026-01-01T00:00:00Z

// Runs `operation` and returns the LibraryStoreError case it threw; fails the test otherwise.
template <typename Operation>
std::optional<LibraryStoreError::Case> storeErrorOf(Operation operation) {
  // Handlers are tried in order, so the specific error stands before std::exception. An operation
  // that throws nothing also yields nullopt, without a failure recorded here: the caller's
  // EXPECT_EQ then fails, because an empty optional never equals a case.
  try {
    operation();
  } catch (const LibraryStoreError& error) {
    return error.errorCase();
  } catch (const std::exception& error) {
    ADD_FAILURE() << "another error: " << error.what();
    return std::nullopt;
  }
  return std::nullopt;
}

// Names are judged as text before anything exists on disk: the library is empty here, so every
// refusal comes from the name itself.
TEST(LibraryStorePaths, RefusesUnsafeIdsAndFileNames) {
  test::TemporaryDirectory library;
  const LibraryStore store(library.path());
  // Two literals need their odd spelling. Without the length 3, the string would end at the NUL
  // and become the acceptable name "a". Without the split after \x01, the escape would take in the
  // following "b" and give the single character 0x1B.
  const std::string unsafeNames[] = {"", ".", "..", "a/b", "a\\b", std::string("a\0b", 3),
                                     "a\x01" "b", "../items"};
  for (const std::string& name : unsafeNames) {
    EXPECT_EQ(storeErrorOf([&] { store.itemDirectoryURL(name); }),
              LibraryStoreError::Case::unsafePathComponent)
        << "id " << name;
    // The id "item" is acceptable, so the refusal can only be about the file name.
    EXPECT_EQ(storeErrorOf([&] { store.imageURL("item", name); }),
              LibraryStoreError::Case::unsafePathComponent)
        << "file name " << name;
  }
  // The record's own name and the prefix of temporary files are reserved whatever their letter
  // case, so an image name cannot address either of them.
  for (const char* reserved : {"metadata.json", "METADATA.JSON", ".tmp-x", ".TMP-ABC"}) {
    EXPECT_EQ(storeErrorOf([&] { store.imageURL("item", reserved); }),
              LibraryStoreError::Case::unsafePathComponent)
        << reserved;
  }
  EXPECT_EQ(store.itemDirectoryURL("item"), library.path() / "items" / "item");
  EXPECT_EQ(store.metadataURL("item"), library.path() / "items" / "item" / "metadata.json");
  EXPECT_EQ(store.imageURL("item", "capture-1280@2.png"),
            library.path() / "items" / "item" / "capture-1280@2.png");
  // Only the whole name "metadata.json" is reserved, not names that begin with it, unlike ".tmp-",
  // which is refused as a prefix.
  EXPECT_EQ(store.videoURL("item", "metadata.json.bak"),
            library.path() / "items" / "item" / "metadata.json.bak");
  EXPECT_FALSE(fs::exists(library.path() / "items")) << "path operations create nothing";
}

// Links here lead to a real, empty folder. A check that followed them would find a proper
// directory and accept it, so the store has to look at the entry itself.
TEST(LibraryStorePaths, ItemsAndItemFoldersMustBeRealFolders) {
  test::TemporaryDirectory library;
  test::TemporaryDirectory elsewhere;
  const LibraryStore store(library.path());

  // An item folder that is a link or a file.
  fs::create_directories(library.path() / "items");
  fs::create_directory_symlink(elsewhere.path(), library.path() / "items" / "linked");
  writeText(library.path() / "items" / "plain-file", "x");
  EXPECT_EQ(storeErrorOf([&] { store.itemDirectoryURL("linked"); }),
            LibraryStoreError::Case::unsafePathComponent);
  EXPECT_EQ(storeErrorOf([&] { store.itemDirectoryURL("plain-file"); }),
            LibraryStoreError::Case::unsafePathComponent);

  // "items" as a link to a real folder, then as a file.
  fs::remove_all(library.path() / "items");
  // From here on the fault lies one level higher: "item" does not exist and its name is fine, yet
  // its path is refused because of the "items" folder above it.
  fs::create_directory_symlink(elsewhere.path(), library.path() / "items");
  EXPECT_EQ(storeErrorOf([&] { store.itemDirectoryURL("item"); }),
            LibraryStoreError::Case::unsafePathComponent);
  EXPECT_EQ(storeErrorOf([&] { store.ensureLibraryExists(); }),
            LibraryStoreError::Case::unsafePathComponent);
  // fs::remove deletes the link and not the folder it points to, which the check on `elsewhere`
  // below relies on.
  fs::remove(library.path() / "items");
  writeText(library.path() / "items", "not a folder");
  EXPECT_EQ(storeErrorOf([&] { store.ensureLibraryExists(); }),
            LibraryStoreError::Case::unsafePathComponent);
  // The refused ensureLibraryExists() call must not have created anything through the link before
  // it threw.
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));

  // With the obstacle gone the same store object succeeds, so an earlier refusal is not
  // remembered.
  fs::remove(library.path() / "items");
  store.ensureLibraryExists();
  EXPECT_TRUE(fs::is_directory(library.path() / "items"));
  store.ensureLibraryExists();  // An existing folder is no failure.
}

// Follows one record through load, edit and save. Retired keys have to vanish, while keys unknown
// to this version have to survive at three levels: the record, its content and a single
// generation. Otherwise a save would lose data that another version wrote.
TEST(LibraryStoreSave, WritesSortedIndentedUnescapedAndDropsRetiredKeys) {
  test::TemporaryDirectory library;
  const LibraryStore store(library.path());
  JSON stored = itemJSON("item", "https://example.com/a/b", kCapturedAt);
  stored["source"] = "old";
  stored["authScope"] = "old";
  stored["isSensitive"] = true;
  stored["content"] = {{"ocrText", "old"}, {"bodyText", "body"}, {"futureInner", 1}};
  stored["futureKey"] = {{"kept", true}};
  stored["captures"][0]["futureGenerationKey"] = "kept too";
  writeItem(library.path(), "item", stored);

  ItemMetadata item = store.loadItem("item");
  // The retired keys are already missing after the load, so the save has nothing left to filter
  // out of this record's preserved JSON.
  EXPECT_FALSE(item.preservedJSON.contains("source"));
  EXPECT_FALSE(item.preservedJSON["content"].contains("ocrText"));
  // One typed field is changed so that the save has to merge: "Edited" must win over the stored
  // title while the unknown keys around it stay.
  item.title = "Edited";
  store.saveItem(item);

  const std::string text = readText(library.path() / "items" / "item" / "metadata.json");
  const JSON saved = JSON::parse(text);
  for (const char* retired : {"source", "authScope", "isSensitive"}) {
    EXPECT_FALSE(saved.contains(retired)) << retired;
  }
  EXPECT_FALSE(saved["content"].contains("ocrText"));
  EXPECT_EQ(saved["content"]["bodyText"], "body");
  EXPECT_EQ(saved["content"]["futureInner"], 1);
  EXPECT_EQ(saved["futureKey"], JSON({{"kept", true}}));
  EXPECT_EQ(saved["captures"][0]["futureGenerationKey"], "kept too");
  EXPECT_EQ(saved["title"], "Edited");
  // The raw text is searched because parsing would hide the layout: "\/" and "/" parse to the same
  // string, and indentation is lost.
  EXPECT_NE(text.find("\"url\": \"https://example.com/a/b\""), std::string::npos)
      << "slashes unescaped, indented key-value layout";
  EXPECT_NE(text.find("\n  \"captures\""), std::string::npos) << "indented";
  // The closing quote is part of the search text, so "capture" does not match at the start of
  // "captures".
  EXPECT_LT(text.find("\"capture\""), text.find("\"captures\""));
  EXPECT_LT(text.find("\"futureKey\""), text.find("\"id\"")) << "keys sorted";
  EXPECT_TRUE(item.preservedJSON.contains("futureKey")) << "the caller's record is unchanged";

  const ItemMetadata reloaded = store.loadItem("item");
  EXPECT_EQ(reloaded.title, "Edited");
}

// Every case starts from a record that loaded without error and changes one thing, so the expected
// error can be put down to that change.
TEST(LibraryStoreSave, RefusalsLeaveTheOldFileUntouched) {
  test::TemporaryDirectory library;
  const LibraryStore store(library.path());
  writeItem(library.path(), "item", itemJSON("item", "https://example.com", kCapturedAt));
  const ItemMetadata good = store.loadItem("item");
  // Taken of the library folder rather than of the one record, so the comparison is not limited to
  // the contents of metadata.json.
  const auto before = snapshot(library.path());

  struct Case {
    const char* name;
    std::function<void(ItemMetadata&)> change;
    LibraryStoreError::Case error;
  };
  // The error kind tells where the fault lies: an id that cannot be a folder name, a field value
  // out of bounds, or a file name inside the record that must not be followed. The last two cases
  // leave the typed fields alone and put the excess into preservedJSON, so they pass only if the
  // merged object is checked, not just the typed record.
  const Case cases[] = {
      {"unsafe id", [](ItemMetadata& i) { i.id = "../item"; },
       LibraryStoreError::Case::unsafePathComponent},
      {"record limit", [](ItemMetadata& i) { i.schemaVersion = 0; },
       LibraryStoreError::Case::invalidMetadata},
      {"URL not http", [](ItemMetadata& i) { i.url = "file:///etc/passwd"; },
       LibraryStoreError::Case::invalidMetadata},
      {"path outside the item folder", [](ItemMetadata& i) { i.captures[0].path = "../x.png"; },
       LibraryStoreError::Case::unsafeFileReference},
      {"reference to the record", [](ItemMetadata& i) { i.ogImage = "Metadata.json"; },
       LibraryStoreError::Case::unsafeFileReference},
      {"merged object over the data limits",
       [](ItemMetadata& i) { i.preservedJSON["future"] = std::vector<int>(10'001, 0); },
       LibraryStoreError::Case::invalidMetadata},
      {"merged bytes over 8 MiB",
       [](ItemMetadata& i) {
         // Each string alone fits, but together they make 10,000,000 bytes against 8 MiB, which is
         // 8,388,608, so the size has to be measured on the complete text.
         i.preservedJSON["a"] = std::string(5'000'000, 'a');
         i.preservedJSON["b"] = std::string(5'000'000, 'b');
       },
       LibraryStoreError::Case::metadataTooLarge},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case keeps one case's change from reaching the next.
    ItemMetadata item = good;
    c.change(item);
    EXPECT_EQ(storeErrorOf([&] { store.saveItem(item); }), c.error) << c.name;
    EXPECT_EQ(snapshot(library.path()), before) << c.name;
  }
}

TEST(LibraryStoreLoad, SizeLimitIsInclusive) {
  test::TemporaryDirectory library;
  const LibraryStore store(library.path());
  std::string text = itemJSON("item", "https://example.com", kCapturedAt).dump();
  // JSON permits white space after the value, so padding brings the file to exactly the limit
  // without changing its meaning. The subtraction is unsigned and needs the fixture to be shorter
  // than the limit.
  text.append(static_cast<std::size_t>(LibraryDataLimits::maximumMetadataBytes) - text.size(), ' ');
  writeText(library.path() / "items" / "item" / "metadata.json", text);
  EXPECT_EQ(store.loadItem("item").id, "item");

  // One more space makes the limit plus one byte, the smallest size that must be refused.
  writeText(library.path() / "items" / "item" / "metadata.json", text + " ");
  try {
    store.loadItem("item");
    FAIL() << "a file one byte over the limit was read";
  } catch (const LibraryStoreError& error) {
    // Compares the whole error, so the id it carries is checked too, which storeErrorOf would not
    // do.
    EXPECT_EQ(error, LibraryStoreError::metadataTooLarge("item"));
  }
}

TEST(LibraryStoreLoad, DecodingTestsInOrder) {
  // Cases with two faults fix the order of the tests. Version 9 with excessive tags gives the
  // limit error, so the data limits come before the version. Version 7 with a foreign id gives the
  // version error, so the version comes before the identity. The version is taken by value, which
  // is why 4.0 counts as version 4.
  struct Case {
    const char* name;
    std::function<void(JSON&)> change;
    LibraryStoreError error;
  };
  const Case cases[] = {
      {"record id differs from the folder", [](JSON& o) { o["id"] = "other"; },
       LibraryStoreError::metadataIdentityMismatch()},
      {"schemaVersion 0", [](JSON& o) { o["schemaVersion"] = 0; },
       LibraryStoreError::invalidMetadata("item")},
      {"newer schema", [](JSON& o) { o["schemaVersion"] = 3; },
       LibraryStoreError::newerSchema("item", 3)},
      // A newer version may have changed the shape of known fields; the version decides first.
      {"newer schema with reshaped fields",
       [](JSON& o) {
         // Version 2 is the lowest one refused as newer. Read as a current record, a title of this
         // kind would end in a decoding error, as the number 5 does at the end of this test.
         o["schemaVersion"] = 2;
         o["title"] = {{"ja", "題"}, {"en", "Title"}};
         o.erase("capture");
       },
       LibraryStoreError::newerSchema("item", 2)},
      {"newer schema written as a float", [](JSON& o) { o["schemaVersion"] = 4.0; },
       LibraryStoreError::newerSchema("item", 4)},
      {"newer schema and another id", [](JSON& o) {
         o["schemaVersion"] = 7;
         o["id"] = "other";
       },
       LibraryStoreError::newerSchema("item", 7)},
      {"data limit before schema", [](JSON& o) {
         o["schemaVersion"] = 9;
         o["tags"] = std::vector<JSON>(1'001, JSON::object());
       },
       LibraryStoreError::invalidMetadata("item")},
      {"thumbnail reference to a capture image",
       [](JSON& o) { o["capture"]["thumbPath"] = "capture-1280.png"; },
       LibraryStoreError::unsafeFileReference()},
  };
  for (const auto& c : cases) {
    test::TemporaryDirectory library;
    const LibraryStore store(library.path());
    JSON object = itemJSON("item", "https://example.com", kCapturedAt);
    c.change(object);
    writeItem(library.path(), "item", object);
    try {
      store.loadItem("item");
      ADD_FAILURE() << c.name << ": loaded";
    } catch (const LibraryStoreError& error) {
      EXPECT_EQ(error, c.error) << c.name << ": " << error.what();
    }
  }

  // Record fields of the wrong kind are the decoder's own error.
  test::TemporaryDirectory library;
  JSON object = itemJSON("item", "https://example.com", kCapturedAt);
  object["title"] = 5;
  writeItem(library.path(), "item", object);
  // loadItem can therefore throw more than LibraryStoreError: this type for wrong field kinds,
  // JSON::parse_error for text that is not JSON, and std::system_error for some file failures.
  // Callers have to be ready for each.
  EXPECT_THROW(LibraryStore(library.path()).loadItem("item"), DecodingError);
}

TEST(LibraryStoreError, JapaneseTexts) {
  // The error objects are temporaries that live until the full expression ends, so the pointer
  // from what() is still valid while the texts are compared.
  EXPECT_STREQ(LibraryStoreError::metadataNotDictionary("a").what(),
               "metadata.json をオブジェクトとして解釈できません（id: a）");
  // Both the stored version 12 and the supported version 1 appear in the text, so raising the
  // supported version changes this expectation, and the version 2 case above with it.
  EXPECT_STREQ(LibraryStoreError::newerSchema("a", 12).what(),
               "新しいバージョンで作られたデータのため読み込めません（id: a / schemaVersion 12 > "
               "対応 1）。アプリを更新してください。");
  EXPECT_STREQ(LibraryStoreError::invalidMetadata("a").what(),
               "metadata.jsonに安全上限外のデータが含まれています（id: a）");
  EXPECT_STREQ(LibraryStoreError::unsafePathComponent().what(),
               "ライブラリ内のアイテムIDまたはファイル名が不正です");
  EXPECT_FALSE(LibraryStoreError::libraryScanLimitReached().description().empty());
}

TEST(LibraryStoreFiles, RemoveRegularFileIfPresentRemovesOnlyRegularFiles) {
  test::TemporaryDirectory library;
  const LibraryStore store(library.path());
  const fs::path folder = library.path() / "folder";
  const fs::path target = library.path() / "target.png";
  const fs::path link = library.path() / "link.png";
  // The link leads to an existing regular file, so a removal that followed it would delete the
  // target.
  fs::create_directory(folder);
  writeText(target, "image");
  fs::create_symlink(target, link);

  // A missing path, a folder and a link are each passed over without an exception, so callers need
  // not test the path first.
  store.removeRegularFileIfPresent(library.path() / "missing.png");
  store.removeRegularFileIfPresent(folder);
  store.removeRegularFileIfPresent(link);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::exists(target));

  // This has to come last, since the checks above need the target to exist.
  store.removeRegularFileIfPresent(target);
  EXPECT_FALSE(fs::exists(target));
}

// Bad input in a small library: each bad entry is refused with its error when loaded by id,
// the scan goes on with the good items, and nothing in the library (or outside it) changes.
TEST(LibraryStoreBadInput, RefusedOneByOneWhileTheRestLoads) {
  using Check = std::function<void(const LibraryStore&, const std::string& id)>;
  // Builds a check that expects one exact LibraryStoreError. The inner lambda captures `expected`
  // by copy because it is stored in the case table and runs long after this call has returned.
  const auto storeError = [](LibraryStoreError expected) -> Check {
    return [expected](const LibraryStore& store, const std::string& id) {
      try {
        store.loadItem(id);
        ADD_FAILURE() << id << " loaded";
      } catch (const LibraryStoreError& error) {
        EXPECT_EQ(error, expected) << id << ": " << error.what();
      } catch (const std::exception& error) {
        ADD_FAILURE() << id << ": another error: " << error.what();
      }
    };
  };
  // The counterpart for failures reported by the operating system. Only the numeric code is
  // compared, for instance ENOENT.
  const auto systemError = [](int code) -> Check {
    return [code](const LibraryStore& store, const std::string& id) {
      try {
        store.loadItem(id);
        ADD_FAILURE() << id << " loaded";
      } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), code) << id << ": " << error.what();
      } catch (const std::exception& error) {
        ADD_FAILURE() << id << ": another error: " << error.what();
      }
    };
  };
  // Returns a complete record for "bad" with one reference replaced. The name is a std::string so
  // that it can hold a NUL, and dump() escapes control characters. The file is thus valid JSON,
  // and the refusal has to come from the decoded name.
  const auto withReference = [](const char* field, const std::string& name) {
    JSON object = itemJSON("bad", "https://bad.example", kCapturedAt);
    object["capture"][field] = name;
    return object.dump();
  };

  struct Case {
    const char* name;
    // Builds the bad entry "items/bad" in the library; `outside` is a folder beyond it.
    std::function<void(const fs::path& library, const fs::path& outside)> build;
    Check check;
    // A save under the bad id would have to write through a link or onto a folder, and must be
    // refused. (Replacing an unreadable regular file is an ordinary save.)
    bool saveRefused = false;
  };
  const Case cases[] = {
      {"oversized metadata.json",
       [](const fs::path& l, const fs::path&) {
         // Spaces alone are not valid JSON either, so getting the size error shows that the size
         // is tested before the text is parsed.
         writeText(l / "items/bad/metadata.json",
                   std::string(LibraryDataLimits::maximumMetadataBytes + 1, ' '));
       },
       storeError(LibraryStoreError::metadataTooLarge("bad"))},
      {"deeply nested metadata.json",
       [](const fs::path& l, const fs::path&) {
         JSON object = itemJSON("bad", "https://bad.example", kCapturedAt);
         std::string text = object.dump();
         // Position 1 is just behind the opening brace, so the nested arrays become the first
         // member and the comma joins them to the rest. The text stays well-formed; only its depth
         // of 65 arrays inside the record is at fault.
         text.insert(1, "\"deep\":" + std::string(65, '[') + std::string(65, ']') + ",");
         writeText(l / "items/bad/metadata.json", text);
       },
       storeError(LibraryStoreError::invalidMetadata("bad"))},
      {"non-object metadata.json",
       [](const fs::path& l, const fs::path&) {
         writeText(l / "items/bad/metadata.json", "[1, 2, 3]");
       },
       storeError(LibraryStoreError::metadataNotDictionary("bad"))},
      {"metadata.json as a folder",
       [](const fs::path& l, const fs::path&) {
         // A folder in place of the file is reported with the same error as an oversized file, so
         // that error does not prove that a large file exists.
         fs::create_directories(l / "items/bad/metadata.json");
       },
       storeError(LibraryStoreError::metadataTooLarge("bad")), true},
      {"metadata.json linked out of the library",
       [](const fs::path& l, const fs::path& outside) {
         // The linked file is a valid record with the matching id. Nothing but the link can be the
         // reason for the refusal.
         writeText(outside / "planted.json",
                   itemJSON("bad", "https://bad.example", kCapturedAt).dump());
         fs::create_directories(l / "items/bad");
         fs::create_symlink(outside / "planted.json", l / "items/bad/metadata.json");
       },
       storeError(LibraryStoreError::unsafePathComponent()), true},
      {"metadata.json linked inside its folder",
       [](const fs::path& l, const fs::path&) {
         writeText(l / "items/bad/other.json",
                   itemJSON("bad", "https://bad.example", kCapturedAt).dump());
         // A relative target is resolved from the folder that holds the link, so this one stays
         // inside the item. It still fails, but with ELOOP, the code Linux gives when a link is
         // opened with O_NOFOLLOW, and not with the path error of the link that leads out.
         fs::create_symlink("other.json", l / "items/bad/metadata.json");
       },
       systemError(ELOOP), true},
      {"symlinked item folder",
       [](const fs::path& l, const fs::path& outside) {
         // Here the folder is the link, and behind it lies a complete, valid item with the right
         // id.
         writeItem(outside, "bad", itemJSON("bad", "https://bad.example", kCapturedAt));
         fs::create_directory_symlink(outside / "items/bad", l / "items/bad");
       },
       storeError(LibraryStoreError::unsafePathComponent()), true},
      {"stored path leaving the item folder",
       [&](const fs::path& l, const fs::path&) {
         // The path names a file that does exist, because the loop below writes it for "good-a".
         // The refusal is thus about leaving the folder and not about a missing image.
         writeText(l / "items/bad/metadata.json",
                   withReference("pcPath", "../good-a/capture-1280.png"));
       },
       storeError(LibraryStoreError::unsafeFileReference())},
      {"stored name \"..\"",
       [&](const fs::path& l, const fs::path&) {
         writeText(l / "items/bad/metadata.json", withReference("pcPath", ".."));
       },
       storeError(LibraryStoreError::unsafeFileReference())},
      {"stored name with NUL",
       [&](const fs::path& l, const fs::path&) {
         writeText(l / "items/bad/metadata.json", withReference("pcPath", std::string("a\0b", 3)));
       },
       storeError(LibraryStoreError::unsafeFileReference())},
      {"stored name with a control character",
       [&](const fs::path& l, const fs::path&) {
         writeText(l / "items/bad/metadata.json", withReference("pcPath", "a\nb.png"));
       },
       storeError(LibraryStoreError::unsafeFileReference())},
      {"stored name of a temporary file",
       [&](const fs::path& l, const fs::path&) {
         writeText(l / "items/bad/metadata.json", withReference("pcPath", ".tmp-ABC"));
       },
       storeError(LibraryStoreError::unsafeFileReference())},
      {"not JSON",
       [](const fs::path& l, const fs::path&) {
         writeText(l / "items/bad/metadata.json", "{\"id\": ");
       },
       [](const LibraryStore& store, const std::string& id) {
         // The parser's own exception reaches the caller unchanged.
         EXPECT_THROW(store.loadItem(id), JSON::parse_error);
       }},
      {"folder without metadata.json",
       [](const fs::path& l, const fs::path&) { fs::create_directories(l / "items/bad"); },
       systemError(ENOENT)},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TemporaryDirectory library;
    test::TemporaryDirectory outside;
    writeItem(library.path(), "good-a", itemJSON("good-a", "https://a.example", kCapturedAt));
    // One hour later than "good-a", so the newest-first scan must return "good-b" before "good-a",
    // whatever order the directory is read in.
    writeItem(library.path(), "good-b",
              itemJSON("good-b", "https://b.example", kCapturedAt + std::chrono::hours(1)));
    writeText(library.path() / "items/good-a/capture-1280.png", "png");
    // The good items are written first because some builders place a link in "items" and need that
    // folder to exist. The snapshots follow, so that they include the bad entry and show any later
    // change to it.
    c.build(library.path(), outside.path());
    const auto libraryBefore = snapshot(library.path());
    const auto outsideBefore = snapshot(outside.path());

    const LibraryStore store(library.path());
    c.check(store, "bad");
    const LibraryStore::LoadResult result = store.loadAllItems();
    // Must be an ASSERT, since the next lines index the result. A wrong count ends the whole test,
    // including the remaining cases.
    ASSERT_EQ(result.items.size(), 2u);
    EXPECT_EQ(result.items[0].id, "good-b");
    EXPECT_EQ(result.items[1].id, "good-a");
    // The bad entry is counted rather than dropped in silence, and it does not end the scan early,
    // which limitReached would report.
    EXPECT_EQ(result.skippedCount, 1);
    EXPECT_EQ(result.unreadableCount(), 1);
    EXPECT_FALSE(result.limitReached);
    EXPECT_EQ(snapshot(library.path()), libraryBefore);

    if (c.saveRefused) {
      // A valid record is redirected to the bad id, so only the destination can cause the refusal.
      // Any exception will do, because the obstacle differs: a link as the folder, a link as the
      // file, or a folder in the file's place.
      ItemMetadata item = store.loadItem("good-a");
      item.id = "bad";
      item.url = "https://bad.example";
      EXPECT_ANY_THROW(store.saveItem(item));
      EXPECT_EQ(snapshot(library.path()), libraryBefore);
    }
    // Checked after the save as well, since a write that followed a link would change this folder
    // and not the library.
    EXPECT_EQ(snapshot(outside.path()), outsideBefore);
  }

  // Unsafe ids never reach the disk.
  test::TemporaryDirectory library;
  const LibraryStore store(library.path());
  // This library has no "items" folder at all, and the error is still the one for an unsafe name,
  // not one for a missing file.
  for (const std::string& id : {std::string(".."), std::string("a/b"), std::string("a\0b", 3)}) {
    storeError(LibraryStoreError::unsafePathComponent())(store, id);
  }
}

TEST(LibraryStoreBadInput, SymlinkedItemsFolderIsRefusedAndLeftAlone) {
  test::TemporaryDirectory library;
  test::TemporaryDirectory outside;
  writeItem(outside.path(), "item", itemJSON("item", "https://example.com", kCapturedAt));
  fs::create_directory_symlink(outside.path() / "items", library.path() / "items");
  const auto before = snapshot(outside.path());

  const LibraryStore store(library.path());
  const LibraryStore::LoadResult result = store.loadAllItems();
  // The scan does not throw here. An empty list with limitReached set tells the caller that the
  // scan was incomplete, which a library that is merely empty would not report.
  EXPECT_TRUE(result.items.empty());
  EXPECT_TRUE(result.limitReached);
  EXPECT_EQ(storeErrorOf([&] { store.loadItem("item"); }),
            LibraryStoreError::Case::unsafePathComponent);
  // Registering a new URL would have to create an item folder, which would land behind the link.
  EXPECT_EQ(storeErrorOf([&] {
              store.registerCaptureWaiting("https://new.example/", kCapturedAt);
            }),
            LibraryStoreError::Case::unsafePathComponent);
  // The sweep is a deleting operation, so it must not reach the linked folder either; it returns
  // without an exception.
  store.sweepStaleTemporaryFiles(std::chrono::seconds(0));
  EXPECT_EQ(snapshot(outside.path()), before);
  // The link itself is neither removed nor replaced by a real folder.
  EXPECT_TRUE(fs::is_symlink(library.path() / "items"));
}

}  // namespace
}  // namespace kvn
