/*
 * Shows an item's colour and tags and sends edits to the view model without touching its own copy
 * of the tags. update() takes over the item's state and rebuilds the tag rows when the tags
 * differ, so the outcome of an edit appears with a later update(). While the suggestion list is
 * open, suggestions() filters the library's tags and spliceSuggestions() brings the store behind
 * the grid in line with them. The grid's factory makes the buttons and binds them to the store's
 * entries.
 */
#include "KavennaApp/ItemDetail/TagsSection.hpp"

#include <set>

#include <gtkmm/noselection.h>

#include "KVNCore/Text/DisplayText.hpp"
#include "KVNCore/Text/UnicodeWhitespace.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/ItemDetail/ItemDetailStyle.hpp"
#include "KavennaApp/ItemDetail/TagSuggestionButton.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Widgets/AccessibleLabel.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KavennaApp/Widgets/QueriedTooltip.hpp"
#include "KavennaApp/Widgets/SymbolAndTitle.hpp"

namespace kvn {

namespace {

using KVNLocalization::text;

// The add field is at most this wide; the suggestion grid at most this wide, with columns of at
// least this width: room for a tag of about eight Japanese or fourteen Latin characters beside its
// count, so the usual names are shown whole (a longer one is cut and named in full by its tooltip).
constexpr int fieldWidth = 200;
constexpr int suggestionGridWidth = 460;
constexpr int suggestionColumnWidth = 150;
// Also taken off the column width to get the button's own: 150 - 6 = 144.
constexpr int suggestionSpacing = 6;
// The list of other tags shows about six rows of them and scrolls for more.
constexpr int suggestionsHeight = 200;
// A tag's name is cut to one line of about this many characters.
constexpr int tagNameCharacters = 40;
constexpr int colorDotSize = 10;

}  // namespace

TagsSection::TagsSection(const ItemDetailServices& services)
    : ItemDetailSection(Gtk::Orientation::VERTICAL, 10),
      services_(services),
      heading_(text("分類")),
      inner_(Gtk::Orientation::VERTICAL, 6),
      headerRow_(Gtk::Orientation::HORIZONTAL, 6),
      tagsTitle_(text("タグ")),
      empty_(text("タグはありません")),
      tagList_(Gtk::Orientation::VERTICAL, 4),
      addButton_(text("追加")),
      existingLabel_(Gtk::Orientation::HORIZONTAL, 4),
      addRow_(6, 6, 6),
      suggestionsBox_(Gtk::Orientation::VERTICAL, 0),
      suggestionScroller_(suggestionGridWidth),
      noSuggestions_(text("追加できる既存のタグはありません")) {
  ItemDetailStyle::install();
  ItemDetailStyle::styleHeading(heading_);
  append(heading_);
  append(inner_);

  tagsTitle_.add_css_class(ItemDetailStyle::subheadlineClass);
  headerRow_.append(tagsTitle_);
  colorDot_.set_content_width(colorDotSize);
  colorDot_.set_content_height(colorDotSize);
  colorDot_.set_valign(Gtk::Align::CENTER);
  colorDot_.set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cairo, int width, int height) {
    // The colour is read at each drawing, so update() needs only to store a new one and queue a
    // redraw.
    if (!color_) return;
    cairo->set_source_rgb(color_->red, color_->green, color_->blue);
    // The smaller side sets the radius, so the dot stays round in a larger area: 10 by 16 gives a
    // radius of 5.
    cairo->arc(width / 2.0, height / 2.0, std::min(width, height) / 2.0, 0, 2 * G_PI);
    cairo->fill();
  });
  colorDot_.set_visible(false);
  headerRow_.append(colorDot_);
  inner_.append(headerRow_);

  for (Gtk::Label* label : {&empty_, &noSuggestions_}) {
    label->add_css_class(ItemDetailStyle::captionClass);
    label->add_css_class(AppTheme::secondaryTextClass);
    label->set_xalign(0);
  }
  inner_.append(empty_);
  inner_.append(tagList_);

  field_.set_placeholder_text(text("タグを追加"));
  field_.set_size_request(fieldWidth, -1);
  // Lowers the entry's own natural width, so that the size request above decides how wide the
  // field is.
  field_.set_max_width_chars(1);
  field_.set_hexpand(false);
  // Enter calls addTag() even while the add button is insensitive, so a blank name can reach the
  // view model this way.
  field_.signal_activate().connect([this] { addTag(); });
  field_.signal_changed().connect([this] { updateAddButton(); });
  addButton_.signal_clicked().connect([this] { addTag(); });
  existingChevron_.set_from_icon_name("pan-end-symbolic");
  auto& existingTitle = *Gtk::make_managed<Gtk::Label>(text("既存のタグから選ぶ"));
  existingLabel_.append(existingChevron_);
  existingLabel_.append(existingTitle);
  existingButton_.set_child(existingLabel_);
  existingButton_.add_css_class("flat");
  existingButton_.add_css_class(ItemDetailStyle::captionClass);
  setQueriedTooltip(existingButton_, text("ライブラリで使用中のタグを一覧から選んで追加します"));
  existingButton_.signal_clicked().connect([this] { toggleExistingTags(); });
  addRow_.append(field_, 0);
  addRow_.append(addButton_, 0);
  addRow_.append(existingButton_, 1);
  inner_.append(addRow_);

  // Has to run before the first update or toggle, because spliceSuggestions() uses the store
  // without testing for null.
  buildSuggestionGrid();
  suggestionsBox_.append(noSuggestions_);
  suggestionsBox_.append(suggestionScroller_);
  suggestionsBox_.set_visible(false);
  inner_.append(suggestionsBox_);
  // The field starts empty without a changed signal, so the button's first state is set here.
  updateAddButton();
}

// Names are compared exactly, and the library's order is kept: with a, b, c in the library and b
// on the item, the result is a, c.
std::vector<TagGroup> TagsSection::suggestions(const std::vector<TagGroup>& libraryTags,
                                               const std::vector<ItemTag>& itemTags) {
  std::set<std::string> own;
  for (const ItemTag& tag : itemTags) own.insert(tag.name);
  std::vector<TagGroup> result;
  for (const TagGroup& group : libraryTags) {
    if (!own.contains(group.name)) result.push_back(group);
  }
  return result;
}

void TagsSection::update(const ItemDetailContext& context) {
  // Only the address is kept, for use by later clicks, so the view model must outlive them.
  viewModel_ = &context.viewModel;
  itemID_ = context.item.id;
  color_ = HexColor::fromHexString(context.item.color);
  colorDot_.set_visible(color_.has_value());
  if (color_) {
    // Dereferencing the item's colour relies on fromHexString() giving no result for an item
    // without one.
    setQueriedTooltip(colorDot_, text("ドメインの自動色分け（%@）", {*context.item.color}));
    colorDot_.queue_draw();
  }
  // The flag forces the first build: an untagged item equals the initial empty `tags_`, and the
  // empty label and the list would otherwise never get their visibility set. Skipping the rebuild
  // is right even for a different item with equal tags, since the remove handlers read `itemID_`
  // when clicked.
  if (!tagsShown_ || context.item.tags != tags_) {
    tags_ = context.item.tags;
    tagsShown_ = true;
    rebuildTags();
  }
  // Runs even when the item's tags are unchanged, as the library's tags may have changed.
  if (showingExistingTags_) showSuggestions();
}

void TagsSection::addTag() {
  const std::string name = field_.get_text();
  // Clearing a filled field also fires its changed signal, which turns the add button off.
  field_.set_text("");
  if (viewModel_) viewModel_->addManualTag(itemID_, name);
}

void TagsSection::toggleExistingTags() {
  showingExistingTags_ = !showingExistingTags_;
  existingChevron_.set_from_icon_name(showingExistingTags_ ? "pan-down-symbolic"
                                                           : "pan-end-symbolic");
  suggestionsBox_.set_visible(showingExistingTags_);
  if (showingExistingTags_) {
    // update() passes over a closed list, so opening it has to fill the model.
    showSuggestions();
  } else {
    // A closed list holds no suggestions, so a large library keeps no models it does not show.
    spliceSuggestions({});
  }
}

Gtk::Button* TagsSection::removeButton(std::size_t index) {
  return index < removeButtons_.size() ? removeButtons_[index] : nullptr;
}

void TagsSection::updateAddButton() {
  // Text made only of spaces or line breaks counts as empty.
  addButton_.set_sensitive(!UnicodeWhitespace::trimmingWhitespaceAndNewlines(std::string(field_.get_text())).empty());
}

void TagsSection::rebuildTags() {
  // These pointers do not own the buttons, which go away with their rows, so they are dropped
  // first.
  removeButtons_.clear();
  while (Gtk::Widget* child = tagList_.get_first_child()) tagList_.remove(*child);
  empty_.set_visible(tags_.empty());
  tagList_.set_visible(!tags_.empty());
  for (const ItemTag& tag : tags_) {
    auto& row = *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto& name = *Gtk::make_managed<Gtk::Label>(text("#%@", {DisplayText::shown(tag.name)}));
    name.add_css_class(ItemDetailStyle::calloutClass);
    name.set_ellipsize(Pango::EllipsizeMode::END);
    name.set_max_width_chars(tagNameCharacters);
    name.set_xalign(0);
    auto& origin = *Gtk::make_managed<Gtk::Label>(DisplayText::shown(tag.origin.rawValue()));
    origin.add_css_class(ItemDetailStyle::caption2Class);
    origin.add_css_class(AppTheme::secondaryTextClass);
    origin.set_ellipsize(Pango::EllipsizeMode::END);
    // Half the name's limit, about 20 characters, which leaves more of the row to the name.
    origin.set_max_width_chars(tagNameCharacters / 2);
    auto& remove = *Gtk::make_managed<Gtk::Button>();
    remove.set_child(makeSymbol("window-close-symbolic"));
    remove.add_css_class("flat");
    remove.add_css_class("circular");
    remove.get_child()->add_css_class(AppTheme::secondaryTextClass);
    setQueriedTooltip(remove, text("タグを削除"));
    setAccessibleLabel(remove, text("タグ「%@」を削除", {DisplayText::shown(tag.name)}));
    // The tag is captured by copy; a reference into `tags_` would dangle once update() replaces
    // the vector.
    remove.signal_clicked().connect([this, tag] {
      if (viewModel_) viewModel_->removeTag(itemID_, tag);
    });
    // Added in tag order, so removeButton(i) belongs to the tag at position i.
    removeButtons_.push_back(&remove);
    row.append(name);
    row.append(origin);
    row.append(remove);
    tagList_.append(row);
  }
}

void TagsSection::buildSuggestionGrid() {
  suggestionStore_ = Gio::ListStore<TagSuggestion>::create();
  suggestionFactory_ = Gtk::SignalListItemFactory::create();
  // Setup runs once for each button the grid makes, while binding repeats as buttons are reused.
  // The click handler therefore gets the name from the button and captures no tag.
  suggestionFactory_->signal_setup().connect([this](const Glib::RefPtr<Gtk::ListItem>& listItem) {
    // The button inside handles the click, so the list item takes neither selection nor
    // activation.
    listItem->set_selectable(false);
    listItem->set_activatable(false);
    auto* button = Gtk::make_managed<TagSuggestionButton>([this](const std::string& name) {
      if (viewModel_) viewModel_->addManualTag(itemID_, name);
    });
    // Each column is at least this wide with the spacing around the button.
    button->set_size_request(suggestionColumnWidth - suggestionSpacing, -1);
    listItem->set_child(*button);
  });
  suggestionFactory_->signal_bind().connect([](const Glib::RefPtr<Gtk::ListItem>& listItem) {
    auto* button = dynamic_cast<TagSuggestionButton*>(listItem->get_child());
    const auto suggestion = std::dynamic_pointer_cast<TagSuggestion>(listItem->get_item());
    if (button && suggestion) button->bind(suggestion->group());
  });
  suggestionFactory_->signal_unbind().connect([](const Glib::RefPtr<Gtk::ListItem>& listItem) {
    // Forgets the old tag, so a button waiting for reuse cannot add it.
    if (auto* button = dynamic_cast<TagSuggestionButton*>(listItem->get_child())) button->unbind();
  });
  // A grid view takes only a selection model, so the plain store is wrapped in one that selects
  // nothing.
  suggestionGrid_.set_model(Gtk::NoSelection::create(suggestionStore_));
  suggestionGrid_.set_factory(suggestionFactory_);
  suggestionGrid_.set_min_columns(1);
  // The last column needs no spacing after it, hence the extra spacing in the dividend: 466 / 156
  // gives 2 columns.
  suggestionGrid_.set_max_columns(
      (suggestionGridWidth + suggestionSpacing) / (suggestionColumnWidth + suggestionSpacing));
  suggestionGrid_.add_css_class(ItemDetailStyle::tagSuggestionsClass);
  // The grid scrolls inside a box of a few rows: the pane's own scrolling would make it lay out
  // every row.
  suggestionScroller_.set_child(suggestionGrid_);
  // Without sideways scrolling the grid must fit the width it gets, down to a single column.
  suggestionScroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  // A short list takes only the height of its rows; a longer one stops at the maximum below and
  // scrolls.
  suggestionScroller_.set_propagate_natural_height(true);
  suggestionScroller_.set_max_content_height(suggestionsHeight);
  suggestionScroller_.set_halign(Gtk::Align::START);
  suggestionScroller_.set_valign(Gtk::Align::START);
}

void TagsSection::showSuggestions() {
  // Stays empty without a view model or a library list, and the label then stands in for the grid.
  std::vector<TagGroup> left;
  if (viewModel_) {
    const TagGroupList library = viewModel_->tagsInLibrary();
    if (library) left = suggestions(*library, tags_);
  }
  noSuggestions_.set_visible(left.empty());
  suggestionScroller_.set_visible(!left.empty());
  spliceSuggestions(left);
}

// Finds the common beginning first, then the common end of what remains. From a, b, c, d to a, c,
// d: prefix 1, suffix 2, so one entry is removed at position 1 and none is added.
void TagsSection::spliceSuggestions(const std::vector<TagGroup>& left) {
  const auto held = static_cast<std::size_t>(suggestionStore_->get_n_items());
  const auto sameAt = [this](std::size_t position, const TagGroup& group) {
    return suggestionStore_->get_item(static_cast<guint>(position))->group() == group;
  };
  std::size_t prefix = 0;
  while (prefix < held && prefix < left.size() && sameAt(prefix, left[prefix])) ++prefix;
  std::size_t suffix = 0;
  // Both limits leave out the prefix, so no entry is counted twice. From a, a to a the prefix is 1
  // and the suffix must stay 0; counting the last a again would make the unsigned sizes below wrap
  // around.
  while (suffix < held - prefix && suffix < left.size() - prefix &&
         sameAt(held - 1 - suffix, left[left.size() - 1 - suffix])) {
    ++suffix;
  }
  const std::size_t removed = held - prefix - suffix;
  // Nothing removed is not enough to stop: from a, c to a, b, c removes none, but 1 + 1 is not 3,
  // so b is still inserted. When both tests hold, returning spares the grid a needless change
  // signal.
  if (removed == 0 && prefix + suffix == left.size()) return;
  std::vector<Glib::RefPtr<TagSuggestion>> added;
  added.reserve(left.size() - prefix - suffix);
  for (std::size_t index = prefix; index < left.size() - suffix; ++index) {
    added.push_back(TagSuggestion::create(left[index]));
  }
  // A single splice announces one change covering just the differing run, so entries outside it
  // keep their objects.
  suggestionStore_->splice(static_cast<guint>(prefix), static_cast<guint>(removed), added);
}

}  // namespace kvn
