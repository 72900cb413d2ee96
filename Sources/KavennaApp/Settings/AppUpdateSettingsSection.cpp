#include "KavennaApp/Settings/AppUpdateSettingsSection.hpp"

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Updates/DirectDistributionManager.hpp"
#include "KavennaApp/Widgets/PointingHandCursor.hpp"

namespace kvn {

using KVNLocalization::text;

namespace {

// Shown in place of an outcome in a build that has no product site to ask.
constexpr const char* notConfiguredText = "このビルドでは更新の確認が設定されていません。";

}  // namespace

AppUpdateSettingsSection::AppUpdateSettingsSection(DirectDistributionManager& access)
    : SettingsFormSection(text("アプリの更新")),
      access_(access),
      buttonRow_(Gtk::Orientation::HORIZONTAL),
      checkButton_(text("更新を確認")),
      linkRow_(Gtk::Orientation::HORIZONTAL) {
  checkButton_.set_halign(Gtk::Align::START);
  pointingHandCursor(checkButton_);
  buttonRow_.append(checkButton_);
  appendRow(buttonRow_);

  link_.set_halign(Gtk::Align::START);
  linkRow_.append(link_);
  appendRow(linkRow_);

  note_ = &appendHelp(
      text("更新は公式サイトからダウンロードして入れ替えます。自動インストールは行いません。"));

  status_.set_xalign(0);
  status_.set_wrap(true);
  status_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  status_.set_selectable(true);
  appendRow(status_);

  // The check is not tied to the section: it completes when the window closes, and its outcome
  // shows the next time the section does.
  keep(checkButton_.signal_clicked().connect([this] {
    access_.checkForUpdates(true).start([](Outcome<void>) {});
  }));
  keep(access_.signalChanged().connect([this] { showState(); }));
  showState();
}

AppUpdateSettingsSection::~AppUpdateSettingsSection() { disconnectHandlers(); }

void AppUpdateSettingsSection::showState() {
  const bool configured = access_.checksAreConfigured();
  checkButton_.set_sensitive(configured && !access_.checking());
  const auto& release = access_.availableUpdate();
  if (release) link_.showRelease(*release);
  linkRow_.set_visible(release.has_value());
  const std::string status = configured ? access_.status() : text(notConfiguredText);
  status_.set_text(status);
  status_.set_visible(!status.empty());
}

}  // namespace kvn
