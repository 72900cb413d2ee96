#pragma once

namespace kvn {

// What a sitemap document says it is: a list of pages, an index of further sitemaps, or
// neither.
enum class SitemapKind { urlset, index, unknown };

}  // namespace kvn
