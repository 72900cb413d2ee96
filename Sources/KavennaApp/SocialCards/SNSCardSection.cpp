/*
 * Builds the preview of one page's link card as a chosen service would lay it out. The constructor
 * adds the service's name and picks a card builder; the builders share a few helpers for frames,
 * text lines and image boxes. Labels and image boxes are recorded in texts_, titles_ and images_
 * as they are made, and setImage later reaches the boxes that way; until then they wait. The
 * recorded pointers own nothing: the widgets are managed and belong to their parents, so a widget
 * removed from its parent must also leave its list.
 */
#include "KavennaApp/SocialCards/SNSCardSection.hpp"

#include <cmath>

#include <glib.h>
#include <gtkmm/overlay.h>
#include <gtkmm/separator.h>

#include "KVNCore/SocialCards/XCardKind.hpp"
#include "KVNCore/Text/DisplayText.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/SocialCards/SNSPreviewStyle.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KavennaApp/Widgets/WrappingLabel.hpp"

namespace kvn {

namespace {

using KVNLocalization::text;
// The services' small grey lines: the host and the description.
const SNSCardSection::Style secondaryCaption = {SNSPreviewStyle::captionClass,
                                               AppTheme::secondaryTextClass};

// The title over X's large image keeps to one line; past this many characters it is cut long
// before the image's width is reached, so the label never asks for more than the image has.
constexpr int overlayTitleMaxChars = 200;

// A text in upper case, as Facebook shows the site's host.
std::string upperCase(const std::string& shown) {
  // g_utf8_strup works on Unicode text and may change its length, as ß becomes SS; it returns a
  // new buffer that has to be freed with g_free after the copy.
  gchar* upper = g_utf8_strup(shown.c_str(), static_cast<gssize>(shown.size()));
  std::string result(upper);
  g_free(upper);
  return result;
}

Gtk::Box& column(int spacing) {
  auto& box = *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, spacing);
  box.set_halign(Gtk::Align::FILL);
  return box;
}

// A card's outer frame: exactly the card width, at the leading edge.
void frameToCardWidth(Gtk::Widget& widget) {
  // A size request is a least size; -1 leaves the height to the content.
  widget.set_size_request(SNSCardSection::cardWidth, -1);
  widget.set_halign(Gtk::Align::START);
  widget.set_hexpand(false);
  widget.set_overflow(Gtk::Overflow::HIDDEN);
}

}  // namespace

SNSCardSection::SNSCardSection(SNSPresenter presenter, const SNSEffectiveCard& card,
                               const std::optional<OGPMetadata>& ogp)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 10), presenter_(presenter) {
  SNSPreviewStyle::install();
  set_halign(Gtk::Align::START);
  auto& name = *Gtk::make_managed<Gtk::Label>();
  // Service names are product names, shown as written in every language.
  name.set_text(std::string(presenter.displayName()));
  name.add_css_class(SNSPreviewStyle::headlineClass);
  name.set_xalign(0);
  append(name);
  // The x case yields two cards, one per layout; the other cases yield one.
  switch (presenter.caseValue()) {
    case SNSPresenter::Case::x:
      append(xCards(card, ogp));
      break;
    case SNSPresenter::Case::facebook:
      append(facebookCard(card));
      break;
    case SNSPresenter::Case::line:
      append(lineCard(card));
      break;
    case SNSPresenter::Case::slack:
      append(slackCard(card));
      break;
    case SNSPresenter::Case::discord:
      append(discordCard(card));
      break;
  }
}

void SNSCardSection::setImage(const Glib::RefPtr<Gdk::Texture>& image) {
  // Both x layouts share the one texture; null switches the boxes to their placeholder.
  for (SNSCardImage* box : images_) box->setImage(image);
}

int SNSCardSection::wideImageHeight(int width) {
  return static_cast<int>(std::lround(width / wideImageAspectRatio));
}

std::string SNSCardSection::appliedBadgeText(const std::optional<OGPMetadata>& ogp) {
  // Missing metadata and metadata without the tag read the same. The known check comes second, as
  // it needs a value; what remains is a value outside the known kinds, described as treated like
  // summary.
  if (!ogp || !ogp->twitterCard) return text("twitter:card 未指定 → この形（summary 扱い）");
  if (XCardKind::isKnown(*ogp->twitterCard)) return text("twitter:card の指定によりこの形");
  return text("twitter:card が未知の値のため summary 扱い");
}

Gtk::Label& SNSCardSection::pageText(const std::string& shown, const Style& classes, int lines) {
  auto& label = *Gtk::make_managed<Gtk::Label>();
  // The page's text is plain text: markup in it is shown as written.
  label.set_use_markup(false);
  label.set_text(DisplayText::shown(shown, maximumTextBytes));
  for (const char* style : classes) label.add_css_class(style);
  wrapWithinWidth(label);
  // A positive count caps the wrapped lines and ends a cut text with an ellipsis; zero leaves the
  // number of lines open.
  if (lines > 0) {
    label.set_lines(lines);
    label.set_ellipsize(Pango::EllipsizeMode::END);
  }
  texts_.push_back(&label);
  return label;
}

void SNSCardSection::appendLine(Gtk::Box& texts, const std::optional<std::string>& shown,
                                const Style& classes, int lines) {
  // An absent line leaves no empty line and no gap.
  if (shown) texts.append(pageText(*shown, classes, lines));
}

void SNSCardSection::appendTitle(Gtk::Box& texts, const std::string& title, const Style& classes) {
  // pageText has already put the label in texts_, so here it is added to titles_ alone.
  Gtk::Label& label = pageText(title, classes, titleLines);
  titles_.push_back(&label);
  texts.append(label);
}

SNSCardImage& SNSCardSection::cardImage(int width, int height) {
  auto& image = *Gtk::make_managed<SNSCardImage>(width, height);
  images_.push_back(&image);
  return image;
}

Gtk::Widget& SNSCardSection::xCards(const SNSEffectiveCard& card,
                                    const std::optional<OGPMetadata>& ogp) {
  // A card without a kind counts as summary, in line with what appliedBadgeText says for a missing
  // tag. Both layouts are drawn either way; applied decides where the badge goes.
  const XCardKind applied = card.xCardKind.value_or(XCardKind::summary);
  Gtk::Box& box = column(10);
  box.append(variantRow(XCardKind::summary, applied == XCardKind::summary, ogp));
  box.append(xSummaryCard(card));
  box.append(
      variantRow(XCardKind::summaryLargeImage, applied == XCardKind::summaryLargeImage, ogp));
  box.append(xLargeImageCard(card));
  return box;
}

Gtk::Widget& SNSCardSection::variantRow(XCardKind layout, bool applied,
                                        const std::optional<OGPMetadata>& ogp) {
  auto& row = *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  auto& name = *Gtk::make_managed<Gtk::Label>();
  name.set_text(std::string(layout.rawValue()));
  name.add_css_class(SNSPreviewStyle::captionClass);
  name.add_css_class(AppTheme::secondaryTextClass);
  name.set_valign(Gtk::Align::CENTER);
  row.append(name);
  if (applied) {
    auto& badge = *Gtk::make_managed<Gtk::Label>();
    badge.set_text(appliedBadgeText(ogp));
    badge.add_css_class(SNSPreviewStyle::badgeClass);
    badge.set_valign(Gtk::Align::CENTER);
    row.append(badge);
    // Written for the applied row alone, so the two fields describe the badge on screen.
    badge_ = &badge;
    badgedLayout_ = layout;
  }
  return row;
}

Gtk::Widget& SNSCardSection::xSummaryCard(const SNSEffectiveCard& card) {
  auto& row = *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
  frameToCardWidth(row);
  // Replaces the request made by frameToCardWidth, so it has to follow it: the height is now at
  // least that of the square image.
  row.set_size_request(cardWidth, xSummaryImageSize);
  row.add_css_class(SNSPreviewStyle::frame14Class);
  row.append(cardImage(xSummaryImageSize, xSummaryImageSize));
  row.append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::VERTICAL));
  Gtk::Box& texts = column(3);
  texts.set_valign(Gtk::Align::CENTER);
  // The texts take the width that the image and the separator leave.
  texts.set_hexpand(true);
  texts.set_margin(10);
  appendLine(texts, card.domain, secondaryCaption, 1);
  appendTitle(texts, card.title, {SNSPreviewStyle::calloutClass, SNSPreviewStyle::semiboldClass});
  appendLine(texts, card.description, secondaryCaption, 2);
  row.append(texts);
  return row;
}

Gtk::Widget& SNSCardSection::xLargeImageCard(const SNSEffectiveCard& card) {
  Gtk::Box& box = column(4);
  frameToCardWidth(box);
  auto& image = *Gtk::make_managed<Gtk::Overlay>();
  // The overlay takes its size from this main child; the title area is laid over it and adds no
  // height of its own.
  image.set_child(cardImage(cardWidth, wideImageHeight(cardWidth)));
  image.add_css_class(SNSPreviewStyle::frame14Class);
  image.set_overflow(Gtk::Overflow::HIDDEN);
  image.set_halign(Gtk::Align::START);
  auto& titleArea = *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
  titleArea.set_valign(Gtk::Align::END);
  titleArea.set_halign(Gtk::Align::FILL);
  titleArea.set_margin(8);
  // Made by hand, since pageText would let the title wrap; it therefore repeats the plain-text
  // setting and the length limit, and is recorded in both lists below.
  auto& title = *Gtk::make_managed<Gtk::Label>();
  title.set_use_markup(false);
  title.set_text(DisplayText::shown(card.title, maximumTextBytes));
  title.add_css_class(SNSPreviewStyle::captionClass);
  title.add_css_class(SNSPreviewStyle::overlayTitleClass);
  title.set_halign(Gtk::Align::START);
  title.set_xalign(0);
  title.set_single_line_mode(true);
  title.set_ellipsize(Pango::EllipsizeMode::END);
  title.set_max_width_chars(overlayTitleMaxChars);
  titleArea.append(title);
  image.add_overlay(titleArea);
  titles_.push_back(&title);
  texts_.push_back(&title);
  box.append(image);
  if (card.domain) {
    // The host is limited before it goes into the phrase, and pageText limits the finished line
    // again. Zero lines lets a long host wrap instead of ending in an ellipsis.
    box.append(pageText(text("From %@", {DisplayText::shown(*card.domain, maximumTextBytes)}), secondaryCaption, 0));
  }
  return box;
}

Gtk::Widget& SNSCardSection::facebookCard(const SNSEffectiveCard& card) {
  Gtk::Box& box = column(0);
  frameToCardWidth(box);
  box.add_css_class(SNSPreviewStyle::frame3Class);
  box.append(cardImage(cardWidth, wideImageHeight(cardWidth)));
  Gtk::Box& texts = column(2);
  texts.add_css_class(SNSPreviewStyle::facebookTextClass);
  // Tested here because the host is dereferenced for upper-casing before appendLine could skip an
  // absent one.
  if (card.domain) {
    // The text is limited first so that upperCase works on a bounded string; pageText limits the
    // result again, as it may have grown.
    appendLine(texts, upperCase(DisplayText::shown(*card.domain, maximumTextBytes)), secondaryCaption, 1);
  }
  appendTitle(texts, card.title, {SNSPreviewStyle::calloutClass, SNSPreviewStyle::boldClass});
  appendLine(texts, card.description, secondaryCaption, 1);
  box.append(texts);
  return box;
}

Gtk::Widget& SNSCardSection::lineCard(const SNSEffectiveCard& card) {
  Gtk::Box& box = column(0);
  frameToCardWidth(box);
  box.add_css_class(SNSPreviewStyle::lineCardClass);
  box.add_css_class(SNSPreviewStyle::frame16Class);
  box.append(cardImage(cardWidth, wideImageHeight(cardWidth)));
  Gtk::Box& texts = column(3);
  texts.set_margin(10);
  appendTitle(texts, card.title, {SNSPreviewStyle::calloutClass, SNSPreviewStyle::semiboldClass});
  appendLine(texts, card.description, secondaryCaption, 1);
  // The host comes last here, while in the Facebook, Slack and Discord cards it stands above the
  // title.
  appendLine(texts, card.domain, secondaryCaption, 1);
  box.append(texts);
  return box;
}

Gtk::Widget& SNSCardSection::slackCard(const SNSEffectiveCard& card) {
  auto& row = *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
  frameToCardWidth(row);
  // Keeps the row at the height of its content, so that the bar beside the texts grows no longer
  // than they are.
  row.set_valign(Gtk::Align::START);
  auto& bar = *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
  bar.add_css_class(SNSPreviewStyle::slackBarClass);
  row.append(bar);
  Gtk::Box& texts = column(4);
  texts.set_hexpand(true);
  appendLine(texts, card.domain, secondaryCaption, 1);
  appendTitle(texts, card.title,
              {SNSPreviewStyle::calloutClass, SNSPreviewStyle::boldClass,
               SNSPreviewStyle::slackTitleClass});
  appendLine(texts, card.description, secondaryCaption, 3);
  // The narrower image keeps the wide ratio, since its height is derived from its own width.
  SNSCardImage& image = cardImage(slackImageWidth, wideImageHeight(slackImageWidth));
  image.add_css_class(SNSPreviewStyle::clip8Class);
  texts.append(image);
  row.append(texts);
  return row;
}

Gtk::Widget& SNSCardSection::discordCard(const SNSEffectiveCard& card) {
  auto& row = *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
  frameToCardWidth(row);
  row.set_valign(Gtk::Align::START);
  row.add_css_class(SNSPreviewStyle::discordCardClass);
  auto& bar = *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
  bar.add_css_class(SNSPreviewStyle::discordBarClass);
  row.append(bar);
  Gtk::Box& texts = column(4);
  texts.set_hexpand(true);
  texts.set_margin(12);
  // Zero lines: the host wraps without a line cap here, while the description below stops at
  // three.
  appendLine(texts, card.domain,
             {SNSPreviewStyle::caption2Class, SNSPreviewStyle::discordDomainClass}, 0);
  appendTitle(texts, card.title,
              {SNSPreviewStyle::calloutClass, SNSPreviewStyle::semiboldClass,
               SNSPreviewStyle::discordTitleClass});
  appendLine(texts, card.description,
             {SNSPreviewStyle::captionClass, SNSPreviewStyle::discordDescriptionClass}, 3);
  // The image goes after the texts, so absent lines above move it up rather than leave a gap.
  SNSCardImage& image = cardImage(discordImageWidth, wideImageHeight(discordImageWidth));
  image.add_css_class(SNSPreviewStyle::clip8Class);
  texts.append(image);
  row.append(texts);
  return row;
}

}  // namespace kvn
