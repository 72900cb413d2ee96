// kvn-sitemap-bench FILE
//   Runs the sitemap parser on a sitemap or sitemap index, or the robots.txt reader on a file
//   whose name ends in ".txt", and prints one line:
//     kind=urlset|index|unknown|robots urls=N truncated=0|1 seconds=S
//   The time covers the parse alone, not reading the file; for robots.txt, truncated=1 means the
//   file was longer than the part that is read.
//
// kvn-sitemap-bench --write FILE URLS [BYTES]
//   Writes a sitemap of URLS entries, each with the usual optional fields, padded with a comment
//   to BYTES bytes when given, to measure the parser on sizes up to its 20 MiB limit.

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "KVNCore/Sites/SitemapParser.hpp"

namespace {

std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

int writeSitemap(const std::filesystem::path& file, std::uint64_t urls, std::uint64_t bytes) {
  std::string document =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
  for (std::uint64_t i = 1; i <= urls; ++i) {
    document += fmt::format(
        "  <url>\n    <loc>https://example.com/articles/{}/page-{}.html</loc>\n"
        "    <lastmod>2024-05-{:02}T12:00:00+00:00</lastmod>\n"
        "    <changefreq>weekly</changefreq>\n    <priority>0.5</priority>\n  </url>\n",
        i / 100, i, 1 + i % 28);
  }
  const std::string end = "</urlset>\n";
  // The padding is a comment of many short lines, the way large generated files carry notes.
  const std::string commentStart = "<!--\n";
  const std::string commentEnd = "-->\n";
  const std::size_t fixed = document.size() + end.size() + commentStart.size() + commentEnd.size();
  if (bytes > fixed) {
    document += commentStart;
    std::string line(79, 'x');
    line += '\n';
    std::size_t left = bytes - fixed;
    while (left >= line.size()) {
      document += line;
      left -= line.size();
    }
    document.append(left, 'x');
    document += commentEnd;
  }
  document += end;
  std::ofstream out(file, std::ios::binary);
  out << document;
  if (!out) {
    std::cerr << "kvn-sitemap-bench: cannot write " << file << "\n";
    return 1;
  }
  std::cout << fmt::format("wrote {} ({} bytes, {} urls)\n", file.string(), document.size(), urls);
  return 0;
}

const char* kindName(kvn::SitemapKind kind) {
  switch (kind) {
    case kvn::SitemapKind::urlset:
      return "urlset";
    case kvn::SitemapKind::index:
      return "index";
    case kvn::SitemapKind::unknown:
      return "unknown";
  }
  return "unknown";
}

int parseFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::cerr << "kvn-sitemap-bench: cannot read " << file << "\n";
    return 1;
  }
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const bool robots = file.extension() == ".txt";

  const auto start = std::chrono::steady_clock::now();
  std::string kind;
  std::size_t urls = 0;
  bool truncated = false;
  if (robots) {
    urls = kvn::SitemapParser::sitemapURLs(data).size();
    kind = "robots";
    truncated = data.size() > kvn::SitemapParser::maxRobotsBytes;
  } else {
    const kvn::SitemapParseResult result =
        kvn::SitemapParser::parse(data, kvn::SitemapParser::maxURLs);
    kind = kindName(result.kind);
    urls = result.locations.size();
    truncated = result.truncated;
  }
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  std::cout << fmt::format("kind={} urls={} truncated={} seconds={:.6f}\n", kind, urls,
                           truncated ? 1 : 0, seconds.count());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) return parseFile(argv[1]);
  if ((argc == 4 || argc == 5) && std::string_view(argv[1]) == "--write") {
    const auto urls = number(argv[3]);
    const auto bytes = argc == 5 ? number(argv[4]) : std::optional<std::uint64_t>(0);
    if (urls && bytes) return writeSitemap(argv[2], *urls, *bytes);
  }
  std::cerr << "usage: kvn-sitemap-bench FILE\n"
               "       kvn-sitemap-bench --write FILE URLS [BYTES]\n";
  return 2;
}
