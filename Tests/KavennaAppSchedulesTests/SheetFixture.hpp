#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <gtkmm/button.h>
#include <gtkmm/window.h>

#include "KVNPlatform/Base/TimeZones.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "Support/GtkInit.hpp"
#include "Support/MainLoop.hpp"
#include "Support/ViewModelLibrary.hpp"

namespace kvn::test {

// A library in a temporary folder with its view model, and a shown window standing in for the
// library window over which the sheets are presented.
class SheetFixture : public GtkInitialised, public ::testing::Test {
 protected:
  void TearDown() override {
    if (model) ViewModelLibrary::waitForEdits(*model);
  }

  LibraryViewModel& open() {
    model = library.open(TimeZones::locate("Asia/Tokyo"));
    parent.set_default_size(900, 700);
    parent.present();
    return *model;
  }

  // The loaded copy of an item.
  const ItemMetadata& loaded(const std::string& id) const {
    for (const LibraryItem& item : *model->items()) {
      if (item->id == id) return *item;
    }
    throw std::runtime_error("not loaded: " + id);
  }

  static void click(Gtk::Button& button) {
    ASSERT_TRUE(button.get_sensitive());
    ASSERT_TRUE(button.is_visible());
    g_signal_emit_by_name(button.gobj(), "clicked");
  }

  ViewModelLibrary library;
  std::unique_ptr<LibraryViewModel> model;
  Gtk::Window parent;
};

}  // namespace kvn::test
