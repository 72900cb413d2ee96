#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "KavennaApp/Settings/LegalInfoSection.hpp"
#include "KavennaApp/Settings/LegalTexts.hpp"
#include "KavennaApp/Settings/LibraryLocationSection.hpp"
#include "KavennaApp/Services/ProductSite.hpp"
#include "KavennaApp/Settings/SettingsWindowController.hpp"
#include "SettingsTestSupport.hpp"
#include "Support/WindowScreenshot.hpp"

namespace kvn {
namespace {

using test::SettingsViewFixture;

class SettingsViewTest : public SettingsViewFixture {};

TEST_F(SettingsViewTest, HasFourTabsAndOpensOnTheFirst) {
  EXPECT_EQ(view->notebook().get_n_pages(), 4);
  EXPECT_EQ(view->notebook().get_current_page(), 0);
  // The place of the update section is kept, empty for now; the library location section
  // heads the data tab.
  EXPECT_EQ(view->updateSectionSlot().get_first_child(), nullptr);
  EXPECT_EQ(view->libraryLocationSectionSlot().get_first_child(), static_cast<Gtk::Widget*>(&view->libraryLocationSection()));
}

TEST_F(SettingsViewTest, PageHeightIsStoredAndPushedAsANumber) {
  showTab(SettingsView::Tab::advanced);
  struct Case {
    std::int64_t chosen;
  };
  for (const Case c : {Case{0}, Case{40000}, Case{5000}}) {
    view->pageHeightPicker().choose(c.chosen);
    EXPECT_EQ(reread().integer(AppSettings::maxCaptureHeightKey), c.chosen);
    EXPECT_EQ(captureSettings->current().maxPageHeight, static_cast<double>(c.chosen));
  }
}

TEST_F(SettingsViewTest, SeamCorrectionSwitchReachesTheEngineAtOnce) {
  showTab(SettingsView::Tab::advanced);
  EXPECT_TRUE(view->seamCorrectionSwitch().get_active());
  EXPECT_TRUE(captureSettings->current().seamCorrection);
  view->seamCorrectionSwitch().set_active(false);
  EXPECT_EQ(reread().boolean(AppSettings::seamCorrectionKey), false);
  EXPECT_FALSE(captureSettings->current().seamCorrection);
  view->seamCorrectionSwitch().set_active(true);
  EXPECT_EQ(reread().boolean(AppSettings::seamCorrectionKey), true);
  EXPECT_TRUE(captureSettings->current().seamCorrection);
}

TEST_F(SettingsViewTest, SettingsOnlyStoredAreNotPushed) {
  showTab(SettingsView::Tab::advanced);
  const CaptureSettings before = captureSettings->current();
  view->parallelWidthCaptureSwitch().set_active(false);
  EXPECT_EQ(reread().boolean(AppSettings::parallelWidthCaptureKey), false);
  view->generationsPicker().choose(10);
  EXPECT_EQ(reread().integer(AppSettings::maxGenerationsPerItemKey), 10);
  EXPECT_TRUE(captureSettings->current() == before);
  EXPECT_TRUE(announced.empty());
}

TEST_F(SettingsViewTest, WidthModeStoresTheModeAndTheLegacyFlag) {
  showTab(SettingsView::Tab::capture);
  EXPECT_EQ(view->widthModePicker().selectedValue(), "pc-sp");
  struct Case {
    const char* mode;
    bool legacy;
  };
  for (const Case c : {Case{"pc", false}, Case{"all", true}, Case{"pc-sp", true}}) {
    view->widthModePicker().choose(c.mode);
    const auto stored = reread();
    EXPECT_EQ(stored.string(AppSettings::captureWidthModeKey), c.mode);
    EXPECT_EQ(stored.boolean(AppSettings::legacyResponsiveWidthsKey), c.legacy) << c.mode;
  }
}

TEST_F(SettingsViewTest, RestartNoticeShowsOnlyForAnotherLanguageThanTheRunningOne) {
  const std::string running(KVNLocalization::activeLanguage().rawValue());
  // Nothing is stored at first, which shows as "system"; each choice differs from the last.
  for (const char* language : {"ja", "en", "system"}) {
    view->languagePicker().choose(language);
    EXPECT_EQ(reread().string("KVNAppLanguage"), language);
    const bool other = running != language;
    EXPECT_EQ(view->languageRestartRow().get_visible(), other) << language;
    EXPECT_EQ(view->languageHelp().get_visible(), !other) << language;
  }
  view->languagePicker().choose(running);
  EXPECT_FALSE(view->languageRestartRow().get_visible());
}

class UnofferedOwnedValuesTest : public SettingsViewFixture {
 protected:
  void prepareDefaults(UserDefaults& store) override {
    store.setInteger(AppSettings::maxCaptureHeightKey, 15000);
    store.setInteger(AppSettings::maxGenerationsPerItemKey, 7);
  }
};

TEST_F(UnofferedOwnedValuesTest, ShowNoChoiceAndAreNeverRewritten) {
  showTab(SettingsView::Tab::advanced);
  EXPECT_EQ(view->pageHeightPicker().selectedValue(), std::nullopt);
  EXPECT_EQ(view->generationsPicker().selectedValue(), std::nullopt);
  showTab(SettingsView::Tab::general);
  EXPECT_EQ(reread().integer(AppSettings::maxCaptureHeightKey), 15000);
  EXPECT_EQ(reread().integer(AppSettings::maxGenerationsPerItemKey), 7);
}

TEST(LegalTexts, PointAtTheLegalPagesOfTheProductSiteOverHTTPS) {
  struct Case {
    const std::string& url;
    const char* path;
  };
  const Case cases[] = {{LegalTexts::privacyPolicyURL(), "/legal/privacy.html"},
                        {LegalTexts::termsOfUseURL(), "/legal/terms.html"}};
  ASSERT_FALSE(ProductSite::host().empty());
  for (const auto& c : cases) {
    GUri* uri = g_uri_parse(c.url.c_str(), G_URI_FLAGS_NONE, nullptr);
    ASSERT_NE(uri, nullptr) << c.url;
    EXPECT_STREQ(g_uri_get_scheme(uri), "https");
    EXPECT_EQ(std::string(g_uri_get_host(uri)), ProductSite::host());
    EXPECT_STREQ(g_uri_get_path(uri), c.path);
    EXPECT_EQ(g_uri_get_query(uri), nullptr);
    g_uri_unref(uri);
  }
}

// At the window's default size every tab opens on its first section, right below the tabs, in
// a window of that size: nothing the tab holds pushes its start out of sight or the window
// beyond its default height.
TEST_F(SettingsViewTest, EveryTabOpensOnItsFirstSectionAtTheDefaultWindowSize) {
  closeWindow();
  notifications = NotificationManager::create(*defaults, {});
  window = std::make_unique<Gtk::Window>();
  window->set_default_size(SettingsWindowController::defaultWidth,
                           SettingsWindowController::defaultHeight);
  view = Gtk::make_managed<SettingsView>(notifications, *defaults);
  view->set_size_request(SettingsWindowController::minimumWidth,
                         SettingsWindowController::minimumHeight);
  window->set_child(*view);
  window->present();
  for (const auto tab : {SettingsView::Tab::general, SettingsView::Tab::capture,
                         SettingsView::Tab::advanced, SettingsView::Tab::data}) {
    SCOPED_TRACE(static_cast<int>(tab));
    view->showTab(tab);
    test::waitUntilSettled(*window);
    EXPECT_EQ(window->get_height(), SettingsWindowController::defaultHeight);
    auto* page = dynamic_cast<Gtk::ScrolledWindow*>(
        view->notebook().get_nth_page(view->notebook().get_current_page()));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->get_vadjustment()->get_value(), page->get_vadjustment()->get_lower());
    // The form inside the page's viewport, and its first shown section.
    Gtk::Widget* form = page->get_child() ? page->get_child()->get_first_child() : nullptr;
    ASSERT_NE(form, nullptr);
    Gtk::Widget* first = form->get_first_child();
    while (first && !first->get_visible()) first = first->get_next_sibling();
    ASSERT_NE(first, nullptr);
    graphene_rect_t bounds;
    ASSERT_TRUE(gtk_widget_compute_bounds(first->gobj(), GTK_WIDGET(window->gobj()), &bounds));
    EXPECT_GE(bounds.origin.y, 0);
    EXPECT_LT(bounds.origin.y, SettingsWindowController::defaultHeight / 6.0);
  }
}

TEST_F(SettingsViewTest, LegalLinksCarryTheirAddresses) {
  EXPECT_EQ(std::string(view->legalSection().privacyPolicyLink().get_uri()),
            LegalTexts::privacyPolicyURL());
  EXPECT_EQ(std::string(view->legalSection().termsOfUseLink().get_uri()),
            LegalTexts::termsOfUseURL());
}

}  // namespace
}  // namespace kvn
