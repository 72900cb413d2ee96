/*
 * Drives two registration sheets through the session's timed steps. The first is the application's
 * own, reached from the site overview, and takes a pasted list through parsing and scrolling. The
 * second is built here with its own connection policy and reads a sitemap from a server in this
 * process. Each step pairs an action with a condition that tells when its result has come, and
 * later steps rely on what earlier ones left: the mode switched, the clipboard filled, the site
 * saved.
 */
#include "RegistrationSheetSteps.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <cstddef>
#include <memory>

#include <gdkmm/clipboard.h>
#include <gtkmm/adjustment.h>

#include "KVNCore/Sites/SiteMetadata.hpp"
#include "KVNCore/Sites/SiteStore.hpp"
#include "KavennaApp/Schedules/CandidateList.hpp"
#include "KavennaApp/Schedules/SiteRegistrationSheet.hpp"
#include "Support/RegistrationInputs.hpp"
#include "Support/ScriptedHTTPServer.hpp"

namespace kvn::bench {

namespace {

// The registration sheet's inputs: a pasted list of as many URLs as a sitemap gives, and a
// sitemap as long as the sheet reads, on a site served by a loopback server.
constexpr int kPastedURLs = 5'000;
constexpr std::size_t kSitemapBytes = 20 * 1024 * 1024;
constexpr std::string_view kSitemapDomain = "sitemap-bench.example";

}  // namespace

void RegistrationSheetSteps::run() {
  if (!session_.viewModel().isViewingSites()) session_.openSiteOverview("registration_overview");
  // Asks the content for the sheet at each use instead of keeping a pointer, since there may be
  // none before the opening and after the closing.
  const auto sheet = [this] { return session_.content().siteRegistrationSheet(); };
  session_.step(
      "registration_open", [this] { session_.siteOverview().registerButton().activate(); },
      session_.paintedAfter([this, sheet] {
        if (sheet()) session_.watch(*sheet());
        return sheet() && sheet()->get_mapped();
      }));
  // The steps below dereference the sheet without a null test, so the run cannot go on without it.
  if (!sheet()) return session_.failed("the registration sheet did not open");
  session_.step(
      "registration_paste_mode", [sheet] { sheet()->pasteModeButton().activate(); },
      session_.paintedAfter([sheet] {
        return sheet()->mode() == SiteRegistrationSheet::InputMode::paste &&
               sheet()->pasteEditor().get_mapped();
      }));
  const std::string pasted = test::pastedURLList(kPastedURLs);
  // Copied elsewhere before the step, as a user copies a list from another program.
  sheet()->pasteEditor().textView().grab_focus();
  sheet()->pasteEditor().get_clipboard()->set_text(pasted);
  // The text buffer counts characters, not bytes: an "é" is two bytes in `pasted` but adds one to
  // get_char_count().
  const int characters =
      static_cast<int>(g_utf8_strlen(pasted.data(), static_cast<gssize>(pasted.size())));
  session_.step(
      "registration_paste", [this, sheet] { session_.key(*sheet(), "ctrl+v"); },
      session_.paintedAfter([sheet, characters] {
        return sheet()->pasteEditor().textView().get_buffer()->get_char_count() >= characters;
      }));
  session_.step(
      "registration_parse", [sheet] { sheet()->parseButton().activate(); },
      session_.paintedAfter([sheet] {
        CandidateList& candidates = sheet()->candidates();
        // One URL dropped or merged would leave 4,999 candidates and the step would never be done;
        // the second test also waits until the list shows them all.
        return candidates.size() == static_cast<std::size_t>(kPastedURLs) &&
               candidates.shownCount() == candidates.size();
      }));
  session_.step(
      "registration_scroll_end",
      [sheet] {
        const Glib::RefPtr<Gtk::Adjustment> adjustment = sheet()->candidates().get_vadjustment();
        // The adjustment clamps the value to its upper bound less a page: with an upper bound of
        // 10,000 and a page of 600 it becomes 9,400.
        adjustment->set_value(adjustment->get_upper());
      },
      session_.paintedAfter([sheet] {
        const Glib::RefPtr<Gtk::Adjustment> adjustment = sheet()->candidates().get_vadjustment();
        // A list shorter than its page would pass the second test at value 0, so the first demands
        // a real move. The 1 allows for fractions of a pixel.
        return adjustment->get_value() > 0 &&
               adjustment->get_value() + adjustment->get_page_size() >= adjustment->get_upper() - 1;
      }));
  session_.step(
      "registration_close", [this, sheet] { session_.key(*sheet(), "Escape"); },
      [sheet] { return !sheet() || !sheet()->get_mapped(); });

  // Declared before the sheet that fetches from it, so that it is destroyed after that sheet.
  test::ScriptedHTTPServer server;
  const std::string sitemap = test::SitemapText::withImages(kSitemapDomain, kSitemapBytes);
  server.route("/sitemap.xml", {200, {{"Content-Type", "application/xml"}}, sitemap});
  const std::string domain(kSitemapDomain);
  // The saved address carries the server's port, which the domain typed later does not.
  session_.viewModel().siteStore().saveSite(
      SiteMetadata(domain, fmt::format("http://{}:{}/sitemap.xml", domain, server.port())));
  // Names under .example are reserved and have no public host, so each entry ties the domain, on
  // one port, to the loopback address: the server's own port, then 443 and 80.
  const GuardedConnectionPolicy policy{
      .admitsLoopback = true,
      .pinnedAddresses = {fmt::format("{}:{}:127.0.0.1", domain, server.port()),
                          fmt::format("{}:443:127.0.0.1", domain),
                          fmt::format("{}:80:127.0.0.1", domain)}};
  std::unique_ptr<SiteRegistrationSheet> sitemapSheet;
  bool dismissed = false;
  session_.step(
      "sitemap_sheet_open",
      [&] {
        sitemapSheet = std::make_unique<SiteRegistrationSheet>(
            &session_.window(), session_.viewModel(), [&dismissed] { dismissed = true; }, policy);
        sitemapSheet->present();
      },
      session_.paintedAfter([this, &sitemapSheet] {
        session_.watch(*sitemapSheet);
        return sitemapSheet->get_mapped() && sitemapSheet->domainField().get_mapped();
      }));
  sitemapSheet->domainField().grab_focus();
  session_.step(
      "sitemap_type_domain", [&] { session_.type(*sitemapSheet, domain); },
      [&] { return sitemapSheet->domainField().get_text().raw() == domain; });
  session_.step(
      "sitemap_fetch", [&] { session_.key(*sitemapSheet, "Return"); }, session_.paintedAfter([&] {
        CandidateList& candidates = sitemapSheet->candidates();
        // A notice ends the wait too, so a search that finds nothing is done at once, with 0 of 0
        // shown, and is reported as failed below.
        return !sitemapSheet->isLoading() &&
               (candidates.size() > 0 || sitemapSheet->notice().has_value()) &&
               candidates.shownCount() == candidates.size();
      }));
  fmt::print("sitemap_bytes={} sitemap_candidates={} notice=\"{}\"\n", sitemap.size(),
             sitemapSheet->candidates().size(), sitemapSheet->notice().value_or(""));
  if (sitemapSheet->candidates().size() == 0) session_.failed("the sitemap gave no pages");
  session_.step(
      "sitemap_close", [&] { session_.key(*sitemapSheet, "Escape"); },
      [&] { return dismissed && !sitemapSheet->get_mapped(); });
  // Destroys the sheet while `dismissed`, which its callback writes to, still exists: declared
  // later, `dismissed` would otherwise go first.
  sitemapSheet.reset();
}

}  // namespace kvn::bench
