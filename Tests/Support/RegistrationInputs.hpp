#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include <fmt/format.h>

// What a user gives the site registration sheet, for its benchmarks: a pasted list of page URLs
// and a site's sitemap.
namespace kvn::test {

// `count` page URLs of one site, one a line, as a list copied from a spreadsheet or a crawler's
// report gives them.
inline std::string pastedURLList(int count) {
  std::string pasted;
  for (int page = 0; page < count; ++page) {
    pasted += fmt::format("https://many.example/section/{}/page-{}.html\n", page / 100, page);
  }
  return pasted;
}

namespace SitemapText {

// A sitemap of `domain`'s pages, as long as `bytes` or a little shorter: as many pages as a
// site's list is offered with (5,000), each with a modification time and, to fill the size, the
// images of the page with their captions, as sites that list their images in the sitemap do.
inline std::string withImages(std::string_view domain, std::size_t bytes, int pages = 5'000) {
  static constexpr std::string_view head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\" "
      "xmlns:image=\"http://www.google.com/schemas/sitemap-image/1.1\">\n";
  static constexpr std::string_view tail = "</urlset>\n";
  static constexpr std::string_view caption =
      "A photograph that illustrates the article, with the long caption an editor wrote for it ";
  std::string text(head);
  text.reserve(bytes);
  const std::size_t room = bytes > head.size() + tail.size() ? bytes - head.size() - tail.size() : 0;
  const std::size_t perPage = room / static_cast<std::size_t>(pages);
  for (int page = 0; page < pages; ++page) {
    std::string entry = fmt::format(
        "<url><loc>https://{}/articles/{}/page-{}.html</loc><lastmod>2024-05-{:02}T09:30:00+09:00"
        "</lastmod><changefreq>weekly</changefreq><priority>0.5</priority>",
        domain, page / 100, page, page % 28 + 1);
    static constexpr std::string_view close = "</url>\n";
    for (int image = 0;; ++image) {
      std::string picture = fmt::format(
          "<image:image><image:loc>https://{}/images/{}-{}.jpg</image:loc><image:caption>",
          domain, page, image);
      const std::size_t fixed = entry.size() + picture.size() + close.size() +
                                std::string_view("</image:caption></image:image>").size();
      if (fixed >= perPage) break;
      std::string words;
      while (words.size() < std::min<std::size_t>(perPage - fixed, 2'000)) words += caption;
      words.resize(std::min<std::size_t>(perPage - fixed, 2'000));
      entry += picture + words + "</image:caption></image:image>";
    }
    text += entry;
    text += close;
  }
  text += tail;
  return text;
}

}  // namespace SitemapText

}  // namespace kvn::test
