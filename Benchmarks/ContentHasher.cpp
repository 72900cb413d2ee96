// kvn-bench-ContentHasher: the content hasher on ordinary pages of 1 MB and of 16 MB (the size
// limit), to see that its standard time limit leaves such pages far inside it.

#include <benchmark/benchmark.h>

#include <string>
#include <variant>

#include "KVNCore/Text/ContentHasher.hpp"

namespace {

// A news page's HTML: a head with a style sheet and a script, then articles with headings,
// paragraphs of Japanese and English, links, dates and times, and comments.
std::string ordinaryPage(std::size_t bytes) {
  std::string html =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>ニュース</title>"
      "<style>body { margin: 0 } .a { color: red }</style>"
      "<script>window.config = { start: \"2024-05-01T07:15:00Z\" };</script></head><body>";
  const std::string article =
      "<article class=\"story\"><!-- story -->\n  <h2><a href=\"/news/1\">市の図書館が改装</a></h2>\n"
      "  <p class=\"date\">2024年5月1日 7:15</p>\n"
      "  <p>図書館は 5 月 3 日から休館します。The reading room reopens on 2024-06-01 at 9:30.</p>\n"
      "  <script>track(\"story\");</script>\n</article>\n";
  while (html.size() < bytes) html += article;
  return html + "</body></html>";
}

void hashOrdinaryPage(benchmark::State& state) {
  const std::string html = ordinaryPage(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    const kvn::ContentHasher::Result digest = kvn::ContentHasher::hash(html);
    if (!std::holds_alternative<std::string>(digest)) state.SkipWithError("no digest");
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(html.size()));
}
BENCHMARK(hashOrdinaryPage)->Arg(1 << 20)->Arg(16 * 1024 * 1024 - 4096)->Unit(benchmark::kMillisecond);

}  // namespace
