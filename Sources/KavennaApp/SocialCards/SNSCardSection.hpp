#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <gdkmm/texture.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "KVNCore/Records/OGPMetadata.hpp"
#include "KVNCore/SocialCards/SNSEffectiveCard.hpp"
#include "KVNCore/SocialCards/SNSPresenter.hpp"
#include "KavennaApp/SocialCards/SNSCardImage.hpp"

namespace kvn {

// One service's part of the social-card preview: the service's name above its link card drawn
// as the service draws it, with its fonts, line limits, colours and image box. X shows both of
// its layouts, the small card and the large one, each under its raw name, with a badge on the
// one the page's twitter:card chooses. Every text of the page is shown as plain text, cut at
// its line limit with "…". Every image box shows the one saved Open Graph image, set later
// through setImage. Main thread only.
class SNSCardSection : public Gtk::Box {
 public:
  // The style classes of a line of text.
  using Style = std::vector<const char*>;

  // The width of every card.
  static constexpr int cardWidth = 460;
  // The small X card's square image and height.
  static constexpr int xSummaryImageSize = 110;
  // The wide image boxes have the 1.91 : 1 shape of the services' large cards; Slack and Discord
  // draw theirs inside the bar and margins of their embed.
  static constexpr double wideImageAspectRatio = 1.91;
  static constexpr int slackImageWidth = cardWidth - 60;
  static constexpr int discordImageWidth = cardWidth - 32;
  // Every text of the page in the preview (card lines, the header, the window title, findings
  // that quote a value) is cut to this many bytes before it is laid out: three lines of the
  // widest card hold about 250 characters, and laying out a page's megabyte-long text only to
  // cut it would hold up the window.
  static constexpr std::size_t maximumTextBytes = 600;
  // Every card but X's large one shows at most this many lines of the title.
  static constexpr int titleLines = 2;

  // `ogp` is the item's metadata, for the X badge's text.
  SNSCardSection(SNSPresenter presenter, const SNSEffectiveCard& card,
                 const std::optional<OGPMetadata>& ogp);

  // Shows `image` in every image box of the section, or the placeholder for null.
  void setImage(const Glib::RefPtr<Gdk::Texture>& image);

  // The height of a wide image box `width` pixels wide, to the nearest pixel.
  static int wideImageHeight(int width);

  // The badge's text, by the item's twitter:card: not given, one of the two layouts, or any
  // other value (the empty text included).
  static std::string appliedBadgeText(const std::optional<OGPMetadata>& ogp);

  // For tests.
  SNSPresenter presenter() const { return presenter_; }
  const std::vector<SNSCardImage*>& images() const { return images_; }
  // The title line of each card drawing, in drawing order.
  const std::vector<Gtk::Label*>& titleLabels() const { return titles_; }
  // Every line of page text shown, in drawing order.
  const std::vector<Gtk::Label*>& textLabels() const { return texts_; }
  // X only: the layout whose row carries the badge, and the badge.
  std::optional<XCardKind> badgedLayout() const { return badgedLayout_; }
  Gtk::Label* badge() const { return badge_; }

 private:
  // A line of page text with its style and line limit (0: none).
  Gtk::Label& pageText(const std::string& text, const Style& classes, int lines);
  // Appends the line when there is one.
  void appendLine(Gtk::Box& texts, const std::optional<std::string>& text, const Style& classes,
                  int lines);
  // Appends the card's title in its style, at most titleLines lines.
  void appendTitle(Gtk::Box& texts, const std::string& title, const Style& classes);
  // The section's card for its service.
  Gtk::Widget& xCards(const SNSEffectiveCard& card, const std::optional<OGPMetadata>& ogp);
  Gtk::Widget& variantRow(XCardKind layout, bool applied, const std::optional<OGPMetadata>& ogp);
  Gtk::Widget& xSummaryCard(const SNSEffectiveCard& card);
  Gtk::Widget& xLargeImageCard(const SNSEffectiveCard& card);
  Gtk::Widget& facebookCard(const SNSEffectiveCard& card);
  Gtk::Widget& lineCard(const SNSEffectiveCard& card);
  Gtk::Widget& slackCard(const SNSEffectiveCard& card);
  Gtk::Widget& discordCard(const SNSEffectiveCard& card);
  SNSCardImage& cardImage(int width, int height);

  SNSPresenter presenter_;
  std::vector<SNSCardImage*> images_;
  std::vector<Gtk::Label*> titles_;
  std::vector<Gtk::Label*> texts_;
  std::optional<XCardKind> badgedLayout_;
  Gtk::Label* badge_ = nullptr;
};

}  // namespace kvn
