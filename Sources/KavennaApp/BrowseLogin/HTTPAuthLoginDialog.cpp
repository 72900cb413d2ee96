#include "KavennaApp/BrowseLogin/HTTPAuthLoginDialog.hpp"

#include <utility>

#include <gtk/gtk.h>
#include <gtkmm/image.h>
#include <gtkmm/shortcutcontroller.h>
#include <pangomm/attrlist.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/Tasks/Task.hpp"
#include "KavennaApp/Widgets/ActiveWindow.hpp"

namespace kvn {

namespace {

// A label that shows `text` as it is: never read as markup, wrapped, left-aligned.
Gtk::Label* plainLabel(const std::string& text) {
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->set_use_markup(false);
  label->set_text(text);
  label->set_wrap(true);
  label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  label->set_max_width_chars(44);
  label->set_xalign(0.0F);
  label->set_halign(Gtk::Align::FILL);
  return label;
}

void emphasise(Gtk::Label& label, double scale) {
  Pango::AttrList attributes;
  auto weight = Pango::Attribute::create_attr_weight(Pango::Weight::BOLD);
  attributes.insert(weight);
  if (scale != 1.0) {
    auto size = Pango::Attribute::create_attr_scale(scale);
    attributes.insert(size);
  }
  label.set_attributes(attributes);
}

void activateLogin(GtkWidget*, gpointer dialog) {
  static_cast<HTTPAuthLoginDialog*>(dialog)->answer(true);
}

}  // namespace

std::string HTTPAuthLoginDialog::displayedRealm(std::string_view realm) {
  gchar* valid = g_utf8_make_valid(realm.data(), static_cast<gssize>(realm.size()));
  std::string result;
  std::size_t characters = 0;
  bool cut = false;
  for (const gchar* p = valid; *p != '\0'; p = g_utf8_next_char(p)) {
    if (characters == realmLimit) {
      cut = true;
      break;
    }
    const gunichar c = g_utf8_get_char(p);
    // Direction overrides and other invisible format characters could make the text read
    // differently from what it is; they are left out.
    if (g_unichar_type(c) == G_UNICODE_FORMAT) continue;
    if (g_unichar_iscntrl(c) || c == 0x2028 || c == 0x2029) {
      result += ' ';
    } else {
      result.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
    }
    ++characters;
  }
  g_free(valid);
  if (cut) result += "…";
  return result;
}

HTTPAuthLoginDialog::HTTPAuthLoginDialog(Gtk::Window* parent,
                                         const HTTPAuthPromptCoordinator::PromptRequest& request,
                                         Completion completion)
    : completion_(std::move(completion)) {
  window_.set_title(KVNLocalization::text("ログインが必要です"));
  window_.set_modal(true);
  window_.set_resizable(false);
  window_.set_hide_on_close(true);
  if (parent) window_.set_transient_for(*parent);
  build(request);
  window_.signal_close_request().connect(
      [this] {
        answer(false);
        return false;
      },
      false);
  window_.present();
  userField_->grab_focus();
}

HTTPAuthLoginDialog::~HTTPAuthLoginDialog() = default;

void HTTPAuthLoginDialog::build(const HTTPAuthPromptCoordinator::PromptRequest& request) {
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
  content->set_margin(20);

  auto* heading = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
  auto* icon = Gtk::make_managed<Gtk::Image>();
  icon->set_from_icon_name("dialog-password");
  icon->set_pixel_size(48);
  icon->set_valign(Gtk::Align::START);
  heading->append(*icon);
  auto* headingTexts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
  auto* title = plainLabel(KVNLocalization::text("ログインが必要です"));
  emphasise(*title, 1.0);
  headingTexts->append(*title);
  // The host is what the user must check before typing a password: large, on its own line.
  hostLabel_ = plainLabel(request.host);
  emphasise(*hostLabel_, 1.4);
  hostLabel_->set_selectable(false);
  headingTexts->append(*hostLabel_);
  headingTexts->set_hexpand(true);
  heading->append(*headingTexts);
  content->append(*heading);

  retryLabel_ = plainLabel(KVNLocalization::text("ユーザー名またはパスワードが正しくありません。"));
  retryLabel_->add_css_class("error");
  emphasise(*retryLabel_, 1.0);
  retryLabel_->set_visible(request.isRetry);
  content->append(*retryLabel_);

  content->append(*plainLabel(KVNLocalization::text(
      "「%@」がユーザー名とパスワードを求めています。入力した内容はアプリを終了するまで再利用し、保存はしません。",
      {request.host})));

  warningBox_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  auto* warningIcon = Gtk::make_managed<Gtk::Image>();
  warningIcon->set_from_icon_name("dialog-warning-symbolic");
  // The icon sits in a column of its own, which reports no text baseline. Beside the label the
  // bare icon would: the toolkit then lines the two baselines up when measuring the row for a
  // width, one pixel taller than the row measured on its own, and reports overlapping widgets.
  auto* warningIconColumn = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
  warningIconColumn->set_valign(Gtk::Align::START);
  warningIconColumn->append(*warningIcon);
  warningBox_->append(*warningIconColumn);
  auto* warning = plainLabel(KVNLocalization::text(
      "この接続は暗号化されていません（http）。パスワードはそのまま送られ、途中で読み取られるおそれがあります。"));
  warning->add_css_class("warning");
  warning->set_hexpand(true);
  warningBox_->append(*warning);
  warningBox_->set_visible(request.isPlainHTTP);
  content->append(*warningBox_);

  // The realm is the server's own text: shown as plain text, cut short and quoted after a
  // caption, so that it cannot pass for the application's words.
  realmSection_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
  auto* realmCaption = plainLabel(KVNLocalization::text("サーバーからのメッセージ（領域）:"));
  realmCaption->add_css_class("dim-label");
  realmSection_->append(*realmCaption);
  const std::string realm = request.realm ? displayedRealm(*request.realm) : std::string();
  realmLabel_ = plainLabel(KVNLocalization::text("「%@」", {realm}));
  realmSection_->append(*realmLabel_);
  realmSection_->set_visible(!realm.empty());
  content->append(*realmSection_);

  auto* fields = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
  fields->set_halign(Gtk::Align::CENTER);
  fields->set_margin_top(4);
  userField_ = Gtk::make_managed<Gtk::Entry>();
  userField_->set_placeholder_text(KVNLocalization::text("ユーザー名"));
  userField_->set_size_request(fieldWidth, -1);
  // A user name is typed letter by letter, never composed: the field uses GTK's simple input
  // context instead of the desktop's input method, so a Japanese input method that is switched
  // on cannot turn the typed letters into kana. The purpose stays free-form (a password-like
  // purpose would make assistive tools treat the name as secret), and the hints keep spelling
  // correction, emoji and on-screen capitalisation away from it.
  userField_->property_im_module() = "gtk-im-context-simple";
  userField_->set_input_purpose(Gtk::InputPurpose::FREE_FORM);
  userField_->set_input_hints(Gtk::InputHints::NO_SPELLCHECK | Gtk::InputHints::NO_EMOJI |
                              Gtk::InputHints::LOWERCASE);
  fields->append(*userField_);
  // The password entry hides what is typed and tells input methods that it takes a password,
  // which makes them pass keys through uncomposed.
  passwordField_ = Gtk::make_managed<Gtk::PasswordEntry>();
  passwordField_->set_show_peek_icon(true);
  passwordField_->set_size_request(fieldWidth, -1);
  g_object_set(passwordField_->gobj(), "placeholder-text",
               KVNLocalization::text("パスワード").c_str(), nullptr);
  fields->append(*passwordField_);
  content->append(*fields);

  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  buttons->set_halign(Gtk::Align::END);
  buttons->set_margin_top(6);
  cancelButton_ = Gtk::make_managed<Gtk::Button>(KVNLocalization::text("キャンセル"));
  loginButton_ = Gtk::make_managed<Gtk::Button>(KVNLocalization::text("ログイン"));
  loginButton_->add_css_class("suggested-action");
  buttons->append(*cancelButton_);
  buttons->append(*loginButton_);
  content->append(*buttons);

  cancelButton_->signal_clicked().connect([this] { answer(false); });
  loginButton_->signal_clicked().connect([this] { answer(true); });
  // Enter in either field logs in.
  g_signal_connect(userField_->gobj(), "activate", G_CALLBACK(activateLogin), this);
  g_signal_connect(passwordField_->gobj(), "activate", G_CALLBACK(activateLogin), this);
  window_.set_default_widget(*loginButton_);

  // Escape cancels, wherever the focus is.
  auto shortcuts = Gtk::ShortcutController::create();
  shortcuts->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  auto escape = Gtk::Shortcut::create(
      Gtk::KeyvalTrigger::create(GDK_KEY_Escape, Gdk::ModifierType{}),
      Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
        answer(false);
        return true;
      }));
  shortcuts->add_shortcut(escape);
  window_.add_controller(shortcuts);

  window_.set_child(*content);
}

void HTTPAuthLoginDialog::answer(bool login) {
  if (!completion_) return;
  HTTPAuthPromptCoordinator::PromptResult result;
  if (login) {
    result = HTTPAuthPromptCoordinator::Login{.user = userField_->get_text(),
                                              .password = passwordField_->get_text()};
  }
  window_.hide();
  // Taken out first: the completion may release this dialog.
  Completion completion = std::move(completion_);
  completion_ = nullptr;
  completion(std::move(result));
}

HTTPAuthPromptCoordinator::PromptHandler HTTPAuthLoginDialog::promptHandler() {
  return [](const HTTPAuthPromptCoordinator::PromptRequest& request,
            HTTPAuthPromptCoordinator::PromptAnswer answer) {
    Gtk::Window* parent = activeApplicationWindow();
    auto holder = std::make_shared<std::unique_ptr<HTTPAuthLoginDialog>>();
    *holder = std::make_unique<HTTPAuthLoginDialog>(
        parent, request,
        [holder, answer = std::move(answer)](HTTPAuthPromptCoordinator::PromptResult result) {
          // The dialog goes on a later turn: this runs inside one of its own signals.
          std::shared_ptr<HTTPAuthLoginDialog> dialog(std::move(*holder));
          postToMainContext([dialog] {});
          answer(std::move(result));
        });
  };
}

}  // namespace kvn
