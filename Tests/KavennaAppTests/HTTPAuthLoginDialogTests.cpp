// The login dialog in real GTK: what it shows of the host, the realm and the connection, and
// how Enter and Escape (real X key events) answer it.

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "KavennaApp/BrowseLogin/HTTPAuthLoginDialog.hpp"
#include "Support/GtkInit.hpp"
#include "Support/MainLoop.hpp"

// GDK's X11 header pulls in Xlib, whose macros clash with GoogleTest and gtkmm; the one
// function needed is declared here.
extern "C" unsigned long gdk_x11_surface_get_xid(GdkSurface* surface);

namespace kvn {
namespace {

using PromptRequest = HTTPAuthPromptCoordinator::PromptRequest;
using PromptResult = HTTPAuthPromptCoordinator::PromptResult;

// Presses `key` as the keyboard would, in `window`, through the X server.
bool pressKey(Gtk::Window& window, const std::string& key) {
  // Until a window is realized it has no surface, so this gives null and the helper returns false.
  // The tests get their window from open(), which waits for it to be mapped.
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
  // The type is looked up by name, which gives 0 when the X11 backend never registered it. On any
  // other display the helper returns before the X11-only call below.
  const GType x11Surface = g_type_from_name("GdkX11Surface");
  if (!surface || x11Surface == 0 || !g_type_is_a(G_OBJECT_TYPE(surface), x11Surface)) return false;
  const auto xid = gdk_x11_surface_get_xid(surface);
  const std::string id = std::to_string(xid);
  const gchar* focus[] = {"xdotool", "windowfocus", id.c_str(), nullptr};
  const gchar* press[] = {"xdotool", "key", "--window", id.c_str(), key.c_str(), nullptr};
  gint status = 0;
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(focus), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                    nullptr, nullptr, nullptr, &status, nullptr)) {
    return false;
  }
  // g_spawn_sync blocks this thread, so the window has not yet handled its focus change. Running
  // the main loop lets it do so before the key is sent.
  test::runFor(std::chrono::milliseconds(100));
  // True means the key was sent, not that the dialog has handled it: the event waits until the
  // caller runs the main loop again.
  return g_spawn_sync(nullptr, const_cast<gchar**>(press), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                      nullptr, nullptr, nullptr, &status, nullptr) &&
         status == 0;
}

class HTTPAuthLoginDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::initGtk(); }
  void TearDown() override {
    // The dialog's callback writes to answers_ and result_ through `this`, so the dialog goes and
    // the queued work runs while those members still exist.
    dialog_.reset();
    test::drainMainContext();
  }

  // Replaces the dialog of an earlier call, so a reference returned before is dangling after the
  // next open().
  HTTPAuthLoginDialog& open(const PromptRequest& request) {
    dialog_ = std::make_unique<HTTPAuthLoginDialog>(nullptr, request, [this](PromptResult result) {
      // A cancel delivers an empty result, which is also what result_ holds before any answer. The
      // count is what tells the two apart.
      ++answers_;
      result_ = std::move(result);
    });
    test::waitUntil([&] { return dialog_->window().get_mapped(); });
    return *dialog_;
  }

  std::unique_ptr<HTTPAuthLoginDialog> dialog_;
  int answers_ = 0;
  PromptResult result_;
};

TEST_F(HTTPAuthLoginDialogTest, ShowsTheHostTheRealmAsCappedPlainTextAndWarnsOnPlainHTTP) {
  // The repeated text is 17 ASCII bytes, so 589 copies make 10013 and the cut to 10000 cannot
  // split a character.
  std::string hugeRealm;
  while (hugeRealm.size() < 10000) hugeRealm += "<b>bold</b>&amp;\n";
  hugeRealm.resize(10000);
  struct Case {
    const char* name;
    PromptRequest request;
    std::string shownRealm;  // empty: no realm section
  };
  // The huge realm's expected text comes from displayedRealm itself, so the loop proves just that
  // the dialog shows that function's result. What the function returns is checked after the loop.
  const Case cases[] = {
      {"huge realm with markup over http",
       {.host = "intra.example", .realm = hugeRealm, .isRetry = false, .isPlainHTTP = true},
       HTTPAuthLoginDialog::displayedRealm(hugeRealm)},
      {"short realm over https, a retry",
       {.host = "secure.example", .realm = "Staging <i>area</i>", .isRetry = true,
        .isPlainHTTP = false},
       "Staging <i>area</i>"},
      {"empty realm", {.host = "h.example", .realm = "", .isRetry = false, .isPlainHTTP = false},
       ""},
      {"no realm", {.host = "h.example", .realm = std::nullopt, .isRetry = false,
                    .isPlainHTTP = true},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HTTPAuthLoginDialog& dialog = open(c.request);
    EXPECT_EQ(dialog.hostLabel().get_text().raw(), c.request.host);
    EXPECT_EQ(dialog.plainHTTPWarning().get_visible(), c.request.isPlainHTTP);
    EXPECT_EQ(dialog.retryNotice().get_visible(), c.request.isRetry);
    EXPECT_EQ(dialog.realmSection().get_visible(), !c.shownRealm.empty());
    if (!c.shownRealm.empty()) {
      EXPECT_FALSE(dialog.realmLabel().get_use_markup());
      // The label shows its text exactly: markup stays visible as characters.
      EXPECT_EQ(std::string(dialog.realmLabel().get_text()), "「" + c.shownRealm + "」");
      // get_label gives the string as it was set and get_text the string after any markup is
      // parsed. Both being equal shows that nothing was parsed.
      EXPECT_EQ(std::string(dialog.realmLabel().get_label()), "「" + c.shownRealm + "」");
    }
    dialog.answer(false);
  }
  const std::string capped = HTTPAuthLoginDialog::displayedRealm(hugeRealm);
  // The length is counted in characters, not bytes: the ellipsis takes three bytes but adds one to
  // realmLimit.
  EXPECT_EQ(g_utf8_strlen(capped.c_str(), -1),
            static_cast<glong>(HTTPAuthLoginDialog::realmLimit + 1));
  EXPECT_TRUE(capped.ends_with("…"));
  EXPECT_TRUE(capped.starts_with("<b>bold</b>&amp; <b>"));
  EXPECT_EQ(capped.find('\n'), std::string::npos);
  struct RealmCase {
    std::string realm;
    std::string shown;
  };
  // The limit counts characters: 99 letters plus two kanji are 101 characters in 105 bytes, and
  // the cut falls after the first kanji. Direction controls vanish, while \r, \n and \t become one
  // space each, hence the two spaces before "f". Each invalid byte turns into its own U+FFFD.
  const RealmCase realms[] = {
      {std::string(100, 'r'), std::string(100, 'r')},
      {std::string(101, 'r'), std::string(100, 'r') + "…"},
      {std::string(99, 'r') + "領域", std::string(99, 'r') + "領…"},
      // A direction override would show "cd" before "ab"; line breaks would fake new lines.
      {"ab\u202Ecd\u2066e\r\nf\tg", "abcde  f g"},
      {"bad \xff\xfe byte", "bad \uFFFD\uFFFD byte"},
  };
  for (const auto& r : realms) {
    EXPECT_EQ(HTTPAuthLoginDialog::displayedRealm(r.realm), r.shown) << r.realm;
  }
}

TEST_F(HTTPAuthLoginDialogTest, TheUserFieldBypassesTheInputMethodAndThePasswordIsHidden) {
  HTTPAuthLoginDialog& dialog = open({.host = "intra.example", .realm = "shop"});
  EXPECT_EQ(dialog.userField().property_im_module().get_value().raw(),
            "gtk-im-context-simple");
  // The keyboard focus sits on a text widget inside the field, not on the field itself, so the
  // check is for an ancestor rather than for equality.
  GtkWidget* focus = gtk_window_get_focus(dialog.window().gobj());
  ASSERT_NE(focus, nullptr);
  EXPECT_TRUE(gtk_widget_is_ancestor(focus, GTK_WIDGET(dialog.userField().gobj())));
  // Starts as TRUE so that the check below fails if the property is not read.
  gboolean visible = TRUE;
  // The password entry's own text widget never shows what is typed.
  GtkWidget* text = gtk_widget_get_first_child(GTK_WIDGET(dialog.passwordField().gobj()));
  ASSERT_TRUE(GTK_IS_TEXT(text));
  g_object_get(text, "visibility", &visible, nullptr);
  EXPECT_FALSE(visible);
}

TEST_F(HTTPAuthLoginDialogTest, EnterLogsInWithTheTypedValuesAndEscapeCancels) {
  struct Case {
    const char* name;
    const char* key;
    bool focusPassword;
    bool login;
  };
  const Case cases[] = {
      {"Enter in the password field", "Return", true, true},
      {"Enter in the user field", "Return", false, true},
      {"Escape", "Escape", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture lives for the whole test, not for one row, so the previous row's answer has to
    // be cleared by hand.
    answers_ = 0;
    result_.reset();
    HTTPAuthLoginDialog& dialog = open({.host = "intra.example", .realm = "shop"});
    dialog.userField().set_text("kvn");
    dialog.passwordField().set_text("se cret");
    // Without this the focus stays in the user field, where the dialog puts it on opening.
    if (c.focusPassword) dialog.passwordField().grab_focus();
    ASSERT_TRUE(pressKey(dialog.window(), c.key));
    ASSERT_TRUE(test::waitUntil([&] { return answers_ > 0; }));
    // Leaves time for a second answer to the same key press to arrive, which the count below would
    // then show.
    test::runFor(std::chrono::milliseconds(50));
    EXPECT_EQ(answers_, 1);
    EXPECT_FALSE(dialog.window().get_visible());
    ASSERT_EQ(result_.has_value(), c.login);
    if (c.login) {
      EXPECT_EQ(result_->user, "kvn");
      EXPECT_EQ(result_->password, "se cret");
    }
  }
}

TEST_F(HTTPAuthLoginDialogTest, ClosingTheWindowCancelsOnce) {
  HTTPAuthLoginDialog& dialog = open({.host = "intra.example"});
  dialog.window().close();
  test::drainMainContext();
  // The dialog object outlives its closed window, so this late login is a valid call. It must
  // change nothing: the count stays 1 and the result stays empty.
  dialog.answer(true);
  EXPECT_EQ(answers_, 1);
  EXPECT_FALSE(result_.has_value());
}

}  // namespace
}  // namespace kvn
