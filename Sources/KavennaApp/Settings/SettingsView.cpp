/*
 * Builds the four tabs of the settings form and ties six controls to the settings store. The
 * constructor runs the tab builders in order, then loads the stored values into the controls and
 * shows the first tab. From then on data moves two ways: a change by the user goes through a
 * signal handler into defaults_, and reloadFromSettings() carries the stored values back when one
 * of the owned sections appears. The way back must not set off the way out, so the pickers silence
 * themselves in showValue() and the two switches check reloading_. The language choice also
 * decides whether a restart row or a help text is shown.
 */
#include "KavennaApp/Settings/SettingsView.hpp"

#include <giomm/application.h>
#include <gtkmm/image.h>
#include <gtkmm/scrolledwindow.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KavennaApp/Settings/CapturePageAppearanceSettingsSection.hpp"
#include "KavennaApp/Settings/CaptureScaleSettingsSection.hpp"
#include "KavennaApp/Settings/LegalInfoSection.hpp"
#include "KavennaApp/Settings/LibraryLocationSection.hpp"
#include "KavennaApp/Settings/NotificationSettingsSection.hpp"
#include "KavennaApp/Settings/SettingsStyle.hpp"
#include "KavennaApp/Settings/VideoDefaultsSection.hpp"
#include "KavennaApp/Settings/ViewportHeightSettingsSection.hpp"
#include "KavennaApp/Settings/WidthSettingsSection.hpp"

namespace kvn {

namespace {

using KVNLocalization::text;

// The space around a tab's form and between its sections.
constexpr int formMargin = 18;
constexpr int sectionSpacing = 22;

}  // namespace

// A section whose controls SettingsView owns and connects itself.
class SettingsView::OwnedSection : public SettingsFormSection {
 public:
  using SettingsFormSection::SettingsFormSection;
  // SettingsView declares its sections after its pickers and switches, and members are destroyed
  // in reverse order, so this runs while the picker or switch placed in the section still exists.
  ~OwnedSection() override { disconnectHandlers(); }
  using SettingsFormSection::onAppear;
};

// The members set here are the ones the builders rely on: defaults_ is kept as a reference and
// handed on to several sections, and the notification manager is shared with the section on the
// data tab.
SettingsView::SettingsView(std::shared_ptr<NotificationManager> notificationManager,
                           UserDefaults& defaults)
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      defaults_(defaults),
      notificationManager_(std::move(notificationManager)),
      updateSlot_(Gtk::Orientation::VERTICAL),
      libraryLocationSlot_(Gtk::Orientation::VERTICAL) {
  // The sheet's rules are found by CSS class, so it is installed before any widget that carries
  // those classes is built. Needs an open display; building a second view does not install it
  // again.
  SettingsStyle::install();
  notebook_.set_vexpand(true);
  notebook_.set_hexpand(true);
  append(notebook_);

  // The order matters twice. Each builder appends one notebook page, and showTab() relies on the
  // pages being in the order of the Tab enum. buildDataTab() must also come last, because it
  // connects handlers to sections the other three create.
  buildGeneralTab();
  buildCaptureTab();
  buildAdvancedTab();
  buildDataTab();
  // Dereferences all six owned controls, so it can run only after every builder has made its own.
  reloadFromSettings();
  showTab(Tab::general);
}

SettingsView::~SettingsView() {
  // The handlers capture this, and destroying a sigc::connection does not disconnect it. Cutting
  // them here, before any member is destroyed, keeps a late signal from reaching a half-destroyed
  // view.
  for (auto& connection : connections_) connection.disconnect();
}

// The enum value is used as the page index: general is 0, capture 1, advanced 2 and data 3. A new
// tab has to take the same place in the enum and in the constructor's builder calls.
void SettingsView::showTab(Tab tab) { notebook_.set_current_page(static_cast<int>(tab)); }

// Appends a page at the end of the notebook and returns the box inside its scrolled window, to
// which the caller adds sections. The widgets are managed, so their parents own them and the
// returned reference is good as long as the page stays in the notebook.
Gtk::Box& SettingsView::addTab(const std::string& title, const char* iconName) {
  auto& label = *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  auto& icon = *Gtk::make_managed<Gtk::Image>();
  icon.set_from_icon_name(iconName);
  label.append(icon);
  label.append(*Gtk::make_managed<Gtk::Label>(title));

  auto& form = *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, sectionSpacing);
  form.set_margin(formMargin);
  // Keeps a form shorter than the window at the top instead of stretching it over the full height.
  form.set_valign(Gtk::Align::START);

  auto& page = *Gtk::make_managed<Gtk::ScrolledWindow>();
  // Only the height scrolls. Without horizontal scrolling the page asks for at least the width its
  // form needs.
  page.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  // Scroll bars stay visible, so a long tab shows that it continues.
  page.set_overlay_scrolling(false);
  page.add_css_class(SettingsStyle::pageClass);
  page.set_child(form);
  notebook_.append_page(page, label);
  return form;
}

void SettingsView::buildGeneralTab() {
  auto& form = addTab(text("一般"), "preferences-system-symbolic");
  // A visible box takes part in the form's spacing even when empty, so showing it now would leave
  // a gap of 22 pixels above the language section.
  updateSlot_.set_visible(false);
  form.append(updateSlot_);

  // The option values are the raw strings of KVNAppLanguage, the same form that is written to the
  // store and compared in languageChangeRequiresRestart().
  languagePicker_ = std::make_unique<SettingsPicker<std::string>>(
      std::vector<SettingsPicker<std::string>::Option>{
          {text("システム設定に合わせる"), std::string(KVNAppLanguage::system.rawValue())},
          {text("日本語"), std::string(KVNAppLanguage::ja.rawValue())},
          // The name of a language is written in that language, whatever the display language.
          {"English", std::string(KVNAppLanguage::en.rawValue())},
      });
  languageSection_ = std::make_unique<OwnedSection>(text("言語"));
  languageSection_->appendLabeledRow(text("アプリの言語"), *languagePicker_);

  auto& restartRow = *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  auto& restartIcon = *Gtk::make_managed<Gtk::Image>();
  restartIcon.set_from_icon_name("view-refresh-symbolic");
  restartIcon.add_css_class(AppTheme::secondaryTextClass);
  restartIcon.set_valign(Gtk::Align::CENTER);
  auto& restartLabel =
      SettingsFormSection::makeHelpLabel(text("言語はアプリを再起動すると切り替わります。"));
  // With -1 GTK works out the width from the text again, so the label fits on one row between the
  // icon and the button.
  restartLabel.set_width_chars(-1);
  restartLabel.set_valign(Gtk::Align::CENTER);
  quitButton_ = Gtk::make_managed<Gtk::Button>(text("アプリを終了"));
  quitButton_->set_valign(Gtk::Align::CENTER);
  restartRow.append(restartIcon);
  restartRow.append(restartLabel);
  restartRow.append(*quitButton_);
  languageSection_->appendRow(restartRow);
  // These plain pointers own nothing; the widgets belong to the language section, and
  // showLanguageState() switches between the two.
  languageRestartRow_ = &restartRow;
  languageHelp_ = &languageSection_->appendHelp(
      text("「システム設定に合わせる」では、デスクトップの言語設定（LANGUAGE / "
           "LANG）を使用します。"));

  // Reached only by a choice, never by a reload, because showValue() keeps the picker quiet.
  connections_.push_back(languagePicker_->signalChosen().connect([this](const std::string& raw) {
    defaults_.setString(KVNAppLanguage::preferenceKey, raw);
    showLanguageState();
  }));
  connections_.push_back(quitButton_->signal_clicked().connect([] {
    // get_default() gives null when no application is registered as the default, and the click
    // then does nothing.
    if (auto application = Gio::Application::get_default()) application->quit();
  }));
  form.append(*languageSection_);
}

void SettingsView::buildCaptureTab() {
  auto& form = addTab(text("キャプチャ"), "camera-photo-symbolic");

  widthModePicker_ = std::make_unique<SettingsPicker<std::string>>(
      std::vector<SettingsPicker<std::string>::Option>{
          {text("PC・タブレット・スマホ"), std::string(AppSettings::CaptureWidthMode::all.rawValue())},
          {text("PC・スマホ（既定）"), std::string(AppSettings::CaptureWidthMode::pcSp.rawValue())},
          {text("PC のみ"), std::string(AppSettings::CaptureWidthMode::pc.rawValue())},
      });
  widthModeSection_ = std::make_unique<OwnedSection>(text("レスポンシブ 3 幅キャプチャ"));
  widthModeSection_->appendLabeledRow(text("撮影する幅"), *widthModePicker_);
  widthModeSection_->appendHelp(text(
      "撮る幅の組み合わせです。PC "
      "は常に正本として撮影し、選んだ追従幅を同じ世代のバリアントに保存します。「PC・スマホ」はタブ"
      "レットを省いて容量を約 1/4 "
      "減らせます（取り込み中に「表示する幅」でその回だけ切り替えられます）。一覧サムネは PC "
      "のみのままで、幅違いは詳細画面で見られます。追従幅の撮影が失敗しても、PC "
      "が成功していれば世代は成功扱いです。"));
  connections_.push_back(
      widthModePicker_->signalChosen().connect([this](const std::string& raw) {
        // A raw string that names no mode falls back to capturing all widths, so the setter is
        // always given a valid mode.
        AppSettings::setCaptureWidthMode(
            AppSettings::CaptureWidthMode::fromRawValue(raw).value_or(
                AppSettings::CaptureWidthMode::all),
            defaults_);
      }));
  form.append(*widthModeSection_);

  pageAppearanceSection_ = std::make_unique<CapturePageAppearanceSettingsSection>(defaults_);
  form.append(*pageAppearanceSection_);
  captureScaleSection_ = std::make_unique<CaptureScaleSettingsSection>(defaults_);
  form.append(*captureScaleSection_);
}

void SettingsView::buildAdvancedTab() {
  auto& form = addTab(text("詳細"), "preferences-other-symbolic");

  widthSection_ = std::make_unique<WidthSettingsSection>(defaults_);
  form.append(*widthSection_);
  viewportHeightSection_ = std::make_unique<ViewportHeightSettingsSection>(defaults_);
  form.append(*viewportHeightSection_);

  // The plain pixel counts read the same in every language.
  pageHeightPicker_ = std::make_unique<SettingsPicker<std::int64_t>>(
      std::vector<SettingsPicker<std::int64_t>::Option>{
          {"5,000px", 5000},
          {"10,000px", 10000},
          {"20,000px", 20000},
          {text("25,000px（既定）"), 25000},
          {"30,000px", 30000},
          {"40,000px", 40000},
          {text("自動上限（メモリ保護あり）"), automaticPageHeight},
      });
  pageHeightSection_ = std::make_unique<OwnedSection>(text("キャプチャの高さ上限"));
  pageHeightSection_->appendLabeledRow(text("フルページの最大高さ"), *pageHeightPicker_);
  pageHeightSection_->appendHelp(text(
      "縦に長いページをどこまで撮るかの上限です。超えた分は切り取られ、アイテムに「切り詰め」と表示"
      "されます。どの設定でも撮影幅とメモリ量から安全な上限を適用します。"));
  // The number is stored as picked, so the automatic choice is written as 0 and not as a missing
  // value.
  connections_.push_back(pageHeightPicker_->signalChosen().connect([this](std::int64_t points) {
    defaults_.setInteger(AppSettings::maxCaptureHeightKey, points);
  }));
  form.append(*pageHeightSection_);

  parallelSwitch_ = std::make_unique<Gtk::Switch>();
  captureSpeedSection_ = std::make_unique<OwnedSection>(text("撮影速度"));
  captureSpeedSection_->appendLabeledRow(text("幅の同時撮影"), *parallelSwitch_);
  captureSpeedSection_->appendHelp(text(
      "3つの幅を同時に撮影して時間を短縮します。メモリに余裕がないときは自動で同時数を減らします。"
      "撮影がうまくいかない場合はオフにしてください。"));
  connections_.push_back(parallelSwitch_->property_active().signal_changed().connect([this] {
    // The active property changes for set_active() as well as for a click. Without this check,
    // loading a stored "on" into a switch that is still off would write the value straight back to
    // the store.
    if (reloading_) return;
    defaults_.setBoolean(AppSettings::parallelWidthCaptureKey, parallelSwitch_->get_active());
  }));
  form.append(*captureSpeedSection_);

  seamSwitch_ = std::make_unique<Gtk::Switch>();
  seamCorrectionSection_ = std::make_unique<OwnedSection>(text("キャプチャ補正"));
  seamCorrectionSection_->appendLabeledRow(text("固定表示の重複を軽減"), *seamSwitch_);
  seamCorrectionSection_->appendHelp(text(
      "追従するヘッダーやバナーが撮影の継ぎ目に繰り返し写るのを軽減します。上下端は重ね撮りで補正"
      "し、画面中央や左右の追従要素は補助的に隠します。必要な要素が消える場合はオフにしてください。"
      "オフにするとこれらの補正は行いません。"));
  connections_.push_back(seamSwitch_->property_active().signal_changed().connect([this] {
    // Same guard as for the parallel switch: only changes made outside a reload are saved.
    if (reloading_) return;
    defaults_.setBoolean(AppSettings::seamCorrectionKey, seamSwitch_->get_active());
  }));
  form.append(*seamCorrectionSection_);

  // The value is the number of generations to keep, with 0 standing for no limit.
  generationsPicker_ = std::make_unique<SettingsPicker<std::int64_t>>(
      std::vector<SettingsPicker<std::int64_t>::Option>{
          {text("無制限（削除しない・既定）"), 0},
          {text("最新 10 世代"), 10},
          {text("最新 30 世代"), 30},
          {text("最新 50 世代"), 50},
          {text("最新 100 世代"), 100},
      });
  generationsSection_ = std::make_unique<OwnedSection>(text("世代の自動削除（ディスク節約）"));
  generationsSection_->appendLabeledRow(text("保持する世代数"), *generationsPicker_);
  generationsSection_->appendHelp(text(
      "上限を超えた古い撮影から自動で削除されます（ロックした世代と最新の 1 "
      "件は削除されません）。削除は元に戻せません。既存の超過分は次回の取り込みで整理されます。"));
  connections_.push_back(generationsPicker_->signalChosen().connect([this](std::int64_t count) {
    defaults_.setInteger(AppSettings::maxGenerationsPerItemKey, count);
  }));
  form.append(*generationsSection_);

  videoDefaultsSection_ = std::make_unique<VideoDefaultsSection>(defaults_);
  form.append(*videoDefaultsSection_);
}

void SettingsView::buildDataTab() {
  auto& form = addTab(text("データと情報"), "drive-harddisk-symbolic");
  form.append(libraryLocationSlot_);
  libraryLocationSection_ = std::make_unique<LibraryLocationSection>(defaults_);
  // Filled at once, so unlike the update slot this box never needs hiding.
  libraryLocationSlot_.append(*libraryLocationSection_);
  notificationSection_ = std::make_unique<NotificationSettingsSection>(notificationManager_);
  form.append(*notificationSection_);
  legalSection_ = std::make_unique<LegalInfoSection>();
  form.append(*legalSection_);

  // The controls owned here show the stored values whenever their tab comes on screen.
  for (auto* section : {languageSection_.get(), widthModeSection_.get(), pageHeightSection_.get(),
                        captureSpeedSection_.get(), seamCorrectionSection_.get(),
                        generationsSection_.get()}) {
    // Each section reloads all six controls, not just its own; repeating that is harmless because
    // a reload writes nothing to the store.
    section->onAppear([this] { reloadFromSettings(); });
  }
}

// The picker is asked first, and the stored language stands in when it shows no choice. In a
// process running in Japanese, picking English gives true, and picking Japanese again gives false.
bool SettingsView::languageChangeRequiresRestart() const {
  const auto picked = languagePicker_->selectedValue().value_or(
      std::string(KVNAppLanguage::stored(defaults_).rawValue()));
  return picked != KVNLocalization::activeLanguage().rawValue();
}

// Exactly one of the restart row and the help text is visible after this call.
void SettingsView::showLanguageState() {
  const bool restart = languageChangeRequiresRestart();
  languageRestartRow_->set_visible(restart);
  languageHelp_->set_visible(!restart);
}

void SettingsView::reloadFromSettings() {
  // Covers the two switches below, whose handlers would otherwise take set_active() for a change
  // by the user.
  reloading_ = true;
  languagePicker_->showValue(std::string(KVNAppLanguage::stored(defaults_).rawValue()));
  widthModePicker_->showValue(std::string(AppSettings::captureWidthMode(defaults_).rawValue()));
  pageHeightPicker_->showValue(AppSettings::maxCaptureHeightPoints(defaults_));
  parallelSwitch_->set_active(AppSettings::parallelWidthCaptureEnabled(defaults_));
  seamSwitch_->set_active(AppSettings::seamCorrectionEnabled(defaults_));
  // Read directly from the store, with the default used when no integer is there. A stored 20
  // matches none of the options, so the picker shows no choice and the 20 stays stored until the
  // user picks another.
  generationsPicker_->showValue(defaults_.integer(AppSettings::maxGenerationsPerItemKey)
                                    .value_or(AppSettings::defaultMaxGenerationsPerItem));
  reloading_ = false;
  // Must follow the language picker's update above, since it judges by what the picker shows.
  showLanguageState();
}

}  // namespace kvn
