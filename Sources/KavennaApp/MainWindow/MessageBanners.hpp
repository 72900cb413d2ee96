#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <sigc++/connection.h>

#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/MainWindow/CoalescedRefresh.hpp"

namespace kvn {

// The message rows above the library's columns, in a fixed order, each shown while its
// condition holds; several can show at once:
//   1. the load stopped at a limit (orange),
//   2. items that could not be read (orange, with the count),
//   3. items of a newer data format (orange, with the count and the newest format version),
//   4. the view model's notice slot (orange),
//   5. the view model's error slot (red).
// Each row has a "閉じる" button. Closing a notice or an error clears the view model's slot.
// The three load rows stand for the statistics of the last load: closing one hides it until the
// view model announces that statistic again (at the next load), which is what clearing the
// statistic would show. Main thread only.
class MessageBanners : public Gtk::Box {
 public:
  enum class Kind { loadLimit, skippedItems, newerSchema, warning, error };
  static constexpr std::array<Kind, 5> allKinds = {Kind::loadLimit, Kind::skippedItems,
                                                   Kind::newerSchema, Kind::warning, Kind::error};

  // One row as shown, for tests and the screenshot tour.
  struct ShownBanner {
    Kind kind;
    std::string text;
    // The row's colour: true for the red error row, false for the orange ones.
    bool isError = false;

    bool operator==(const ShownBanner&) const = default;
  };

  explicit MessageBanners(LibraryViewModel& viewModel);
  ~MessageBanners() override;

  // The rows shown, top to bottom.
  std::vector<ShownBanner> shownBanners() const;
  // Presses the close button of a row.
  void close(Kind kind);
  // The close button of a row.
  Gtk::Button& closeButton(Kind kind);

 private:
  struct Row {
    Gtk::Box* box = nullptr;
    Gtk::Label* text = nullptr;
    Gtk::Button* close = nullptr;
  };

  Row& row(Kind kind) { return rows_[static_cast<std::size_t>(kind)]; }
  const Row& row(Kind kind) const { return rows_[static_cast<std::size_t>(kind)]; }
  void addRow(Kind kind, const char* iconName, bool isError);
  void onPropertyChanged(LibraryViewModel::Property property);
  void refresh();
  void closeRow(Kind kind);

  LibraryViewModel& viewModel_;
  std::array<Row, 5> rows_;
  // The load rows closed since the view model last announced their statistic.
  bool loadLimitClosed_ = false;
  bool skippedItemsClosed_ = false;
  bool newerSchemaClosed_ = false;
  CoalescedRefresh refresh_;
  sigc::connection propertyChanged_;
};

}  // namespace kvn
