#include "KavennaApp/Settings/LegalInfoSection.hpp"

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Settings/LegalTexts.hpp"

namespace kvn {

using KVNLocalization::text;

LegalInfoSection::LegalInfoSection()
    : SettingsFormSection(text("法的情報")),
      privacyPolicyLink_(LegalTexts::privacyPolicyURL(), text("プライバシーポリシーを開く")),
      termsOfUseLink_(LegalTexts::termsOfUseURL(), text("利用規約（使用許諾）を開く")) {
  for (auto* link : {&privacyPolicyLink_, &termsOfUseLink_}) {
    link->set_halign(Gtk::Align::START);
    link->set_has_frame(false);
    // The row spans the group, so its hairline does too; the link keeps its own width.
    auto& row = *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
    row.append(*link);
    appendRow(row);
  }
  appendHelp(text("正式な全文と最新の改定日は、製品サイトの法務ページで確認できます。"));
}

LegalInfoSection::~LegalInfoSection() { disconnectHandlers(); }

}  // namespace kvn
