#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <giomm/error.h>
#include <giomm/inputstream.h>
#include <giomm/memoryinputstream.h>
#include <gtk/gtk.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "Support/GtkInit.hpp"
#include "KavennaApp/MainWindow/BoundedStreamReader.hpp"
#include "KavennaApp/MainWindow/ContentView.hpp"
#include "KavennaApp/MainWindow/DropOverlay.hpp"
#include "KavennaApp/MainWindow/DroppedURLText.hpp"
#include "KavennaApp/MainWindow/URLDropTarget.hpp"
#include "KavennaApp/Shell/MainWindow.hpp"
#include "Support/LibraryWindowFixture.hpp"
#include "Support/MainLoop.hpp"

namespace kvn {
namespace {

// A stream that hands out `data` and then fails its next read, as a drag's source that goes away
// mid-transfer does.
class FailingInputStream : public Gio::InputStream {
 public:
  static Glib::RefPtr<FailingInputStream> create(std::string data) {
    return Glib::make_refptr_for_instance(new FailingInputStream(std::move(data)));
  }
  // How many reads failed. Reads run on GIO's worker threads; look once `readAll` has answered.
  int failedReads() const { return failedReads_; }

 protected:
  explicit FailingInputStream(std::string data)
      : Glib::ObjectBase(typeid(FailingInputStream)), data_(std::move(data)) {}

  gssize read_vfunc(void* buffer, gsize count, const Glib::RefPtr<Gio::Cancellable>&) override {
    if (offset_ == data_.size()) {
      ++failedReads_;
      throw Gio::Error(Gio::Error::BROKEN_PIPE, "the source went away");
    }
    const gsize size = std::min<gsize>(count, data_.size() - offset_);
    std::memcpy(buffer, data_.data() + offset_, size);
    offset_ += size;
    return static_cast<gssize>(size);
  }
  bool close_vfunc(const Glib::RefPtr<Gio::Cancellable>&) override { return true; }

 private:
  std::string data_;
  std::size_t offset_ = 0;
  std::atomic<int> failedReads_{0};
};

// The bytes of a text as Firefox puts "text/x-moz-url" on a drag: UTF-16, little-endian.
std::string utf16LE(const std::u16string& text, bool byteOrderMark = false) {
  std::string bytes = byteOrderMark ? std::string("\xFF\xFE") : std::string();
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

TEST(DroppedURLText, AcceptsExactlyOneAllowedURLInEachDataType) {
  const std::string longPath = "https://example.com/";
  const std::string longest = longPath + std::string(DroppedURLText::maximumURLLength - longPath.size(), 'a');
  struct Case {
    const char* mimeType;
    std::string bytes;
    std::optional<std::string> accepted;
  };
  const Case cases[] = {
      {"text/uri-list", " https://example.com/a\t\r\n", "https://example.com/a"},
      // URL lists: comments and empty lines are skipped, CRLF line ends are trimmed.
      {"text/uri-list", "https://example.com/a\r\n", "https://example.com/a"},
      {"text/uri-list", "# dragged from a page\r\n\r\nhttp://example.com/b?q=1\r\n",
       "http://example.com/b?q=1"},
      {"text/uri-list", "https://example.com/a\r\nhttps://example.com/b\r\n", std::nullopt},
      {"text/uri-list", "#https://example.com/a\r\n", std::nullopt},
      {"text/uri-list", "file:///home/user/page.html\r\n", std::nullopt},
      {"text/uri-list", "", std::nullopt},
      // Firefox's URL and title pairs: the title never counts, even when it looks like a URL.
      {"text/x-moz-url", utf16LE(u"https://example.com/c\nExample – 日本語"), "https://example.com/c"},
      {"text/x-moz-url", utf16LE(u"https://example.com/c\nhttps://other.example/", true),
       "https://example.com/c"},
      {"text/x-moz-url", utf16LE(u"https://example.com/c\n"), "https://example.com/c"},
      {"text/x-moz-url", utf16LE(u"https://example.com/c\nC\nhttps://example.com/d\nD"),
       std::nullopt},
      {"text/x-moz-url", utf16LE(u"javascript:alert(1)\nscript"), std::nullopt},
      // Plain text: the trimmed line; anything that is not one allowed web URL is refused.
      {"text/plain", "  https://example.com/e \n", "https://example.com/e"},
      {"text/plain;charset=utf-8", "https://例え.jp/ページ", "https://例え.jp/ページ"},
      {"text/plain", "javascript:alert(document.cookie)", std::nullopt},
      {"text/plain", "just some selected words", std::nullopt},
      {"text/plain", "https://example.com/a https://example.com/b", std::nullopt},
      {"text/plain", "https://example.com/a\nhttps://example.com/b", std::nullopt},
      {"text/plain", "http://169.254.169.254/latest/meta-data/", std::nullopt},
      {"text/plain", "http://0.0.0.0:8080/", std::nullopt},
      {"text/plain", "ftp://example.com/file", std::nullopt},
      {"text/plain", "   \n\t\n", std::nullopt},
      // Length: the longest URL taken, one character more, and one of 100,000 characters.
      {"text/uri-list", longest, longest},
      {"text/uri-list", longest + "a", std::nullopt},
      {"text/plain", longPath + std::string(100'000 - longPath.size(), 'a'), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DroppedURLText::acceptedURL(c.mimeType, c.bytes), c.accepted)
        << c.mimeType << ": " << c.bytes.substr(0, 80);
  }
}

TEST(DroppedURLText, AHugeDropOfManyLinesStopsAtTheSecondURL) {
  std::string text;
  for (int line = 0; line < 200'000; ++line) text += "https://example.com/" + std::to_string(line) + "\n";
  const std::vector<std::string> urls = DroppedURLText::urls("text/uri-list", text);
  ASSERT_EQ(urls.size(), 2u);
  EXPECT_EQ(urls[1], "https://example.com/1");
  EXPECT_EQ(DroppedURLText::acceptedURL("text/uri-list", text), std::nullopt);
}

// The controller's drag signals are emitted on the real window as the toolkit emits them; the
// data of a drop is handed to the step that a finished read calls, because a drag between
// applications cannot be scripted under Xvfb and a drop object cannot be made without one.
// The dropped data is read in pieces on the main loop and refused once it grows past the limit.
TEST(BoundedStreamReader, ReadsTheWholeStreamWithinItsLimitAndNothingBeyondIt) {
  test::initGtk();
  struct Case {
    std::string name;
    std::string data;
    std::size_t maximumBytes;
    std::size_t chunkBytes;
    std::optional<std::string> expected;
  };
  const std::string url = "https://example.com/page\r\n";
  const Case cases[] = {
      {"empty", "", 100, 7, std::string()},
      {"one piece", url, 100, 4096, url},
      {"many pieces", url, 100, 3, url},
      {"exactly the limit", std::string(64, 'a'), 64, 10, std::string(64, 'a')},
      {"one byte beyond the limit", std::string(65, 'a'), 64, 10, std::nullopt},
      {"far beyond the limit in one piece", std::string(1 << 16, 'a'), 1024, 1 << 16,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = Gio::MemoryInputStream::create();
    if (!c.data.empty()) stream->add_bytes(Glib::Bytes::create(c.data.data(), c.data.size()));
    bool called = false;
    std::optional<std::string> result;
    BoundedStreamReader::readAll(stream, c.maximumBytes, c.chunkBytes,
                                 [&](std::optional<std::string> bytes) {
                                   EXPECT_FALSE(called) << "called twice";
                                   called = true;
                                   result = std::move(bytes);
                                 });
    ASSERT_TRUE(test::waitUntil([&] { return called; }));
    EXPECT_EQ(result, c.expected);
  }

  // A stream whose read fails gives nothing, also when earlier reads gave bytes: a part of the
  // data is never taken for the whole.
  for (const std::size_t goodBytes : {std::size_t{0}, std::size_t{25}}) {
    SCOPED_TRACE(goodBytes);
    const auto stream = FailingInputStream::create(std::string(goodBytes, 'a'));
    bool called = false;
    std::optional<std::string> result = std::string("not called");
    BoundedStreamReader::readAll(stream, 100, 10, [&](std::optional<std::string> bytes) {
      EXPECT_FALSE(called) << "called twice";
      called = true;
      result = std::move(bytes);
    });
    ASSERT_TRUE(test::waitUntil([&] { return called; }));
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(stream->failedReads(), 1);
  }
}

TEST(URLDrop, AHoveringDragShowsTheOverlayAndOneDroppedURLAsksForTheCaptureWindow) {
  test::LibraryWindowFixture window({});
  ContentView& content = window.content();
  URLDropTarget& drop = content.urlDrop();
  DropOverlay& overlay = window.window().dropOverlay();
  std::vector<std::string> requested;
  window.viewModel().signalCaptureRequested().connect(
      [&requested](const std::string& url, const std::optional<std::string>& message) {
        EXPECT_EQ(message, std::nullopt);
        requested.push_back(url);
      });

  // The whole root view takes the URL types.
  EXPECT_EQ(drop.controller().get_widget(), &content);
  const auto formats = drop.controller().get_formats();
  ASSERT_TRUE(formats);
  for (const char* type : {"text/uri-list", "text/x-moz-url", "text/plain"}) {
    EXPECT_TRUE(formats->contain_mime_type(type)) << type;
  }

  EXPECT_FALSE(overlay.get_visible());
  GdkDragAction action = GdkDragAction(0);
  g_signal_emit_by_name(drop.controller().gobj(), "drag-enter", nullptr, 200.0, 200.0, &action);
  window.settle();
  EXPECT_EQ(action, GDK_ACTION_COPY);
  EXPECT_TRUE(drop.isTargeted());
  EXPECT_TRUE(overlay.get_mapped());
  // The overlay's content box lies inside its outline, which covers the root view's edges.
  EXPECT_EQ(overlay.get_width() + 2 * DropOverlay::outlineWidth, content.get_width());
  EXPECT_EQ(overlay.get_height() + 2 * DropOverlay::outlineWidth, content.get_height());
  EXPECT_FALSE(overlay.get_can_target());
  EXPECT_EQ(std::string(overlay.label().get_text()), KVNLocalization::text("URLをドロップして確認"));

  g_signal_emit_by_name(drop.controller().gobj(), "drag-leave", nullptr);
  window.settle();
  EXPECT_FALSE(overlay.get_visible());
  EXPECT_TRUE(requested.empty());

  // Hover again, then drop one URL: the overlay goes and the capture window is asked for.
  g_signal_emit_by_name(drop.controller().gobj(), "drag-enter", nullptr, 10.0, 10.0, &action);
  window.settle();
  EXPECT_TRUE(overlay.get_visible());
  EXPECT_TRUE(drop.receive("text/x-moz-url", utf16LE(u"https://example.com/dropped\nDropped")));
  window.settle();
  EXPECT_FALSE(overlay.get_visible());
  ASSERT_EQ(requested.size(), 1u);
  EXPECT_EQ(requested[0], "https://example.com/dropped");
  EXPECT_EQ(window.captureWindowRequests, 0);
}

TEST(URLDrop, RefusedDropsAskForNothingAndHideTheOverlay) {
  test::LibraryWindowFixture window({});
  URLDropTarget& drop = window.content().urlDrop();
  DropOverlay& overlay = window.window().dropOverlay();
  int requests = 0;
  window.viewModel().signalCaptureRequested().connect(
      [&requests](const std::string&, const std::optional<std::string>&) { ++requests; });
  struct Case {
    const char* mimeType;
    std::string bytes;
  };
  const Case cases[] = {
      {"text/uri-list", "https://example.com/a\r\nhttps://example.com/b\r\n"},
      {"text/uri-list", "file:///etc/passwd\r\n"},
      {"text/plain", "javascript:alert(1)"},
      {"text/plain", "https://example.com/" + std::string(100'000, 'a')},
      {"text/plain", "http://169.254.169.254/"},
  };
  for (const Case& c : cases) {
    GdkDragAction action = GdkDragAction(0);
    g_signal_emit_by_name(drop.controller().gobj(), "drag-enter", nullptr, 5.0, 5.0, &action);
    EXPECT_TRUE(overlay.get_visible());
    EXPECT_FALSE(drop.receive(c.mimeType, c.bytes)) << c.bytes.substr(0, 60);
    EXPECT_FALSE(overlay.get_visible());
  }
  // A drop whose data cannot be read is refused too.
  gboolean handled = TRUE;
  g_signal_emit_by_name(drop.controller().gobj(), "drop", nullptr, 5.0, 5.0, &handled);
  EXPECT_FALSE(handled);
  window.settle();
  EXPECT_EQ(requests, 0);
}

}  // namespace
}  // namespace kvn
