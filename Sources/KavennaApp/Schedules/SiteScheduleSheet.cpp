/*
 * Fills the shared reminder frame for one site: the base class runs the pickers and the apply
 * button, and the code here supplies the site command and a title with the domain.
 */
#include "KavennaApp/Schedules/SiteScheduleSheet.hpp"

#include <utility>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn {

SiteScheduleSheet::SiteScheduleSheet(Gtk::Window* parent, LibraryViewModel& viewModel,
                                     const std::string& domain, std::function<void()> onDismiss)
    : ScheduleSheet(
          parent,
          KVNLocalization::text(
              "このサイト配下の対象ページに、選んだ周期で撮影リマインダーを一括設定します。既に個別リマインダーがあるページはそのまま残します。"),
          KVNLocalization::text("一括リマインダー"),
          [&viewModel, domain](const std::string& rule, std::function<void()> ended) {
            // The lambda owns a copy of the domain, as the command is prepared before `domain_`
            // exists; the counts are dropped and just the end is passed on.
            viewModel.applySiteSchedule(
                domain, rule,
                [ended = std::move(ended)](LibraryViewModel::ReminderCounts) { ended(); });
          },
          std::move(onDismiss)),
      domain_(domain) {
  setTitleText(KVNLocalization::text("サイト一括リマインダー — %@", {domain_}));
}

}  // namespace kvn
