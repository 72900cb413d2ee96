#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/passwordentry.h>
#include <gtkmm/window.h>

#include "KavennaApp/BrowseLogin/HTTPAuthPromptCoordinator.hpp"

namespace kvn {

// The login dialog of an HTTP Basic or Digest challenge: "ログインが必要です", the host that asks
// in large type, the explanation that the entries are reused until the application quits and
// never saved, on a retry the line that the user name or password was wrong, on plain http a
// warning that the password travels unencrypted, the realm as the server's own words (plain
// text of at most `realmLimit` characters, in quotes after a caption), a user-name
// field and a password field, and the buttons "キャンセル" and "ログイン". Enter in either field
// logs in, Escape and closing the window cancel.
//
// Modal over its parent and asynchronous: the answer goes to the completion once, after the
// dialog was hidden. Main thread only.
class HTTPAuthLoginDialog {
 public:
  using Completion = std::function<void(HTTPAuthPromptCoordinator::PromptResult)>;

  // The longest realm shown, in characters; a longer one is cut and ends in "…".
  static constexpr std::size_t realmLimit = 100;
  static constexpr int fieldWidth = 260;

  // Shows the dialog over `parent` (when given) with the user-name field focused.
  HTTPAuthLoginDialog(Gtk::Window* parent, const HTTPAuthPromptCoordinator::PromptRequest& request,
                      Completion completion);
  ~HTTPAuthLoginDialog();
  HTTPAuthLoginDialog(const HTTPAuthLoginDialog&) = delete;
  HTTPAuthLoginDialog& operator=(const HTTPAuthLoginDialog&) = delete;

  // The realm as the dialog shows it: every control character (line breaks included) made a
  // space, invisible format characters (direction overrides among them) left out, invalid
  // UTF-8 replaced, cut to `realmLimit` characters with "…" when longer.
  static std::string displayedRealm(std::string_view realm);

  // The prompt function of the shared coordinator: a dialog over the application's active
  // window, released once answered.
  static HTTPAuthPromptCoordinator::PromptHandler promptHandler();

  Gtk::Window& window() { return window_; }
  Gtk::Label& hostLabel() { return *hostLabel_; }
  // The realm in quotes; hidden without a realm.
  Gtk::Label& realmLabel() { return *realmLabel_; }
  Gtk::Widget& realmSection() { return *realmSection_; }
  Gtk::Widget& retryNotice() { return *retryLabel_; }
  Gtk::Widget& plainHTTPWarning() { return *warningBox_; }
  Gtk::Entry& userField() { return *userField_; }
  Gtk::PasswordEntry& passwordField() { return *passwordField_; }
  Gtk::Button& loginButton() { return *loginButton_; }
  Gtk::Button& cancelButton() { return *cancelButton_; }

  // Answers as the user would: with "ログイン" (the fields as they stand) or "キャンセル".
  void answer(bool login);

 private:
  void build(const HTTPAuthPromptCoordinator::PromptRequest& request);

  Gtk::Window window_;
  // Owned by the window's widget tree.
  Gtk::Label* hostLabel_ = nullptr;
  Gtk::Label* realmLabel_ = nullptr;
  Gtk::Box* realmSection_ = nullptr;
  Gtk::Label* retryLabel_ = nullptr;
  Gtk::Box* warningBox_ = nullptr;
  Gtk::Entry* userField_ = nullptr;
  Gtk::PasswordEntry* passwordField_ = nullptr;
  Gtk::Button* loginButton_ = nullptr;
  Gtk::Button* cancelButton_ = nullptr;
  Completion completion_;
};

}  // namespace kvn
