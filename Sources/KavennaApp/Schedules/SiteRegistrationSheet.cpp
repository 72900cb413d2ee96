/*
 * Builds the bulk registration window and drives it from a few state fields: the mode, the two
 * busy flags, the notice, the result and the candidate list. A sitemap search or a parsed paste
 * fills the list, the selected URLs go to the view model, and the answer comes back as a result or
 * a notice. Each operation changes the state first and then calls refresh(), which derives labels,
 * visibility and sensitivity from it. Callbacks that may arrive late hold the shared `alive_` flag
 * and check it before touching the sheet.
 */
#include "KavennaApp/Schedules/SiteRegistrationSheet.hpp"

#include <utility>
#include <variant>

#include "KVNCore/Text/UnicodeWhitespace.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Schedules/PastedURLList.hpp"
#include "KavennaApp/Schedules/SchedulesStyle.hpp"
#include "KavennaApp/Widgets/WrappingLabel.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KavennaApp/Widgets/SymbolAndTitle.hpp"

namespace kvn {

namespace {

using KVNLocalization::text;

constexpr int margin = 16;
constexpr int spacing = 10;

Gtk::Label& styledHelp(Gtk::Label& label) {
  label.add_css_class(SchedulesStyle::captionClass);
  label.add_css_class(AppTheme::secondaryTextClass);
  return wrapWithinWidth(label);
}

// An empty box that takes the spare width of its row and so pushes the widgets appended after it
// to the far end. The row it is appended to owns it.
Gtk::Box& flexibleSpace() {
  auto* space = Gtk::make_managed<Gtk::Box>();
  space->set_hexpand(true);
  return *space;
}

}  // namespace

SiteRegistrationSheet::SiteRegistrationSheet(Gtk::Window* parent, LibraryViewModel& viewModel,
                                             std::function<void()> onDismiss,
                                             GuardedConnectionPolicy connectionPolicy)
    : ModalSheet(parent, std::move(onDismiss)),
      viewModel_(viewModel),
      connectionPolicy_(std::move(connectionPolicy)),
      column_(Gtk::Orientation::VERTICAL, spacing),
      title_(text("ページを一括登録")),
      modeRow_(Gtk::Orientation::HORIZONTAL, 0),
      sitemapMode_(text("sitemap から取得")),
      pasteMode_(text("URL を貼り付け")),
      sitemapSection_(Gtk::Orientation::VERTICAL, spacing),
      sitemapHelp_(text(
          "ドメインの sitemap.xml から配下ページを一覧し、選んだページを撮影待ちに追加します。撮影は各ページの「確認して取り込み」から行います。")),
      domainRow_(Gtk::Orientation::HORIZONTAL, 8),
      pasteSection_(Gtk::Orientation::VERTICAL, spacing),
      pasteHelp_(text(
          "URL を 1 行に 1 つ貼り付けて「URL を解析」を押してください（スキーム省略時は https:// を補います。重複・空行・# 始まりは無視）。")),
      editor_(editorMinHeight, editorMaxHeight, editorStartHeight),
      parseRow_(Gtk::Orientation::HORIZONTAL, 8),
      parse_(text("URL を解析")),
      noticeRow_(Gtk::Orientation::HORIZONTAL, 6),
      resultRow_(Gtk::Orientation::HORIZONTAL, 6),
      selectionRow_(Gtk::Orientation::HORIZONTAL, 8),
      selectAll_(text("全選択")),
      selectNone_(text("全解除")),
      truncationNote_(text("※ 上限 5,000 件で打ち切りました（残りは個別に取り込んでください）")),
      bottomRow_(Gtk::Orientation::HORIZONTAL, 8),
      close_(text("閉じる")),
      register_(text("撮影待ちに追加")) {
  SchedulesStyle::install();
  set_title(text("ページを一括登録"));
  set_default_size(sheetWidth, sheetHeight);
  column_.set_margin(margin);
  // The margins lie outside the requested width, so 600 - 2 * 16 = 568 pixels are left for the
  // content.
  column_.set_size_request(sheetWidth - 2 * margin, -1);

  title_.add_css_class(SchedulesStyle::headlineClass);
  title_.set_xalign(0);
  column_.append(title_);

  // The two modes as one segmented control.
  modeRow_.add_css_class("linked");
  modeRow_.set_halign(Gtk::Align::START);
  // Grouping makes the buttons exclusive. The first is switched on before the handlers are
  // connected, so the initial choice does not run setMode() on a half-built sheet.
  pasteMode_.set_group(sitemapMode_);
  sitemapMode_.set_active(true);
  modeRow_.append(sitemapMode_);
  modeRow_.append(pasteMode_);
  const std::string modeLabel = text("入力方法");
  gtk_accessible_update_property(GTK_ACCESSIBLE(modeRow_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 modeLabel.c_str(), -1);
  // A switch makes both buttons emit the signal, one for going off and one for coming on; the
  // check lets just the latter change the mode.
  sitemapMode_.signal_toggled().connect([this] {
    if (sitemapMode_.get_active()) setMode(InputMode::sitemap);
  });
  pasteMode_.signal_toggled().connect([this] {
    if (pasteMode_.get_active()) setMode(InputMode::paste);
  });
  column_.append(modeRow_);

  buildModeSections();

  noticeText_.add_css_class(SchedulesStyle::captionClass);
  wrapWithinWidth(noticeText_);
  noticeRow_.add_css_class(SchedulesStyle::orangeClass);
  noticeRow_.append(makeDecorativeSymbol("dialog-warning-symbolic"));
  noticeRow_.append(noticeText_);
  column_.append(noticeRow_);

  resultText_.add_css_class(SchedulesStyle::calloutClass);
  resultText_.add_css_class(SchedulesStyle::semiboldClass);
  wrapWithinWidth(resultText_);
  resultRow_.add_css_class(SchedulesStyle::resultBannerClass);
  resultRow_.append(makeDecorativeSymbol("emblem-ok-symbolic"));
  resultRow_.append(resultText_);
  column_.append(resultRow_);

  buildCandidateRows();
  buildBottomRow();

  // The sheet keeps its size whatever it lists: a column that outgrows it (the candidates and
  // their rows below the paste editor) scrolls inside it above the bottom row of buttons.
  // Growing the window instead asks the window manager for a new size while the sheet is being
  // drawn, and the toolkit draws the frames until the answer comes at the old size, over widgets
  // it has not laid out.
  page_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  page_.set_propagate_natural_width(true);
  page_.set_vexpand(true);
  page_.set_child(column_);
  auto& frame = *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
  frame.append(page_);
  // The row lies outside the column and needs margins of its own. It has none at the top, where
  // the column's bottom margin already gives the gap.
  bottomRow_.set_margin_start(margin);
  bottomRow_.set_margin_end(margin);
  bottomRow_.set_margin_bottom(margin);
  frame.append(bottomRow_);
  set_child(frame);
  set_default_widget(register_);
  // Comes last because it sets the first visibility of the widgets built above, such as hiding the
  // paste section and the empty candidate rows.
  refresh();
}

// The flag falls before the cancelling, so an answer that arrives during or after it finds the
// sheet gone. A running registration shares the flag and is left to finish.
SiteRegistrationSheet::~SiteRegistrationSheet() {
  *alive_ = false;
  cancelFetch();
}

void SiteRegistrationSheet::buildModeSections() {
  sitemapSection_.append(styledHelp(sitemapHelp_));
  domain_.set_placeholder_text(text("ドメイン（example.com）"));
  domain_.set_input_hints(Gtk::InputHints::NO_SPELLCHECK | Gtk::InputHints::NO_EMOJI);
  domain_.set_input_purpose(Gtk::InputPurpose::URL);
  domain_.set_hexpand(true);
  domain_.signal_activate().connect([this] { fetch(); });
  domain_.signal_changed().connect([this] { refresh(); });
  fetch_.signal_clicked().connect([this] { fetch(); });
  domainRow_.append(domain_);
  domainRow_.append(fetch_);
  domainRow_.append(fetchSpinner_);
  sitemapSection_.append(domainRow_);
  column_.append(sitemapSection_);

  pasteSection_.append(styledHelp(pasteHelp_));
  pasteSection_.append(editor_);
  editor_.signalTextChanged().connect([this] { refresh(); });
  parse_.signal_clicked().connect([this] { parsePasted(); });
  parseRow_.append(parse_);
  parseRow_.append(flexibleSpace());
  pasteSection_.append(parseRow_);
  column_.append(pasteSection_);
}

void SiteRegistrationSheet::buildCandidateRows() {
  selectionCount_.add_css_class(SchedulesStyle::captionClass);
  selectionRow_.append(selectionCount_);
  selectionRow_.append(flexibleSpace());
  selectionRow_.append(selectAll_);
  selectionRow_.append(selectNone_);
  selectAll_.signal_clicked().connect([this] { setAll(true); });
  selectNone_.signal_clicked().connect([this] { setAll(false); });
  column_.append(selectionRow_);
  styledHelp(truncationNote_);
  column_.append(truncationNote_);
  candidates_.signalSelectionChanged().connect([this] { refresh(); });
  column_.append(candidates_);
}

void SiteRegistrationSheet::buildBottomRow() {
  bottomRow_.append(flexibleSpace());
  bottomRow_.append(registerSpinner_);
  bottomRow_.append(close_);
  bottomRow_.append(register_);
  bottomRow_.append(showWaiting_);
  register_.add_css_class("suggested-action");
  auto* waitingTitle = Gtk::make_managed<Gtk::Label>(text("撮影待ちを表示"));
  showWaiting_.set_child(makeSymbolAndTitle("alarm-symbolic", *waitingTitle));
  showWaiting_.add_css_class("suggested-action");
  close_.signal_clicked().connect([this] { close(); });
  register_.signal_clicked().connect([this] { registerSelected(); });
  // Closing comes last, so the handler uses no member once the sheet has begun to go.
  showWaiting_.signal_clicked().connect([this] {
    viewModel_.showCaptureWaiting();
    close();
  });
}

// Switches the input and throws away what the other one produced: the running search, the notice,
// the result and the candidates. The domain and the pasted text stay in their fields.
void SiteRegistrationSheet::setMode(InputMode mode) {
  if (mode_ == mode) return;
  mode_ = mode;
  // A search for the other mode would fill the list the user now builds from a paste.
  cancelFetch();
  clearOutcome();
  candidates_.clear();
  // Brings the buttons into line when the call came from code and not from a click. Switching one
  // on emits its signal and enters setMode() again, which returns at once because `mode_` already
  // holds the new value.
  if ((mode == InputMode::sitemap) != sitemapMode_.get_active()) {
    (mode == InputMode::sitemap ? sitemapMode_ : pasteMode_).set_active(true);
  }
  refresh();
}

// Makes a running search harmless in two ways: the task is told to stop, and the raised number
// outdates an answer already on its way. It does not refresh the widgets; callers that keep the
// sheet open do so after their other changes.
void SiteRegistrationSheet::cancelFetch() {
  ++fetchRequest_;
  if (fetchTask_) fetchTask_->cancel();
  fetchTask_.reset();
  loading_ = false;
}

// Forgetting the result also brings the register button back at the next refresh(), so a finished
// sheet can be used for another round.
void SiteRegistrationSheet::clearOutcome() {
  notice_.reset();
  result_.reset();
  truncated_ = false;
}

// Starts a search for the trimmed domain, so " example.com " is searched as "example.com"; a blank
// field does nothing. Return in the field also leads here while a search is running, and then the
// new search replaces the old one.
void SiteRegistrationSheet::fetch() {
  const std::string domain(
      UnicodeWhitespace::trimmingWhitespaceAndNewlines(domain_.get_text().raw()));
  if (domain.empty()) return;
  cancelFetch();
  loading_ = true;
  clearOutcome();
  candidates_.clear();
  refresh();
  // Read after cancelFetch() has raised the number. If the first search carries 1 and a second one
  // starts, the field becomes 2, and the first answer fails the comparison in the callback.
  const std::uint64_t request = fetchRequest_;
  // A named local: GCC 12 destroys a temporary inside a co_await expression twice.
  Task<LibraryViewModel::SitemapDiscoveryResult> search =
      viewModel_.discoverSitemap(domain, connectionPolicy_);
  fetchTask_ = std::move(search).start(
      [this, alive = alive_, request](Outcome<LibraryViewModel::SitemapDiscoveryResult> outcome) {
        // The flag must be tested first: once it is false the sheet is destroyed, and the other
        // two conditions would read its members.
        if (!*alive || request != fetchRequest_ || mode_ != InputMode::sitemap) return;
        fetchTask_.reset();
        // The search reports its failures as answers; anything else found no page either.
        finishFetch(outcome.value ? std::move(*outcome.value)
                                  : LibraryViewModel::SitemapDiscoveryResult(
                                        SitemapFetchError::noSitemapFound()));
      });
}

// Turns the answer into sheet state. A failure becomes the notice, with the list still empty from
// fetch(); a success fills the list, and one without pages gives a notice too.
void SiteRegistrationSheet::finishFetch(LibraryViewModel::SitemapDiscoveryResult result) {
  loading_ = false;
  if (const auto* failure = std::get_if<SitemapFetchError>(&result)) {
    notice_ = failure->errorDescription();
  } else {
    const SitemapDiscovery& discovery = std::get<SitemapDiscovery>(result);
    candidates_.setURLs(discovery.pageURLs, discovery.localPageURLs);
    truncated_ = discovery.truncated;
    if (discovery.pageURLs.empty()) notice_ = text("ページ URL が見つかりませんでした。");
  }
  refresh();
}

// Replaces the candidates with the URLs of the pasted text, without any network access. The notice
// comes from the same parse, so it describes exactly the list shown.
void SiteRegistrationSheet::parsePasted() {
  clearOutcome();
  const PastedURLList list = PastedURLList::parse(editor_.text());
  candidates_.setURLs(list.urls);
  notice_ = list.notice();
  refresh();
}

void SiteRegistrationSheet::setAll(bool selected) { candidates_.setAll(selected); }

// Sends the selected pages to the view model. It checks its conditions itself, since it is public
// and can be called without the button, whose sensitivity would otherwise hold back a second run.
void SiteRegistrationSheet::registerSelected() {
  if (registering_ || result_) return;
  // A refusal is explained by the view model in the main window.
  if (!viewModel_.ensureWritableForIngest()) return;
  std::vector<std::string> urls = candidates_.selectedURLs();
  if (urls.empty()) return;
  // Set before the command starts, so that a completion reported from within the call is not
  // overwritten by a late `true`.
  registering_ = true;
  refresh();
  viewModel_.bulkRegister(
      std::move(urls),
      [this, alive = alive_](const LibraryViewModel::BulkRegistrationResult& result) {
        if (*alive) finishRegistration(result);
      });
}

// With nothing added the candidates stay, so the user can change the selection and try again.
// Otherwise the list is emptied and the result takes over: 3 added and 2 skipped pages give the
// text with both numbers, 3 and 0 the shorter one.
void SiteRegistrationSheet::finishRegistration(
    const LibraryViewModel::BulkRegistrationResult& result) {
  registering_ = false;
  if (result.registered < 1) {
    notice_ = text("追加できるページがありませんでした。既に撮影待ちのページがないか確認してください。");
  } else {
    result_ = RegistrationResult{.registered = result.registered,
                                 .skipped = static_cast<std::int64_t>(result.skipped.size())};
    candidates_.clear();
    notice_.reset();
  }
  refresh();
}

// Brings the widgets in line with the state fields. It starts no work and can be called after any
// change, in any order, so a new piece of state needs its widget updated here and not at the
// places that change it.
void SiteRegistrationSheet::refresh() {
  const bool sitemap = mode_ == InputMode::sitemap;
  const bool hasCandidates = candidates_.size() > 0;
  sitemapSection_.set_visible(sitemap);
  pasteSection_.set_visible(!sitemap);

  fetch_.set_label(loading_ ? text("取得中…") : text("sitemap を取得"));
  fetch_.set_sensitive(
      !loading_ && !UnicodeWhitespace::trimmingWhitespace(domain_.get_text().raw()).empty());
  fetchSpinner_.set_visible(loading_);
  fetchSpinner_.set_spinning(loading_);

  // The editor gives up height once there are candidates, from at most 260 pixels to at most 150,
  // to leave room for the list.
  editor_.setMaxHeight(hasCandidates ? editorMaxHeightWithCandidates : editorMaxHeight);
  parse_.set_sensitive(!UnicodeWhitespace::trimmingWhitespaceAndNewlines(editor_.text()).empty());

  noticeRow_.set_visible(notice_.has_value());
  noticeText_.set_text(notice_.value_or(""));
  resultRow_.set_visible(result_.has_value());
  if (result_) {
    resultText_.set_text(
        result_->skipped > 0
            ? text("%lld 件を撮影待ちに追加し、%lld 件をスキップしました。",
                   {result_->registered, result_->skipped})
            : text("%lld 件を撮影待ちに追加しました。", {result_->registered}));
  }

  selectionRow_.set_visible(hasCandidates);
  truncationNote_.set_visible(hasCandidates && truncated_);
  candidates_.set_visible(hasCandidates);
  selectionCount_.set_text(text("%lld / %lld 件選択",
                                {candidates_.selectedCount(),
                                 static_cast<std::int64_t>(candidates_.size())}));

  // The register button and the button to the waiting list share one place: a result hides the
  // first and shows the second.
  register_.set_visible(!result_);
  register_.set_label(registering_ ? text("登録中…") : text("撮影待ちに追加"));
  register_.set_sensitive(!registering_ && candidates_.selectedCount() > 0);
  registerSpinner_.set_visible(registering_);
  registerSpinner_.set_spinning(registering_);
  showWaiting_.set_visible(result_.has_value());
  // Return must follow the visible button, or it would go to the hidden one after a registration.
  set_default_widget(result_ ? showWaiting_ : register_);
}

}  // namespace kvn
