/*
 * Exercises the sections of the item detail pane and its action bar with a library in a temporary
 * folder and GTK widgets in real windows. A typical test adds items through library_, alters their
 * records with edit(), calls open() to load the view model, then puts a section in a window with
 * host() and hands it a record with show(). After a stored change the tests wait for the edit to
 * finish and call show() again. Loading and measuring are awaited with waitUntil, and calls to the
 * desktop land in openedURLs_ and revealed_.
 */
#include <gtest/gtest.h>
#include <fmt/format.h>
#include <gtkmm/menubutton.h>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gdkmm/clipboard.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/window.h>

#include "KVNCore/Text/DisplayText.hpp"
#include "KVNLocalization/Formats/UserFacingDateFormat.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/Session/DesktopLauncher.hpp"
#include "KavennaApp/ItemDetail/BasicInformationSection.hpp"
#include "KavennaApp/ItemDetail/ItemDetailActionsView.hpp"
#include "KavennaApp/ItemDetail/ItemHeaderSection.hpp"
#include "KavennaApp/ItemDetail/OpenGraphSection.hpp"
#include "KavennaApp/ItemDetail/ReminderSection.hpp"
#include "KavennaApp/ItemDetail/TagSuggestionButton.hpp"
#include "KavennaApp/ItemDetail/TagsSection.hpp"
#include "KavennaApp/ItemDetail/WidthThumbnailsSection.hpp"
#include "KavennaApp/Shell/ItemDetailServicesBacking.hpp"
#include "KavennaApp/Viewer/PopOutWindowController.hpp"
#include "KavennaApp/Thumbnails/CaptureThumbnailService.hpp"
#include "KavennaApp/Widgets/FirstFittingLayout.hpp"
#include "Support/FileText.hpp"
#include "Support/FixtureImage.hpp"
#include "Support/GtkInit.hpp"
#include "Support/MainLoop.hpp"
#include "Support/SessionBusDoubles.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/ViewModelLibrary.hpp"
#include "Support/WindowScreenshot.hpp"
#include "Support/LocalizedText.hpp"

namespace kvn {
namespace {

using namespace std::chrono_literals;
using Item = test::ViewModelLibrary::Item;

using test::text;

// Emits the signal itself instead of a pointer event. The handlers therefore run even on an
// insensitive button, which lets a test see whether the handler refuses by its own check.
void click(Gtk::Button& button) { g_signal_emit_by_name(button.gobj(), "clicked"); }

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  // The stream is a temporary: it is closed, and the bytes are written out, at the end of this
  // statement, so the file is complete when the function returns.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void appendBigEndian(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  // The shift runs 24, 16, 8, 0, so the highest byte comes first: 100'000, which is 0x000186A0, is
  // appended as 00 01 86 A0.
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The start of a PNG file whose header claims `width` × `height` pixels; nothing follows it.
std::vector<std::uint8_t> pngHeaderClaiming(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The chunk's type and data are gathered apart from the file's bytes because the checksum is
  // taken over these two and not over the length that precedes them.
  std::vector<std::uint8_t> chunk = {'I', 'H', 'D', 'R'};
  appendBigEndian(chunk, width);
  appendBigEndian(chunk, height);
  chunk.insert(chunk.end(), {8, 6, 0, 0, 0});
  // The length counts the data alone: two sizes of four bytes and five single bytes make 13. The
  // four letters of the type are not included.
  appendBigEndian(bytes, 13);
  bytes.insert(bytes.end(), chunk.begin(), chunk.end());
  appendBigEndian(bytes, static_cast<std::uint32_t>(crc32(0, chunk.data(), static_cast<uInt>(chunk.size()))));
  return bytes;
}

std::vector<std::uint8_t> smallPNG(std::int64_t width, std::int64_t height) {
  return test::FixtureImage::badgePNG(width, height, {.red = 200, .green = 40, .blue = 40});
}

// A library in a temporary folder with its view model, the application's thumbnail service and
// the detail services as the application backs them, with the desktop's calls recorded instead.
class ItemDetailSectionsTest : public ::testing::Test, public test::GtkInitialised {
 protected:
  // The backing is built from thumbnails_, the library's defaults and the address of viewer_.
  // Members are initialised in the order of their declaration, so library_, thumbnails_ and
  // viewer_ must stay declared above services_.
  ItemDetailSectionsTest()
      : services_(itemDetailServicesBacking(thumbnails_, library_.defaults(), &viewer_)) {
    // Replacing the two calls keeps a test from opening anything on the desktop. The lambdas hold
    // this, so services_ must not be used after the fixture is gone.
    services_.openURL = [this](const std::string& uri) { openedURLs_.push_back(uri); };
    services_.revealInFileManager = [this](const std::filesystem::path& path) {
      revealed_.push_back(path);
    };
  }

  ~ItemDetailSectionsTest() override {
    // The window goes first and the main context is drained while the members still exist, so a
    // callback left pending finds the model, the services and the library alive.
    if (window_) window_->destroy();
    test::drainMainContext();
  }

  // Items added before this call are loaded with the model. Until then model_ is null, so loaded()
  // and show(), which dereference it, may only be used afterwards.
  void open() { model_ = library_.open(); }

  // The loaded record of `id`.
  const ItemMetadata& loaded(const std::string& id) {
    const LibraryItemList items = model_->items();
    for (const LibraryItem& item : *items) {
      if (item->id == id) {
        // held_ keeps the record after the list is gone, and the returned reference points to it.
        // The next call of loaded(), also through show(), replaces held_, so a test that needs
        // values for longer copies them.
        held_ = item;
        return *held_;
      }
    }
    // Records the failure and goes on: the caller gets an empty record, static so that the
    // reference stays valid after the return.
    ADD_FAILURE() << "no loaded item " << id;
    static const ItemMetadata none;
    return none;
  }

  // Shows `section` in a window of `width` points and gives it the item as the pane would: the
  // latest successful generation, or `displayedPath` when given.
  void host(Gtk::Widget& section, int width = 640) {
    // A new window takes the place of the former one, which the assignment destroys. The looping
    // tests call unset_child() at the end of a pass, so that the section, a local of the pass, has
    // left the window before it is destroyed.
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(width, 400);
    window_->set_child(section);
    window_->present();
    test::waitUntil([this] { return window_->get_mapped(); }, 10s);
  }

  void show(ItemDetailSection& section, const std::string& id,
            const std::optional<std::string>& displayedPath = std::nullopt) {
    const ItemMetadata& item = loaded(id);
    const auto latest = item.latestSuccessfulGeneration();
    const CaptureGeneration* displayed = nullptr;
    for (const CaptureGeneration& generation : item.captures) {
      // Without a displayedPath the path of the latest success is wanted; if there is none either,
      // displayed stays null. The first successful generation with the path wins, and a failed one
      // with the same path is skipped.
      const auto wanted = displayedPath ? displayedPath : (latest ? latest->path : std::nullopt);
      if (wanted && generation.path == wanted && generation.captureStatus == CaptureStatus::succeeded) {
        displayed = &generation;
        break;
      }
    }
    // displayed points into the record that held_ keeps. Two absent paths compare equal, so an
    // item without any success counts as displaying the latest.
    section.update(ItemDetailContext{
        .viewModel = *model_,
        .item = item,
        .displayGeneration = displayed,
        .isDisplayingLatest = (displayed ? displayed->path : std::nullopt) ==
                              (latest ? latest->path : std::nullopt),
    });
  }

  std::filesystem::path itemFolder(const std::string& id) {
    return library_.store().itemDirectoryURL(id);
  }

  // Changes the stored record of `id` and reloads the view model's copy.
  void edit(const std::string& id, const std::function<void(ItemMetadata&)>& change) {
    // The change goes through the store, so it is the stored record that differs and not just a
    // copy in memory. Before open() there is no model and the reload is skipped; afterwards the
    // tests call show() to hand the reloaded record to a section.
    ItemMetadata item = library_.store().loadItem(id);
    change(item);
    library_.store().saveItem(item);
    if (model_) test::ViewModelLibrary::reloadAndWait(*model_);
  }

  // Members are destroyed from the last to the first: the window, the held record and the model go
  // before the services, the viewer and the thumbnails, and the library goes last. A new member
  // that uses the library belongs below it.
  test::ViewModelLibrary library_;
  CaptureThumbnailService thumbnails_;
  // The application's viewer, silent: a beep would only mean that no image could be shown.
  PopOutWindowController viewer_{std::make_shared<ReleaseQueue>(), [] {}};
  ItemDetailServices services_;
  std::vector<std::string> openedURLs_;
  std::vector<std::filesystem::path> revealed_;
  std::unique_ptr<LibraryViewModel> model_;
  LibraryItem held_;
  std::unique_ptr<Gtk::Window> window_;
};

// ---- Header ----

TEST_F(ItemDetailSectionsTest, HeaderShowsATitleWithMarkupAsPlainTextAndTheStatusChips) {
  // As long a title as the library stores (64 KiB).
  const std::string hostile = "<span color='red'>Title</span>\x01\n" + std::string(65'000, 'T');
  const auto id = library_.add({.url = "https://example.com/page", .title = hostile}).id;
  edit(id, [](ItemMetadata& item) {
    item.capture.truncated = true;
    item.captureWaitingAt = test::dateAt(1'699'000'000);
  });
  open();
  ItemHeaderSection header(services_);
  host(header);
  show(header, id);

  // The control character and the line break each become one space, hence the two spaces before
  // the first T. The tag stays readable as text.
  const std::string title = header.titleLabel().get_text().raw();
  EXPECT_TRUE(title.starts_with("<span color='red'>Title</span>  TTT")) << title.substr(0, 60);
  EXPECT_LE(title.size(), DisplayText::maximumShownBytes + 3);
  EXPECT_FALSE(header.titleLabel().get_use_markup());
  EXPECT_EQ(header.statusBadge().shownText(), text("成功"));
  EXPECT_TRUE(header.truncatedChip().get_visible());
  EXPECT_TRUE(header.waitingChip().get_visible());

  click(header.urlButton());
  EXPECT_EQ(openedURLs_, std::vector<std::string>{"https://example.com/page"});
}

TEST_F(ItemDetailSectionsTest, HeaderOpensOnlyAddressesCapturesMayReachButCopiesAnyAndShowsFailures) {
  // The library keeps no such address, so the record is a copy changed in memory.
  const auto id = library_.add({.url = "https://files.example/latest"}).id;
  open();
  ItemMetadata refused = loaded(id);
  refused.url = "http://169.254.169.254/latest";
  refused.capture.captureStatus = CaptureStatus::failed;
  refused.capture.failureReason = FailureReason::timeout;
  ItemHeaderSection header(services_);
  host(header);
  // update() is called directly: show() would fetch the stored record and lose the changes made to
  // the copy.
  header.update(ItemDetailContext{.viewModel = *model_, .item = refused});

  EXPECT_FALSE(header.urlButton().get_sensitive());
  // click() reaches the handler although the button is insensitive, so the empty list shows that
  // the handler opens nothing for this address either.
  click(header.urlButton());
  EXPECT_TRUE(openedURLs_.empty());
  EXPECT_EQ(header.statusBadge().shownText(),
            text("失敗: %@", {text("読み込み時間超過")}));
  EXPECT_EQ(header.statusBadge().tooltip(),
            text("ページの読み込みが時間内に完了しませんでした。表示を確認して再取り込みしてください。"));
  EXPECT_FALSE(header.truncatedChip().get_visible());
  EXPECT_FALSE(header.waitingChip().get_visible());

  click(header.copyButton());
  std::optional<std::string> copied;
  auto clipboard = header.get_clipboard();
  // The clipboard answers through the main loop, which waitUntil keeps running. The callback
  // writes to copied by reference, so copied must outlive the wait.
  clipboard->read_text_async([&](const Glib::RefPtr<Gio::AsyncResult>& result) {
    copied = clipboard->read_text_finish(result);
  });
  ASSERT_TRUE(test::waitUntil([&] { return copied.has_value(); }, 30s));
  EXPECT_EQ(*copied, "http://169.254.169.254/latest");
}

TEST_F(ItemDetailSectionsTest, HeaderShowsAFaviconWithinItsLimitsAndNoneOtherwise) {
  struct Case {
    std::string name;
    std::string fileName;
    std::vector<std::uint8_t> bytes;
    bool shown;
  };
  std::vector<std::uint8_t> oversized = smallPNG(16, 16);
  // Zero bytes are appended until the file is one byte over the limit. Its start is still a whole
  // PNG, so the content alone gives no reason to refuse it and the length has to.
  oversized.resize(ItemHeaderSection::faviconMaximumBytes + 1, 0);
  const std::vector<Case> cases = {
      {"a small icon", "favicon.png", smallPNG(48, 48), true},
      {"a file over 10 MiB", "favicon.png", oversized, false},
      {"a file that is no image", "favicon.png", {'n', 'o', 'p', 'e'}, false},
      {"a missing file", "gone.png", {}, false},
  };
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto id = library_.add({.url = "https://icons.example/" + std::to_string(i)}).id;
    if (!cases[i].bytes.empty()) writeFile(itemFolder(id) / "favicon.png", cases[i].bytes);
    edit(id, [&](ItemMetadata& item) { item.favicon = cases[i].fileName; });
    ids.push_back(id);
  }
  open();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    ItemHeaderSection header(services_);
    host(header);
    show(header, ids[i]);
    EXPECT_TRUE(test::waitUntil([&] { return !header.isLoadingFavicon(); }, 30s));
    EXPECT_EQ(header.favicon().get_visible(), cases[i].shown);
    if (cases[i].shown) {
      ASSERT_TRUE(header.favicon().get_paintable());
      EXPECT_LE(header.favicon().get_paintable()->get_intrinsic_width(),
                ItemHeaderSection::faviconPixelSize);
      // The pane of the same item made again shows the favicon from the cache at once.
      ItemHeaderSection again(services_);
      // This section is not hosted and there is no wait before the check: an icon that still had
      // to load would be missing here.
      show(again, ids[i]);
      EXPECT_TRUE(again.favicon().get_visible());
    }
    window_->unset_child();
  }
}

// ---- Width thumbnails ----

TEST_F(ItemDetailSectionsTest, WidthThumbnailsLayOutTheWidthsCapturedAndFailed) {
  // captured lists the widths that get an image, attempted those that were tried. A width in
  // attempted alone failed and is marked "!" in slots; a width in neither has no slot at all.
  struct Case {
    std::string name;
    std::vector<ResponsiveWidth> captured;
    std::vector<ResponsiveWidth> attempted;
    std::vector<std::string> slots;
  };
  const std::vector<Case> cases = {
      {"all three widths", {ResponsiveWidth::tablet, ResponsiveWidth::sp},
       {ResponsiveWidth::tablet, ResponsiveWidth::sp}, {"sp", "tablet", "pc"}},
      {"tablet failed, smartphone not attempted", {}, {ResponsiveWidth::tablet},
       {"tablet!", "pc"}},
      {"PC only", {}, {}, {"pc"}},
  };
  const auto picture = test::FixtureImage::pagePNG({.width = 320, .height = 900});
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    CaptureAttempt attempt = test::succeededAttempt(library_.now);
    attempt.imageData = picture;
    attempt.pixelWidth = 320;
    attempt.pixelHeight = 900;
    for (ResponsiveWidth width : cases[i].captured) {
      attempt.variants.push_back(CaptureVariantImage{.width = width, .imageData = picture,
                                                     .format = CaptureFormat::png,
                                                     .pixelWidth = 320, .pixelHeight = 900,
                                                     .scale = 1.0});
    }
    attempt.attemptedVariantWidths = cases[i].attempted;
    ids.push_back(library_.store()
                      .ingest("https://widths.example/" + std::to_string(i), attempt,
                              std::nullopt, nullptr)
                      .id);
  }
  open();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    WidthThumbnailsSection thumbnails(services_);
    host(thumbnails);
    show(thumbnails, ids[i]);
    std::vector<std::string> slots;
    // A slot without a source index has no image to show, which is what the "!" stands for. The
    // slots run sp, tablet, pc, although the case lists tablet first.
    for (const auto& slot : thumbnails.shownSlots()) {
      slots.push_back(std::string(slot.width.rawValue()) + (slot.sourceIndex ? "" : "!"));
    }
    EXPECT_EQ(slots, cases[i].slots);
    // One cell per slot, and the all-widths cell with two sources or more.
    int cells = 0;
    for (auto* child = thumbnails.row().get_first_child(); child; child = child->get_next_sibling()) {
      ++cells;
    }
    // For the three cases this gives 3 + 1, 2 + 0 and 1 + 0 cells. The failed tablet counts as a
    // slot but not as a source, so a single real image brings no all-widths cell.
    const std::size_t sources = thumbnails.sources().size();
    EXPECT_EQ(cells, static_cast<int>(slots.size()) + (sources >= 2 ? 1 : 0));
    // Every preview loads, at most 240 × 320 pixels.
    ASSERT_TRUE(test::waitUntil([&] { return !thumbnails.isLoading(); }, 30s));
    EXPECT_EQ(thumbnails.thumbnailCache().size(), sources);
    for (const auto& [path, texture] : thumbnails.thumbnailCache()) {
      EXPECT_LE(texture->get_intrinsic_width(), WidthThumbnailsSection::previewPixelWidth);
      EXPECT_LE(texture->get_intrinsic_height(), WidthThumbnailsSection::previewPixelHeight);
    }
    // Every preview opens the viewer: a width at its index, the last cell all side by side.
    std::vector<Gtk::Button*> buttons;
    // Walks the whole tree below the row, depth first, so the buttons come in the order of the
    // cells and the last one is the all-widths cell if there is one. It is a std::function because
    // the lambda has to call itself.
    const std::function<void(Gtk::Widget&)> collect = [&](Gtk::Widget& widget) {
      if (auto* button = dynamic_cast<Gtk::Button*>(&widget)) buttons.push_back(button);
      for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
        collect(*child);
      }
    };
    collect(thumbnails.row());
    // Buttons are counted by sources, not slots: the cell of a failed width has none. In the
    // second case there are two cells and one button.
    ASSERT_EQ(buttons.size(), sources + (sources >= 2 ? 1 : 0));
    for (Gtk::Button* button : buttons) EXPECT_TRUE(button->get_sensitive());
    g_signal_emit_by_name(buttons.back()->gobj(), "clicked");
    ASSERT_TRUE(test::waitUntil([&] { return viewer_.imageWindow() && !viewer_.isLoading(); }));
    // With three sources the fourth button selects index 3, one past the last of the three
    // entries, which means all side by side. With one source the only button selects index 0 of
    // one entry.
    EXPECT_EQ(viewer_.selectedIndex(), static_cast<std::int64_t>(buttons.size()) - 1);
    EXPECT_EQ(viewer_.entries().size(), sources >= 2 ? sources : 1);
    // The viewer is shared by the passes. Left open, its window could satisfy the next pass's wait
    // before that pass's click had any effect.
    viewer_.close();
    window_->unset_child();
  }
}

TEST_F(ItemDetailSectionsTest, WidthThumbnailsKeepThePlaceholderOfAMissingOrUndecodablePreview) {
  const auto picture = test::FixtureImage::pagePNG({});
  const auto vanished = library_.add({.url = "https://gone.example/", .image = picture,
                                      .imageWidth = 320, .imageHeight = 600});
  const auto broken = library_.add({.url = "https://broken.example/"});  // bytes that are no image
  // The image is removed before open() but its record stays, so the generation is a success whose
  // file cannot be read.
  std::filesystem::remove(itemFolder(vanished.id) / *vanished.latestSuccessfulGeneration()->path);
  open();
  for (const std::string& id : {vanished.id, broken.id}) {
    WidthThumbnailsSection thumbnails(services_);
    host(thumbnails);
    show(thumbnails, id);
    EXPECT_TRUE(thumbnails.get_visible());
    ASSERT_TRUE(test::waitUntil([&] { return !thumbnails.isLoading(); }, 30s));
    EXPECT_TRUE(thumbnails.thumbnailCache().empty());
    window_->unset_child();
  }
}

TEST_F(ItemDetailSectionsTest, WidthThumbnailsDropTheOlderGenerationsPreviewsWhenAnotherIsShown) {
  const auto picture = test::FixtureImage::pagePNG({});
  const auto item = library_.add({.url = "https://history.example/", .earlierCaptures = 1,
                                  .image = picture, .imageWidth = 320, .imageHeight = 600});
  open();
  const std::string older = *loaded(item.id).captures.front().path;
  const std::string newer = *loaded(item.id).captures.back().path;
  ASSERT_NE(older, newer);
  WidthThumbnailsSection thumbnails(services_);
  host(thumbnails);
  show(thumbnails, item.id, older);
  // The second show() comes at once, while previews of the older generation may still be loading.
  // Results for it that arrive late must not stay in the cache, which has to hold the newer file
  // alone.
  show(thumbnails, item.id, newer);
  ASSERT_TRUE(test::waitUntil([&] { return !thumbnails.isLoading(); }, 30s));
  ASSERT_EQ(thumbnails.thumbnailCache().size(), 1u);
  EXPECT_EQ(std::filesystem::path(thumbnails.thumbnailCache().begin()->first).filename(), newer);
}

// ---- Basic information ----

TEST_F(ItemDetailSectionsTest, BasicInformationShowsItsRowsAndMeasuresTheFolderOnAWorker) {
  // The emoji is three figures linked by two joiners and counts as one character: with the space
  // and "ok" the count expected below is 4.
  const auto item = library_.add({.url = "https://info.example/", .failed = true,
                                  .bodyText = "\U0001F468\u200D\U0001F469\u200D\U0001F467 ok"});
  // An earlier successful capture that barely changed, and the failed one after it.
  edit(item.id, [](ItemMetadata& record) {
    CaptureGeneration success;
    success.path = "pc.png";
    success.captureStatus = CaptureStatus::succeeded;
    success.capturedAt = test::dateAt(1'699'000'000);
    success.width = 1280;
    success.height = 4000;
    success.scale = 1.5;
    success.format = CaptureFormat::png;
    success.changed = false;
    success.changedRatio = 0.0049;
    success.pageDescription = "";
    success.content = ContentMetadata{.bodyText = "\U0001F468\u200D\U0001F469\u200D\U0001F467 ok",
                                      .extractedBy = ContentExtractor::dom};
    // Inserted in front of the failed generation, so the item has an older success, which show()
    // displays, and a newer failure. The size, change and text rows are expected to describe that
    // success.
    record.captures.insert(record.captures.begin(), success);
    record.description = "The item's own description";
  });
  std::ofstream(itemFolder(item.id) / "pc.png") << std::string(5'000, 'x');
  open();
  BasicInformationSection information(services_);
  host(information);
  show(information, item.id);

  // The displayed generation's empty description hides the row; it does not fall back.
  EXPECT_FALSE(information.descriptionRow().get_visible());
  EXPECT_TRUE(information.bodyTextRow().get_visible());
  // The characters are counted on a worker: the line names no count until it answers.
  EXPECT_EQ(information.bodyTextValue().get_text().raw(),
            text("抽出済み（extractedBy: %@・%@）", {"dom", text("全文検索の対象")}));
  const std::string counted =
      text("%lld 文字を抽出済み（extractedBy: %@・%@）", {4, "dom", text("全文検索の対象")});
  ASSERT_TRUE(test::waitUntil([&] { return information.bodyTextValue().get_text().raw() == counted; }));
  EXPECT_FALSE(information.bodyTextButton().get_sensitive());
  EXPECT_EQ(information.sizeValue().get_text().raw(),
            text("%lld×%lld px（scale %@ / %@）", {1280, 4000, "1.5x", "png"}));
  EXPECT_TRUE(information.changeRow().get_visible());
  EXPECT_EQ(information.changeValue().get_text().raw(), text("前回からほぼ変化なし（約%.1f%%）", {0.49}));

  ASSERT_TRUE(test::waitUntil([&] { return information.storageRow().get_visible(); }, 30s));
  ASSERT_TRUE(information.itemSizeText().has_value());
  // The count takes in the failed generation too.
  EXPECT_EQ(information.storageValue().get_text().raw(),
            text("%@（%lld 世代）", {*information.itemSizeText(), 2}));
  click(information.revealButton());
  EXPECT_EQ(revealed_, std::vector<std::filesystem::path>{itemFolder(item.id)});

  // A new generation changes the folder: it is measured again.
  std::ofstream(itemFolder(item.id) / "pc-2.png") << std::string(50'000, 'y');
  edit(item.id, [](ItemMetadata& record) {
    // front() is the success inserted above, so the added generation is a success as well, and
    // with the newest date and the last place it becomes the one show() displays.
    CaptureGeneration added = record.captures.front();
    added.path = "pc-2.png";
    added.capturedAt = test::dateAt(1'700'100'000);
    record.captures.push_back(added);
    record.capture.capturedAt = added.capturedAt;
  });
  // Taken before show(), because the wait below recognises the new measurement by the text being
  // different. The added 50'000 bytes, and later 200'000, are large beside the first 5'000, so
  // that even a rounded text changes.
  const std::string before = *information.itemSizeText();
  show(information, item.id);
  ASSERT_TRUE(test::waitUntil([&] {
    return information.itemSizeText() && *information.itemSizeText() != before;
  }, 30s));
  EXPECT_EQ(information.storageValue().get_text().raw(),
            text("%@（%lld 世代）", {*information.itemSizeText(), 3}));

  // A video recorded into the latest generation adds a file but no generation: measured again,
  // and the row keeps the last size meanwhile.
  std::ofstream(itemFolder(item.id) / "video-1280.mp4") << std::string(200'000, 'v');
  edit(item.id, [](ItemMetadata& record) {
    record.captures.back().videos.push_back(VideoAsset{.path = "video-1280.mp4",
                                                       .width = 1280,
                                                       .viewportHeight = 800,
                                                       .durationSeconds = 4.0,
                                                       .fps = 30,
                                                       .byteSize = 200'000,
                                                       .recordedAt = test::dateAt(1'700'100'100)});
  });
  const std::string withoutVideo = *information.itemSizeText();
  show(information, item.id);
  EXPECT_TRUE(information.storageRow().get_visible());
  ASSERT_TRUE(test::waitUntil([&] {
    return information.itemSizeText() && *information.itemSizeText() != withoutVideo;
  }, 30s));
}

// A page registered for capture and never captured shows the time it was registered under that
// name, not as a capture time.
TEST_F(ItemDetailSectionsTest, AWaitingPageNeverCapturedShowsItsRegistrationDate) {
  const ItemMetadata registered =
      library_.store().registerCaptureWaiting("https://waiting.example/page", test::dateAt(1'700'000'000)).item;
  open();
  ItemHeaderSection header(services_);
  host(header);
  show(header, registered.id);
  EXPECT_EQ(header.statusBadge().shownText(), text("撮影待ち"));
  EXPECT_TRUE(header.waitingChip().get_visible());
  BasicInformationSection information(services_);
  host(information);
  show(information, registered.id);
  EXPECT_EQ(information.capturedAtRow().caption().get_text().raw(), text("登録日時"));
}

TEST(BasicInformation, ChangeNoteSaysHowLittleChanged) {
  struct Case {
    std::optional<double> ratio;
    std::string note;
  };
  // The note takes the ratio times 100, so 0.0049 arrives as 0.49 and %.1f prints it with one
  // decimal. Without a ratio the text has no brackets.
  const std::vector<Case> cases = {
      {std::nullopt, text("前回からほぼ変化なし")},
      {0.0049, text("前回からほぼ変化なし（約%.1f%%）", {0.49})},
      {0.0123, text("前回からほぼ変化なし（約%.1f%%）", {1.23})},
  };
  for (const Case& c : cases) {
    CaptureGeneration generation;
    generation.changedRatio = c.ratio;
    EXPECT_EQ(BasicInformationSection::changeNote(generation), c.note);
  }
}

// ---- Tags ----

TEST_F(ItemDetailSectionsTest, TagsAreAddedAndRemovedInTheItemsMetadataFile) {
  // Two tags share a name and differ in origin. Index 1 is the manual one, and removing it must go
  // by name and origin together: by name alone the rule's tag would be lost as well.
  const auto item = library_.add(
      {.url = "https://tags.example/", .tags = {ItemTag{.name = "news", .origin = TagOrigin::autoRule},
                                               ItemTag{.name = "news", .origin = TagOrigin::manual}}});
  library_.add({.url = "https://other.example/", .tags = {ItemTag{.name = "shop", .origin = TagOrigin::manual}}});
  open();
  TagsSection tags(services_);
  host(tags);
  show(tags, item.id);
  // Reads the metadata file anew at each call, so the check sees what was written to disk and not
  // the model's copy.
  const auto metadata = [&] { return test::fileText(library_.store().metadataURL(item.id)); };

  // A blank name cannot be added; a name with spaces around it is added trimmed, and the field
  // empties.
  tags.nameField().set_text("   ");
  EXPECT_FALSE(tags.addButton().get_sensitive());
  tags.nameField().set_text("  Release notes  ");
  EXPECT_TRUE(tags.addButton().get_sensitive());
  g_signal_emit_by_name(tags.nameField().gobj(), "activate");
  EXPECT_EQ(tags.nameField().get_text().raw(), "");
  // The edit may finish after the signal has returned. Reading the file before this wait could
  // find the old tags.
  test::ViewModelLibrary::waitForEdits(*model_);
  EXPECT_NE(metadata().find("\"Release notes\""), std::string::npos) << metadata();
  show(tags, item.id);

  // Removing the manual "news" leaves the rule's "news".
  ASSERT_NE(tags.removeButton(1), nullptr);
  click(*tags.removeButton(1));
  test::ViewModelLibrary::waitForEdits(*model_);
  const ItemMetadata stored = library_.store().loadItem(item.id);
  EXPECT_EQ(stored.tags, (std::vector<ItemTag>{ItemTag{.name = "news", .origin = TagOrigin::autoRule},
                                               ItemTag{.name = "Release notes", .origin = TagOrigin::manual}}));

  // The suggestions offer the library's other tags.
  show(tags, item.id);
  click(tags.existingTagsButton());
  EXPECT_TRUE(tags.suggestionScroller().get_visible());
  EXPECT_FALSE(tags.noSuggestionsLabel().get_visible());
  const auto suggested = TagsSection::suggestions(*model_->tagsInLibrary(), stored.tags);
  ASSERT_EQ(suggested.size(), 1u);
  EXPECT_EQ(suggested.front().name, "shop");
}

// The suggestion buttons the grid has made, bound or waiting to be.
std::vector<TagSuggestionButton*> suggestionButtons(Gtk::Widget& root) {
  // Searches at every depth, a button before its own descendants, and returns plain pointers that
  // own nothing. They hold only as long as the grid keeps those buttons.
  std::vector<TagSuggestionButton*> buttons;
  for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling()) {
    if (auto* button = dynamic_cast<TagSuggestionButton*>(child)) buttons.push_back(button);
    const std::vector<TagSuggestionButton*> below = suggestionButtons(*child);
    buttons.insert(buttons.end(), below.begin(), below.end());
  }
  return buttons;
}

TEST_F(ItemDetailSectionsTest, TheTagGridMakesButtonsOnlyForTagsInViewAndAddsTheChosenOne) {
  // As many as one item may carry.
  constexpr int libraryTags = 1'000;
  std::vector<ItemTag> many;
  for (int index = 0; index < libraryTags; ++index) {
    // Four digits with leading zeros make the order by name the same as the order by number, on
    // which the positions checked below depend.
    many.push_back(ItemTag{.name = fmt::format("tag-{:04}", index), .origin = TagOrigin::manual});
  }
  const auto item = library_.add({.url = "https://picks.example/",
                                  .tags = {ItemTag{.name = "tag-0000", .origin = TagOrigin::manual}}});
  library_.add({.url = "https://holder.example/", .tags = many});
  open();
  TagsSection tags(services_);
  host(tags);
  show(tags, item.id);
  click(tags.existingTagsButton());

  // Every other tag is offered, in the library's order; the item's own is not.
  const auto model = tags.suggestionModel();
  // 1'000 tags less the item's own tag-0000 make 999, so position 0 holds tag-0001.
  ASSERT_EQ(model->get_n_items(), static_cast<guint>(libraryTags - 1));
  EXPECT_EQ(model->get_item(0)->group().name, "tag-0001");
  // The buttons need not exist right after the click, so the test waits until the first one found
  // is mapped before it counts them.
  ASSERT_TRUE(test::waitUntil([&] {
    const auto buttons = suggestionButtons(tags.suggestionGrid());
    return !buttons.empty() && buttons.front()->get_mapped();
  }));
  // Only the rows in view and a few around them have buttons.
  const std::vector<TagSuggestionButton*> buttons = suggestionButtons(tags.suggestionGrid());
  EXPECT_LT(buttons.size(), 300u);

  // A click adds the tag it shows; the list stays open and loses that tag at the refresh, the
  // rest of the model kept as it was.
  TagSuggestionButton* chosen = nullptr;
  for (TagSuggestionButton* button : buttons) {
    if (button->name() == std::optional<std::string>("tag-0003")) chosen = button;
  }
  ASSERT_NE(chosen, nullptr);
  // Kept to compare by identity after the refresh: the same object at position 0 means that the
  // model lost an entry and was not filled anew.
  const Glib::RefPtr<TagSuggestion> first = model->get_item(0);
  click(*chosen);
  test::ViewModelLibrary::waitForEdits(*model_);
  EXPECT_EQ(library_.store().loadItem(item.id).tags,
            (std::vector<ItemTag>{ItemTag{.name = "tag-0000", .origin = TagOrigin::manual},
                                  ItemTag{.name = "tag-0003", .origin = TagOrigin::manual}}));
  show(tags, item.id);
  EXPECT_TRUE(tags.showingExistingTags());
  ASSERT_EQ(model->get_n_items(), static_cast<guint>(libraryTags - 2));
  EXPECT_EQ(model->get_item(0), first);
  // With tag-0003 gone the positions hold tag-0001, tag-0002, tag-0004, so index 2 is the first
  // one that moved.
  EXPECT_EQ(model->get_item(2)->group().name, "tag-0004");

  // A closed list holds nothing; opened again it offers the same tags.
  click(tags.existingTagsButton());
  EXPECT_EQ(model->get_n_items(), 0u);
  click(tags.existingTagsButton());
  EXPECT_EQ(model->get_n_items(), static_cast<guint>(libraryTags - 2));
}

TEST_F(ItemDetailSectionsTest, ATagOfTenThousandCharactersKeepsTheSectionNarrow) {
  const auto item = library_.add(
      {.url = "https://long.example/", .tags = {ItemTag{.name = std::string(10'000, 'w'),
                                                        .origin = TagOrigin::manual}}});
  open();
  TagsSection tags(services_);
  host(tags, 400);
  show(tags, item.id);
  int minimum = 0, natural = 0, ignored = 0;
  // Measures without a height limit. The natural width is what the section would ask for if it had
  // the room; a label of 10'000 letters at full length would go far beyond 1200. Both baselines go
  // into the same variable, as they are not used.
  tags.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
  EXPECT_LT(natural, 1200);
  std::vector<std::string> texts;
  for (auto* row = tags.tagList().get_first_child(); row; row = row->get_next_sibling()) {
    texts.push_back(dynamic_cast<Gtk::Label*>(row->get_first_child())->get_text().raw());
  }
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_LE(texts.front().size(), DisplayText::maximumShownBytes + 4);
}

// ---- Reminder and Open Graph ----

TEST_F(ItemDetailSectionsTest, ReminderHostsTheScheduleSectionOfTheShownItem) {
  const auto with = library_.add({.url = "https://remind.example/",
                                  .schedule = ScheduleInfo{.rule = "0 9 * * 1", .timezone = "UTC"}});
  const auto without = library_.add({.url = "https://plain.example/"});
  open();
  ReminderSection reminder(services_);
  host(reminder);
  show(reminder, with.id);
  ScheduleSectionView& schedule = reminder.schedule();
  EXPECT_TRUE(schedule.reminderLabel().get_visible());
  ASSERT_FALSE(schedule.shownRows().empty());
  EXPECT_EQ(schedule.shownRows().front().value, text("%@（TZ: %@）", {"0 9 * * 1", "UTC"}));
  // The rule means nine o'clock on Mondays, which the editor recognises as its weekly preset.
  EXPECT_EQ(schedule.editor().preset().kind, SchedulePreset::Kind::weekly);
  EXPECT_TRUE(schedule.registerButton().get_sensitive());
  // The same section is given another item, so what the first one left must be gone: the editor
  // falls back to a default preset.
  show(reminder, without.id);
  EXPECT_TRUE(schedule.noReminderText().get_visible());
  EXPECT_EQ(schedule.editor().preset(), SchedulePreset{});
}

// Every field name shows whole on one line, the longest of them included, and the values line
// up beside them.
TEST_F(ItemDetailSectionsTest, OpenGraphFieldNamesShowWhole) {
  const auto id = library_.add({.url = "https://og-names.example/"}).id;
  edit(id, [](ItemMetadata& item) {
    item.ogp = OGPMetadata{.ogTitle = "Title",
                           .twitterCard = "summary_large_image",
                           .twitterTitle = "Title",
                           .twitterDescription = "A description of the page."};
    // The generations' own metadata is removed so that the item's is the only set there is to
    // show.
    for (auto& generation : item.captures) generation.ogp.reset();
  });
  open();
  OpenGraphSection og(services_);
  // A narrow window, in which a long name such as twitter:description would be shortened or
  // wrapped if the values took its room.
  host(og, 420);
  show(og, id);
  click(og.headerButton());
  ASSERT_TRUE(test::waitUntilSettled(*window_));
  std::vector<std::string> names;
  std::optional<int> valueStart;
  for (Gtk::Widget* row = og.fieldRows().get_first_child(); row; row = row->get_next_sibling()) {
    auto* name = dynamic_cast<Gtk::Label*>(row->get_first_child());
    ASSERT_NE(name, nullptr);
    names.push_back(name->get_text());
    SCOPED_TRACE(names.back());
    EXPECT_FALSE(name->get_layout()->is_ellipsized());
    EXPECT_EQ(name->get_layout()->get_line_count(), 1);
    const int start = row->get_last_child()->get_allocation().get_x();
    // A start is compared with that of the row above, so one shared column is required without
    // fixing where it lies. The first row has nothing to compare with.
    if (valueStart) EXPECT_EQ(start, *valueStart);
    valueStart = start;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"og:title", "twitter:card", "twitter:title",
                                             "twitter:description"}));
}

TEST_F(ItemDetailSectionsTest, OpenGraphIsFoldedAtFirstAndRefusesAnImageClaimingAHugeSize) {
  struct Case {
    std::string name;
    std::vector<std::uint8_t> image;
    bool shown;
  };
  const std::vector<Case> cases = {
      {"a real image", smallPNG(1200, 630), true},
      {"a header claiming 100,000 × 100,000", pngHeaderClaiming(100'000, 100'000), false},
  };
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto id = library_.add({.url = "https://og.example/" + std::to_string(i)}).id;
    // Both files hold PNG data under the name og.jpg, and the real one is shown all the same, so
    // the format is not judged by the file name. The other ends after its header, so its 100'000 ×
    // 100'000 pixels are merely a claim.
    writeFile(itemFolder(id) / "og.jpg", cases[i].image);
    edit(id, [](ItemMetadata& item) {
      item.ogImage = "og.jpg";
      item.ogp = OGPMetadata{.twitterCard = "summary_large_image"};
      for (auto& generation : item.captures) generation.ogp.reset();
    });
    ids.push_back(id);
  }
  open();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    OpenGraphSection og(services_);
    host(og);
    show(og, ids[i]);
    EXPECT_TRUE(og.get_visible());
    EXPECT_FALSE(og.isExpanded());
    EXPECT_FALSE(og.details().get_visible());
    EXPECT_EQ(og.headerLabel().get_text().raw(), text("OGP / SNS（%@）", {text("og.jpg 保存済み")}));
    click(og.headerButton());
    EXPECT_TRUE(og.details().get_visible());
    // Only the field with a value has a row.
    int rows = 0;
    for (auto* child = og.fieldRows().get_first_child(); child; child = child->get_next_sibling()) ++rows;
    EXPECT_EQ(rows, 1);
    ASSERT_TRUE(test::waitUntil([&] { return !og.isLoadingImage(); }, 30s));
    EXPECT_EQ(og.image().get_visible(), cases[i].shown);
    EXPECT_FALSE(og.previewButton().get_sensitive());
    window_->unset_child();
  }
}

// ---- Action bar and the banner after a capture ----

TEST_F(ItemDetailSectionsTest, ActionBarFallsBackToNarrowerArrangementsAndAsksForTheCapture) {
  const auto picture = test::FixtureImage::pagePNG({});
  const auto item = library_.add({.url = "https://act.example/", .earlierCaptures = 1,
                                  .image = picture, .imageWidth = 320, .imageHeight = 600});
  open();
  ItemDetailActionsView actions(services_);
  host(actions, 1400);
  show(actions, item.id);
  ASSERT_TRUE(test::waitUntil([&] {
    return actions.shownArrangement() == ItemDetailActionsView::Arrangement::fullTitles;
  }, 10s));
  // A menu is made when its button first opens it.
  Gtk::MenuButton* menuButton = nullptr;
  // Keeps the first menu button of the full row. Its menu model is absent until popup(), so code
  // that looks for the menu earlier gets null.
  for (Gtk::Widget* control :
       actions.controls(ItemDetailActionsView::Arrangement::fullTitles)) {
    if (!menuButton) menuButton = dynamic_cast<Gtk::MenuButton*>(control);
  }
  ASSERT_NE(menuButton, nullptr);
  EXPECT_FALSE(menuButton->get_menu_model());
  menuButton->popup();
  ASSERT_TRUE(menuButton->get_menu_model());
  EXPECT_GT(menuButton->get_menu_model()->get_n_items(), 0);
  menuButton->popdown();

  // A widget has one parent at a time, so the bar leaves the wide window before it is hosted in
  // the narrow one.
  window_->unset_child();
  host(actions, 120);
  // Which of the two narrow forms fits 120 points can depend on fonts and theme, so either is
  // accepted.
  ASSERT_TRUE(test::waitUntil([&] {
    return actions.shownArrangement() == ItemDetailActionsView::Arrangement::twoRows ||
           actions.shownArrangement() == ItemDetailActionsView::Arrangement::compact;
  }, 10s));

  // Capture, record, export and compare in the full row; the windows and exports this build does
  // not have are shown off.
  const auto full = actions.controls(ItemDetailActionsView::Arrangement::fullTitles);
  ASSERT_EQ(full.size(), 4u);
  EXPECT_TRUE(full[0]->get_sensitive());
  EXPECT_FALSE(full[2]->get_sensitive());
  const auto compact = actions.controls(ItemDetailActionsView::Arrangement::compact);
  ASSERT_EQ(compact.size(), 2u);
  EXPECT_FALSE(compact[1]->get_sensitive());
  for (const char* action : {"record", "compare", "export-image", "export-video"}) {
    EXPECT_FALSE(actions.actions()->get_action_enabled(action)) << action;
  }

  std::vector<std::string> requested;
  model_->signalCaptureRequested().connect(
      [&](const std::string& url, const std::optional<std::string>&) { requested.push_back(url); });
  click(*dynamic_cast<Gtk::Button*>(compact[0]));
  EXPECT_EQ(requested, std::vector<std::string>{"https://act.example/"});
}

// The first label inside a bar control: its title.
std::string controlTitle(Gtk::Widget& widget) {
  // An empty label ends the search in its own branch but not in the whole: the caller sees an
  // empty result and goes on to the next child.
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) return label->get_text();
  for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
    std::string found = controlTitle(*child);
    if (!found.empty()) return found;
  }
  return {};
}

// After a recording the bar holds the recording button and the video export menu side by side:
// in every arrangement each control has a title of its own.
TEST_F(ItemDetailSectionsTest, AfterARecordingEveryBarControlHasItsOwnTitle) {
  const auto picture = test::FixtureImage::pagePNG({});
  const auto added = library_.add({.url = "https://video.example/", .earlierCaptures = 1,
                                   .image = picture, .imageWidth = 320, .imageHeight = 600});
  // The item is loaded for the path of its latest success, which tells attachVideo the generation
  // the video belongs to. The video is 64 zero bytes: the bar's controls are the subject, and
  // nothing here plays it.
  const ItemMetadata item = library_.store().loadItem(added.id);
  library_.store().attachVideo(added.id, *item.latestSuccessfulGeneration()->path,
                               std::vector<std::uint8_t>(64, 0), 1280, 800, 6.7, 30,
                               test::dateAt(1'700'000'000), CaptureWidths{});
  open();
  ItemDetailActionsView actions(services_);
  host(actions);
  show(actions, added.id);
  using Arrangement = ItemDetailActionsView::Arrangement;
  for (const Arrangement arrangement :
       {Arrangement::fullTitles, Arrangement::shortTitles, Arrangement::twoRows}) {
    SCOPED_TRACE(static_cast<int>(arrangement));
    std::vector<std::string> titles;
    for (Gtk::Widget* control : actions.controls(arrangement)) {
      titles.push_back(controlTitle(*control));
    }
    // Capture, record, image export, video export and compare.
    ASSERT_EQ(titles.size(), 5u);
    // std::unique finds only equal neighbours, so a sorted copy is used; titles keeps the order of
    // the bar for the message.
    std::vector<std::string> distinct = titles;
    std::sort(distinct.begin(), distinct.end());
    EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end())
        << testing::PrintToString(titles);
  }
}

TEST_F(ItemDetailSectionsTest, TheBannerShowsWhileTheItemIsTheJustCapturedOne) {
  const auto shownItem = library_.add({.url = "https://banner.example/"});
  const auto other = library_.add({.url = "https://waiting.example/",
                                   .captureWaitingAt = test::dateAt(1'699'000'000)});
  open();
  ItemDetailActionsView actions(services_);
  host(actions);
  show(actions, shownItem.id);
  PostCaptureNextStepSection& banner = actions.postCapture();
  EXPECT_FALSE(banner.get_visible());

  // The banner follows the model's mark directly: no show() comes between this call and the
  // checks.
  model_->markRecentlyCaptured(shownItem.id);
  EXPECT_TRUE(banner.get_visible());
  EXPECT_FALSE(banner.compareButton().get_visible());
  EXPECT_TRUE(banner.nextWaitingButton().get_visible());

  std::vector<std::string> requested;
  model_->signalCaptureRequested().connect(
      [&](const std::string& url, const std::optional<std::string>&) { requested.push_back(url); });
  click(banner.nextWaitingButton());
  EXPECT_EQ(model_->selectedItemID(), std::optional<std::string>(other.id));
  EXPECT_EQ(requested, std::vector<std::string>{"https://waiting.example/"});

  // The mark now names another item than the one the bar was last given with show(), so the banner
  // hides, although that other item has become the selected one.
  model_->markRecentlyCaptured(other.id);
  EXPECT_FALSE(banner.get_visible());
}

// Whether `window` is still one of the application's windows: a dialog let go is destroyed and
// leaves the list, while one only hidden stays in it.
bool isToplevel(GtkWindow* window) {
  GListModel* toplevels = gtk_window_get_toplevels();
  for (guint index = 0; index < g_list_model_get_n_items(toplevels); ++index) {
    // The call returns a reference of its own, which is given back at once; afterwards the pointer
    // is only compared and not followed. That also lets window be the address of a dialog that no
    // longer exists.
    auto* candidate = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, index));
    g_object_unref(candidate);
    if (candidate == window) return true;
  }
  return false;
}

// The question before deleting a video: either answer lets the dialog go, and only "削除"
// removes the video.
TEST_F(ItemDetailSectionsTest, TheVideoQuestionGoesOnceAnsweredAndOnlyItsDeleteRemovesTheVideo) {
  const auto item = library_.add({.url = "https://video.example/"});
  // Only the record gets the video; no file of that name is written. The deletion has to cope with
  // that: the second pass expects the record to lose it all the same.
  edit(item.id, [](ItemMetadata& record) {
    record.captures.back().videos.push_back(VideoAsset{.path = "scroll-1280.mp4",
                                                       .width = 1280,
                                                       .viewportHeight = 800,
                                                       .durationSeconds = 4.0,
                                                       .fps = 30,
                                                       .byteSize = 1000,
                                                       .recordedAt = test::dateAt(1'700'000'100)});
  });
  open();
  ItemDetailActionsView actions(services_);
  host(actions);
  show(actions, item.id);
  // The cancelled question comes first, because it must leave the video in place for the second
  // one to delete.
  for (const auto response : {Gtk::ResponseType::CANCEL, Gtk::ResponseType::OK}) {
    SCOPED_TRACE(static_cast<int>(response));
    // The video is named by its position, passed as text: "0" is the first one of the displayed
    // generation.
    actions.actions()->activate_action("delete-video", Glib::Variant<Glib::ustring>::create("0"));
    Gtk::MessageDialog* question = actions.videoQuestion();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->property_text().get_value().raw(), text("動画を削除しますか？"));
    // The generation is named by its capture time, and the file does not go to the Trash.
    EXPECT_EQ(question->property_secondary_text().get_value().raw(),
              text("%@ のスクロール動画を削除します。", {"PC（1280px）"}) + "\n\n" +
                  text("%@ に撮影した世代の動画です。動画ファイルはゴミ箱に入らず、完全に削除されます（元に戻せません）。",
                       {UserFacingDateFormat::dateTimeFormatter().string(
                           library_.store().loadItem(item.id).captures.back().capturedAt)}));
    // Return keeps the video.
    EXPECT_EQ(gtk_window_get_default_widget(GTK_WINDOW(question->gobj())),
              question->get_widget_for_response(Gtk::ResponseType::CANCEL)->gobj());
    // The address is kept because question is not to be used once it has been answered; from then
    // on only isToplevel() receives it.
    GtkWindow* dialog = GTK_WINDOW(question->gobj());
    ASSERT_TRUE(isToplevel(dialog));
    question->response(response);
    // The bar forgets the dialog at once, while its window may leave the list of toplevels later,
    // hence the wait that follows.
    EXPECT_EQ(actions.videoQuestion(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return !isToplevel(dialog); }));
    test::ViewModelLibrary::waitForEdits(*model_);
    EXPECT_EQ(library_.store().loadItem(item.id).captures.back().videos.size(),
              response == Gtk::ResponseType::OK ? 0u : 1u);
  }
}

// The pages the view model was asked to open at once, and those it put before the user first.
struct OpeningRequests {
  std::vector<std::string> opened;
  std::vector<std::string> asked;

  // Listening starts here, so an object made after open() or markRecentlyCaptured() records only
  // what is asked for later. Both lambdas hold this, which is why the type cannot be copied.
  explicit OpeningRequests(LibraryViewModel& model)
      : openedConnection_(model.signalCaptureRequested().connect(
            [this](const std::string& url, const std::optional<std::string>&) {
              opened.push_back(url);
            })),
        askedConnection_(model.signalLocalWaitingCaptureRequested().connect(
            [this](const std::string& url) { asked.push_back(url); })) {}
  // The model outlives this object in the tests; without disconnecting, a later signal would write
  // to vectors that are gone.
  ~OpeningRequests() {
    openedConnection_.disconnect();
    askedConnection_.disconnect();
  }
  OpeningRequests(const OpeningRequests&) = delete;
  OpeningRequests& operator=(const OpeningRequests&) = delete;

 private:
  sigc::connection openedConnection_;
  sigc::connection askedConnection_;
};

// The capture button of a page on a local host asks first, like the next-waiting buttons, while
// it waits and whenever the library holds no successful capture of it: a sitemap's page taken
// off the waiting list, or one whose only capture failed, may still be one the user never
// chose. A local page the library already holds as captured opens as before, and so does a
// waiting public page.
TEST_F(ItemDetailSectionsTest, TheCaptureButtonAsksForALocalPageNeverCaptured) {
  const auto waitingLocal = library_.add(
      {.url = "http://10.0.0.2/", .captureWaitingAt = test::dateAt(1'699'000'000)});
  const auto capturedLocal = library_.add({.url = "http://10.0.0.3/"});
  const auto waitingPublic = library_.add(
      {.url = "https://public.example/", .captureWaitingAt = test::dateAt(1'699'000'000)});
  const auto failedLocal = library_.add({.url = "http://10.0.0.5/", .failed = true});
  // Registered from a sitemap, then "Remove from Waiting": no capture, no waiting mark.
  const ItemMetadata dismissed = test::registeredThenDismissed(
      library_.store(), "http://127.0.0.1:8080/admin", test::dateAt(1'699'000'000));
  open();
  const OpeningRequests requests(*model_);
  for (const auto* item : {&waitingLocal, &capturedLocal, &waitingPublic, &failedLocal,
                           &dismissed}) {
    SCOPED_TRACE(item->url);
    ItemDetailActionsView actions(services_);
    host(actions);
    show(actions, item->id);
    const auto compact = actions.controls(ItemDetailActionsView::Arrangement::compact);
    ASSERT_FALSE(compact.empty());
    click(*dynamic_cast<Gtk::Button*>(compact[0]));
    window_->unset_child();
  }
  // The three asked for are local and have no successful capture; of the two opened, one is local
  // but captured and the other public. One recorder serves the whole loop, so the lists also fix
  // the order of the requests.
  EXPECT_EQ(requests.asked, (std::vector<std::string>{"http://10.0.0.2/", "http://10.0.0.5/",
                                                      "http://127.0.0.1:8080/admin"}));
  EXPECT_EQ(requests.opened,
            (std::vector<std::string>{"http://10.0.0.3/", "https://public.example/"}));
}

// A waiting page on a local host is not opened by the banner: it is announced for the user's
// confirmation, which opening it would otherwise skip.
TEST_F(ItemDetailSectionsTest, TheBannersNextWaitingPageOnALocalHostIsAskedFor) {
  const auto shownItem = library_.add({.url = "https://banner.example/"});
  library_.add({.url = "http://10.0.0.1/", .captureWaitingAt = test::dateAt(1'699'000'000)});
  open();
  ItemDetailActionsView actions(services_);
  host(actions);
  show(actions, shownItem.id);
  // The next-waiting button is part of the banner, so the item has to be marked before the button
  // can be used.
  model_->markRecentlyCaptured(shownItem.id);
  PostCaptureNextStepSection& banner = actions.postCapture();
  ASSERT_TRUE(banner.nextWaitingButton().get_visible());

  const OpeningRequests requests(*model_);
  click(banner.nextWaitingButton());
  EXPECT_TRUE(requests.opened.empty());
  EXPECT_EQ(requests.asked, std::vector<std::string>{"http://10.0.0.1/"});
}

// The arrangements of 300, 200, 120 and 80 points: a window of each width shows the first that
// fits, and the last when none does.
TEST(FirstFittingLayout, ShowsTheFirstArrangementThatFits) {
  test::initGtk();
  struct Case {
    int width;
    int shown;
  };
  // At 250 the 300 is too wide and 200 fits, index 1; at 100 only the 80 fits, index 3. At 60
  // nothing fits and the last, again index 3, is shown.
  const std::vector<Case> cases = {{400, 0}, {250, 1}, {150, 2}, {100, 3}, {60, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    FirstFittingLayout layout;
    std::vector<std::unique_ptr<Gtk::Box>> arrangements;
    for (int width : {300, 200, 120, 80}) {
      arrangements.push_back(std::make_unique<Gtk::Box>());
      arrangements.back()->set_size_request(width, 20);
      layout.append(*arrangements.back());
    }
    Gtk::Box frame;
    frame.append(layout);
    layout.set_hexpand(true);
    // Without a window nothing lays the widgets out, so the sizes are allocated by hand. The frame
    // gets at least 60, the layout then exactly the width of the case.
    frame.size_allocate(Gtk::Allocation(0, 0, std::max(c.width, 60), 20), -1);
    layout.size_allocate(Gtk::Allocation(0, 0, c.width, 20), -1);
    EXPECT_EQ(layout.shownIndex(), c.shown);
    EXPECT_TRUE(arrangements[static_cast<std::size_t>(c.shown)]->get_child_visible());
    // arrangements is declared after layout and is destroyed before it, so the layout has to let
    // go of the boxes while they still exist.
    layout.clear();
  }
}

TEST(ItemDetailActions, VideoTitlesNameTheFirstWidthConfiguredSo) {
  CaptureWidths widths;
  // The tablet now has the same 1280 points as the PC, and the PC's name wins. 390 matches the
  // smartphone's unchanged default, and 1024 matches no width, so it is given as a bare number.
  widths[ResponsiveWidth::tablet].points = 1280;
  EXPECT_EQ(ItemDetailActionsView::videoWidthLabel(1280, widths), "PC（1280px）");
  EXPECT_EQ(ItemDetailActionsView::videoWidthLabel(390, widths), text("スマホ") + "（390px）");
  EXPECT_EQ(ItemDetailActionsView::videoWidthLabel(1024, widths), "1024px");
}

// The folder is shown selected by the file manager on the session bus.
TEST(DesktopLauncher, RevealAsksTheFileManagerToShowTheFolderSelected) {
  test::RecordingFileManager fileManager;
  ASSERT_TRUE(fileManager.ready());
  test::TemporaryDirectory folder;
  // The space in the name makes the URI differ from the path, as it is written %20 there, so
  // passing the raw path on would be noticed.
  const std::filesystem::path item = folder / "items" / "a b";
  std::filesystem::create_directories(item);
  DesktopLauncher::revealInFileManager(item);
  ASSERT_TRUE(test::waitUntil([&] { return !fileManager.shownItems().empty(); }, 30s));
  gchar* uri = g_filename_to_uri(item.c_str(), nullptr, nullptr);
  EXPECT_EQ(fileManager.shownItems().front(), std::vector<std::string>{uri});
  g_free(uri);
}

}  // namespace
}  // namespace kvn
