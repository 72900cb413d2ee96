/*
 * Measures the detail pane by selecting items in the view model, activating rows of the generation
 * list and editing tags through the pane's own controls. The pane is looked up again by item id
 * inside most conditions, so that they judge the pane currently shown for that item. The selection
 * has to come first, as the walk through the generations and the tag steps expect the pane to show
 * their item already.
 */
#include "DetailPaneSteps.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "KavennaApp/ItemDetail/GenerationListSection.hpp"
#include "KavennaApp/ItemDetail/TagsSection.hpp"

namespace kvn::bench {

void DetailPaneSteps::run(const DetailItems& items) {
  selectForDetail("detail_select_many_generations", items.manyGenerations);
  stepThroughGenerations("detail_generations", items.manyGenerations);
  existingTags(items.manyGenerations);
  // Last, as laying out its texts may hold the window for minutes where they are not cut.
  selectForDetail("detail_select_long_texts", items.longTexts);
}

void DetailPaneSteps::selectForDetail(const std::string& name, const std::string& id) {
  // Outlives the single evaluations of the condition, which is asked repeatedly and captures it by
  // reference.
  std::optional<Clock::time_point> mappedAt;
  session_.step(
      name, [this, id] { session_.viewModel().setSelectedItemID(id); },
      [this, id, &mappedAt] {
        // The condition has two stages. First it waits for the list and note and records the
        // moment; from then on it only compares paint times. If they are seen mapped at 120 ms, a
        // frame painted at 118 ms does not count, while one at 134 ms ends the step.
        if (!mappedAt) {
          ItemDetailView* detail = session_.detailShowing(id);
          if (!detail || !detail->generationList().isComplete() ||
              !detail->generationList().get_mapped() ||
              (detail->displayGeneration() && !detail->noteSection().get_mapped())) {
            return false;
          }
          mappedAt = Clock::now();
        }
        return session_.lastPaint() > *mappedAt;
      });
}

void DetailPaneSteps::stepThroughGenerations(const std::string& name, const std::string& id) {
  ItemDetailView* pane = session_.detailShowing(id);
  if (!pane) return;
  session_.resetProbes();
  const auto start = Clock::now();
  bool came = true;
  int moves = 0;
  // Walks over a copy of the row list, so that a change to the list's own vector cannot upset the
  // loop. The rows themselves still have to outlive the walk.
  for (GenerationRow* row : std::vector<GenerationRow*>(pane->generationList().rows())) {
    const LibraryItem item = pane->item();
    const CaptureGeneration& generation = item->captures[static_cast<std::size_t>(row->index())];
    // Rows without a path or already displayed are passed over and not counted as moves.
    if (!generation.path || pane->isDisplayed(generation)) continue;
    const std::string path = *generation.path;
    const auto moveStart = Clock::now();
    row->activate();
    ++moves;
    came = session_.waitFor(
        [&] {
          ItemDetailView* detail = session_.detailShowing(id);
          return detail && detail->displayGeneration() &&
                 detail->displayGeneration()->path == path && session_.lastPaint() > moveStart;
        },
        kResultLimit);
    // One generation that does not appear in time ends the walk; the count in the result includes
    // that last move.
    if (!came) break;
  }
  session_.finishStep(name, start, came, fmt::format(" moves={}", moves));
}

void DetailPaneSteps::existingTags(const std::string& id) {
  ItemDetailView* pane = session_.detailShowing(id);
  TagsSection* tags = nullptr;
  // Without a pane the loop runs over an empty list, so a missing pane and a missing section are
  // reported alike.
  for (ItemDetailSection* section : pane ? pane->sections() : std::vector<ItemDetailSection*>{}) {
    if (!tags) tags = dynamic_cast<TagsSection*>(section);
  }
  if (!tags) {
    session_.failed("the detail pane shows no tags section");
    return;
  }
  session_.step(
      "detail_tags_open", [tags] { tags->existingTagsButton().activate(); },
      [tags] { return tags->showingExistingTags(); });
  // Padded to four digits: a kLibraryTags of 60 would give "bench-tag-0030".
  const std::string added = fmt::format("bench-tag-{:04}", kLibraryTags / 2);
  const auto hasAdded = [this, id, added] {
    ItemDetailView* detail = session_.detailShowing(id);
    if (!detail) return false;
    const std::vector<ItemTag>& own = detail->item()->tags;
    return std::any_of(own.begin(), own.end(),
                       [&](const ItemTag& tag) { return tag.name == added; });
  };
  session_.step(
      "detail_tag_add_while_open",
      [tags, added] {
        tags->nameField().set_text(added);
        tags->addButton().activate();
      },
      hasAdded);
  session_.step(
      "detail_tag_remove_while_open",
      [this, id, tags, added] {
        ItemDetailView* detail = session_.detailShowing(id);
        const std::vector<ItemTag>& own = detail->item()->tags;
        // The position in the item's tags is also used to find the remove button, so the section
        // has to number its buttons in the same order.
        for (std::size_t index = 0; index < own.size(); ++index) {
          if (own[index].name != added) continue;
          if (Gtk::Button* remove = tags->removeButton(index)) remove->activate();
        }
      },
      [hasAdded] { return !hasAdded(); });
  session_.step(
      "detail_tags_close", [tags] { tags->existingTagsButton().activate(); },
      [tags] { return !tags->showingExistingTags(); });
}

}  // namespace kvn::bench
