#pragma once

#include <gtkmm/box.h>
#include <gtkmm/frame.h>
#include <gtkmm/label.h>

#include "KavennaApp/ItemDetail/ItemDetailSection.hpp"
#include "KavennaApp/ItemDetail/ItemDetailServices.hpp"
#include "KavennaApp/Schedules/ScheduleSectionView.hpp"

namespace kvn {

// The block "撮影リマインダー" of the detail pane: under its heading, in a group box, the item's
// reminder section, which shows the stored reminder and registers, changes and removes it
// through the view model. Main thread only.
class ReminderSection : public ItemDetailSection {
 public:
  explicit ReminderSection(const ItemDetailServices& services);

  void update(const ItemDetailContext& context) override;

  // For tests.
  ScheduleSectionView& schedule() { return schedule_; }

 private:
  Gtk::Label heading_;
  Gtk::Frame group_;
  ScheduleSectionView schedule_;
};

}  // namespace kvn
