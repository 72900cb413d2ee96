#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <random>
#include <string>

#include <gdkmm/clipboard.h>
#include <gtkmm/textbuffer.h>

#include "KVNCore/Text/CharacterCount.hpp"
#include "KavennaApp/BodyText/BodyTextView.hpp"
#include "KavennaApp/BodyText/BodyTextWindowController.hpp"
#include "KavennaApp/BodyText/BodyTextWindowSize.hpp"
#include "KavennaApp/BodyText/ReadOnlyBodyTextView.hpp"
#include "KavennaApp/BodyText/ShownBodyText.hpp"
#include "Support/FixtureText.hpp"
#include "Support/GtkInit.hpp"
#include "Support/LocalizedText.hpp"
#include "Support/MainLoop.hpp"
#include "Support/WindowShortcuts.hpp"

namespace kvn {
namespace {

using namespace std::chrono_literals;
using test::text;

void click(Gtk::Button& button) { g_signal_emit_by_name(button.gobj(), "clicked"); }

// An emoji with a skin tone, a family of four joined by zero-width joiners, and a flag.
const std::string threeEmoji =
    "\U0001F44D\U0001F3FD"
    "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"
    "\U0001F1EF\U0001F1F5";

class BodyTextWindowTest : public ::testing::Test {
 protected:
  BodyTextWindowTest() { test::initGtk(); }
  ~BodyTextWindowTest() override {
    controller_.reset();
    test::drainMainContext();
  }

  // The open window's content once its text is counted and all in its view.
  BodyTextView& settledView() {
    BodyTextView* view = controller_->view();
    EXPECT_NE(view, nullptr);
    EXPECT_TRUE(test::waitUntil([&] {
      return view->characterCount() && (!view->textView() || view->textView()->isFilled());
    }));
    return *view;
  }

  std::string clipboardText(Gtk::Widget& widget) {
    std::optional<std::string> copied;
    auto clipboard = widget.get_clipboard();
    clipboard->read_text_async([&](const Glib::RefPtr<Gio::AsyncResult>& result) {
      copied = clipboard->read_text_finish(result);
    });
    EXPECT_TRUE(test::waitUntil([&] { return copied.has_value(); }));
    return copied.value_or("");
  }

  std::unique_ptr<BodyTextWindowController> controller_ =
      std::make_unique<BodyTextWindowController>();
};

TEST_F(BodyTextWindowTest, CountsPerceivedCharactersAndCopiesTheWholeText) {
  controller_->open("Emoji", threeEmoji);
  BodyTextView& view = settledView();
  EXPECT_EQ(std::string(view.countLabel().get_text()), "3 文字");
  EXPECT_EQ(std::string(view.countLabel().get_text()), text("%lld 文字", {3}));
  ASSERT_NE(view.textView(), nullptr);
  EXPECT_EQ(view.placeholder(), nullptr);
  EXPECT_EQ(view.textView()->bufferText(), threeEmoji);
  EXPECT_FALSE(view.textView()->textView().get_editable());

  // A selection of the first character does not narrow what the button copies.
  Glib::RefPtr<Gtk::TextBuffer> buffer = view.textView()->textView().get_buffer();
  buffer->select_range(buffer->begin(), buffer->get_iter_at_offset(2));
  ASSERT_TRUE(view.copyButton().get_sensitive());
  EXPECT_FALSE(view.showsCopied());
  const int buttonWidth = view.copyButton().get_width();
  click(view.copyButton());
  EXPECT_EQ(clipboardText(view), threeEmoji);
  // The button says that it copied, without changing its size, and then offers to copy again.
  EXPECT_TRUE(view.showsCopied());
  EXPECT_EQ(view.copyButton().get_width(), buttonWidth);
  EXPECT_TRUE(test::waitUntil([&] { return !view.showsCopied(); }));

  // A letter, a digit and an emoji with a skin tone.
  controller_->open("Mixed", "a1\U0001F44B\U0001F3FF");
  EXPECT_EQ(std::string(settledView().countLabel().get_text()), text("%lld 文字", {3}));
}

TEST_F(BodyTextWindowTest, MissingOrEmptyTextShowsTheNoteAndNothingToCopy) {
  const std::optional<std::string> missing[] = {std::nullopt, std::string()};
  for (const std::optional<std::string>& bodyText : missing) {
    SCOPED_TRACE(bodyText ? "empty" : "absent");
    controller_->open("No text", bodyText);
    BodyTextView& view = settledView();
    ASSERT_NE(view.placeholder(), nullptr);
    EXPECT_EQ(std::string(view.placeholder()->get_text()), text("テキストは抽出されていません。"));
    EXPECT_TRUE(view.placeholder()->get_visible());
    EXPECT_EQ(view.textView(), nullptr);
    EXPECT_EQ(std::string(view.countLabel().get_text()), text("%lld 文字", {0}));
    EXPECT_FALSE(view.copyButton().get_sensitive());
  }
}

TEST_F(BodyTextWindowTest, OpeningAgainFillsTheSameWindowAndClosingLetsItGo) {
  controller_->open("First page", "first");
  settledView();
  Gtk::Window* window = controller_->window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(std::string(window->get_title()), text("本文 — %@", {"First page"}));
  ASSERT_TRUE(test::waitUntil([&] { return window->get_mapped() && window->get_width() > 0; }));
  window->set_default_size(700, 500);
  ASSERT_TRUE(test::waitUntil([&] { return window->get_width() == 700; }));

  controller_->open("Second page", "second text");
  EXPECT_EQ(controller_->window(), window);
  EXPECT_EQ(std::string(window->get_title()), text("本文 — %@", {"Second page"}));
  BodyTextView& view = settledView();
  EXPECT_EQ(std::string(view.countLabel().get_text()), text("%lld 文字", {11}));
  EXPECT_EQ(view.textView()->bufferText(), "second text");
  int width = 0;
  int height = 0;
  window->get_default_size(width, height);
  EXPECT_EQ(width, 700);

  // Escape and Ctrl+W close the window, as its close button does; the next opening builds a
  // new one at the default size.
  struct Key {
    guint keyval;
    GdkModifierType modifiers;
  };
  for (const Key key : {Key{GDK_KEY_Escape, GdkModifierType(0)}, Key{GDK_KEY_w, GDK_CONTROL_MASK}}) {
    Gtk::Window* open = controller_->window();
    ASSERT_NE(open, nullptr);
    GtkShortcutAction* action = test::windowShortcutAction(*open, key.keyval, key.modifiers);
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(gtk_shortcut_action_activate(action, GTK_SHORTCUT_ACTION_EXCLUSIVE,
                                             GTK_WIDGET(open->gobj()), nullptr));
    EXPECT_TRUE(test::waitUntil([&] { return controller_->window() == nullptr; }));
    controller_->open("Again", "again");
    settledView();
  }
  controller_->window()->get_default_size(width, height);
  const InitialWindowSize initial =
      InitialWindowSize::of(MonitorWorkarea::forNewWindow(), BodyTextWindowSize::initial);
  EXPECT_EQ(width, initial.width);
  EXPECT_EQ(height, initial.height);
}

TEST(BodyTextWindowSize, TakesAShareOfTheWorkareaAndNeverLessThanTheLeastSize) {
  struct Case {
    std::optional<MonitorWorkarea> workarea;
    InitialWindowSize expected;
  };
  const Case cases[] = {
      {MonitorWorkarea{1440, 875}, {605, 613}},
      {MonitorWorkarea{1280, 680}, {560, 480}},
      {std::nullopt, {560, 560}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InitialWindowSize::of(c.workarea, BodyTextWindowSize::initial), c.expected);
  }
}

// The title and the text are shown as they are, never read as markup; the window title stays
// one line of a bounded length. Text that is not valid UTF-8 is shown with its bad bytes
// replaced instead of being refused by the toolkit.
TEST_F(BodyTextWindowTest, HostileTitlesAndTextsAreShownPlain) {
  std::string title;
  while (title.size() < 300'000) title += "<b>a&amp;</b>e\u0301\a\n\t\u202E";
  const std::string markup = "<span foreground=\"red\">x</span> &lt; <b>";
  controller_->open(title, markup);
  BodyTextView& view = settledView();
  const std::string windowTitle = controller_->window()->get_title();
  EXPECT_LE(windowTitle.size(), BodyTextWindowController::maximumTitleBytes + 64);
  EXPECT_NE(windowTitle.find("<b>a&amp;</b>"), std::string::npos);
  for (const char control : {'\a', '\n', '\t'}) {
    EXPECT_EQ(windowTitle.find(control), std::string::npos) << int(control);
  }
  EXPECT_EQ(view.textView()->bufferText(), markup);
  EXPECT_EQ(view.title(), title);

  controller_->open("Bad bytes", std::string("ok\xff\0end", 7));
  BodyTextView& bad = settledView();
  const std::string shown = bad.textView()->bufferText();
  EXPECT_TRUE(g_utf8_validate(shown.data(), static_cast<gssize>(shown.size()), nullptr));
  EXPECT_TRUE(shown.starts_with("ok")) << shown;
  EXPECT_TRUE(shown.ends_with("end")) << shown;
  click(bad.copyButton());
  EXPECT_EQ(clipboardText(bad), shown);
}

// A line longer than the view lays out quickly is shown broken: at a space near its end, else
// between two user-perceived characters; the body text's own line breaks stay where they are,
// and taking the added breaks out gives back the body text.
TEST(ShownBodyText, BreaksOverlongLinesAtSpacesOrBetweenCharacters) {
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
  std::string families;
  while (families.size() < 200) families += family;
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"short\nlines\n", {"short", "lines", ""}},
      {"aaaa bbbb cccc dddd eeee ffff", {"aaaa bbbb cccc ", "dddd eeee ffff"}},
      {std::string(40, 'x'), {std::string(16, 'x'), std::string(16, 'x'), std::string(8, 'x')}},
  };
  for (const Case& c : cases) {
    const ShownBodyText shown = ShownBodyText::make(std::make_shared<const std::string>(c.text), 16);
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    for (std::string::size_type end; (end = shown.text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(shown.text.substr(start, end - start));
    }
    lines.push_back(shown.text.substr(start));
    EXPECT_EQ(lines, c.lines) << c.text;
    EXPECT_EQ(shown.withoutAddedBreaks(shown.text, 0), c.text);
    EXPECT_EQ(shown.characterCount, CharacterCount::of(c.text));
  }

  // A run of joined emoji breaks only between whole families.
  const ShownBodyText shown = ShownBodyText::make(std::make_shared<const std::string>(families), 64);
  ASSERT_FALSE(shown.addedBreaks.empty());
  std::string rest = shown.text;
  for (std::string::size_type newline; (newline = rest.find('\n')) != std::string::npos;) {
    EXPECT_EQ(newline % family.size(), 0u);
    rest = rest.substr(newline + 1);
  }
  EXPECT_EQ(shown.withoutAddedBreaks(shown.text, 0), families);
}

// A text of 5 MB on one line goes into its view whole, broken into lines the view can lay out,
// counted on a worker; the copy button and a copied selection give the body text's own
// characters without the added breaks.
TEST_F(BodyTextWindowTest, ALongTextIsShownWholeAndCopiedWithoutAddedBreaks) {
  std::mt19937 random(7);
  const test::FixtureText::Topics topics = test::FixtureText::topics(random);
  std::string body;
  while (body.size() < 5'000'000) body += test::FixtureText::bodyText(random, topics, 50'000, 60'000);
  for (char& c : body) {
    if (c == '\n') c = ' ';
  }
  controller_->open("Long", body);
  BodyTextView& view = settledView();
  EXPECT_EQ(view.characterCount(), CharacterCount::of(body));
  const std::string buffered = view.textView()->bufferText();
  EXPECT_GT(buffered.size(), body.size());
  EXPECT_LE(buffered.find('\n'), ShownBodyText::maximumLineBytes);
  click(view.copyButton());
  EXPECT_EQ(clipboardText(view), body);

  // A selection across the first added break, copied with the view's own copy command.
  Gtk::TextView& textView = view.textView()->textView();
  Glib::RefPtr<Gtk::TextBuffer> buffer = textView.get_buffer();
  const int firstBreak = buffer->begin().get_offset() +
                         static_cast<int>(g_utf8_strlen(buffered.data(), static_cast<gssize>(buffered.find('\n'))));
  buffer->select_range(buffer->get_iter_at_offset(firstBreak - 3), buffer->get_iter_at_offset(firstBreak + 4));
  const std::string selected = buffer->get_text(buffer->get_iter_at_offset(firstBreak - 3),
                                                buffer->get_iter_at_offset(firstBreak + 4), false);
  ASSERT_NE(selected.find('\n'), std::string::npos);
  g_signal_emit_by_name(textView.gobj(), "copy-clipboard");
  const std::string copied = clipboardText(view);
  EXPECT_EQ(copied.find('\n'), std::string::npos) << copied;
  EXPECT_NE(body.find(copied), std::string::npos) << copied;
  EXPECT_EQ(g_utf8_strlen(copied.data(), static_cast<gssize>(copied.size())), 6);
}

}  // namespace
}  // namespace kvn
