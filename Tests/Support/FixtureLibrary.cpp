#include "Support/FixtureLibrary.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string_view>

#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNCore/Records/CaptureAttempt.hpp"
#include "KVNCore/Records/ItemMetadata.hpp"
#include "KVNCore/Records/KVNJSON.hpp"
#include "KVNCore/Text/ColorHash.hpp"
#include "Support/FixtureImage.hpp"
#include "Support/FixtureText.hpp"
#include "Support/UnflushedFileManager.hpp"

namespace kvn::test {

namespace {

namespace fs = std::filesystem;
using std::chrono::days;
using std::chrono::seconds;

// A site of the library: its host, the name its titles end with, and the first folder of its
// page paths.
struct Site {
  std::string host;
  std::string name;
  std::string section;
};

// The first sites; further ones are numbered.
const std::array<Site, 6> kSites = {{
    {"news.example.com", "Example News", "articles"},
    {"design.example.jp", "デザイン手帖", "notes"},
    {"shop.example.org", "Example Shop", "products"},
    {"blog.example.net", "開発ブログ", "posts"},
    {"docs.example.dev", "Example Docs", "guides"},
    {"tabi.example.jp", "旅のメモ", "trips"},
}};

// The first tags, Japanese and English in turn; further ones are numbered.
constexpr std::array<std::string_view, 10> kTagNames = {
    "ニュース",   "Design", "あとで読む",  "Reference",      "競合調査",
    "Typography", "採用",   "Inspiration", "マーケティング", "Landing pages"};

Site siteAt(std::int64_t index) {
  if (index < static_cast<std::int64_t>(kSites.size())) return kSites[index];
  return Site{fmt::format("site{}.example.com", index + 1), fmt::format("Site {}", index + 1),
              "pages"};
}

std::string tagAt(std::int64_t index) {
  if (index < static_cast<std::int64_t>(kTagNames.size())) return std::string(kTagNames[index]);
  return index % 2 == 0 ? fmt::format("タグ{}", index + 1) : fmt::format("tag {}", index + 1);
}

// The text as bytes, standing for an image where no picture is drawn.
std::vector<std::uint8_t> bytesOf(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// A number below `bound` (at least 1) from the engine. Plain modulo instead of a standard
// distribution, whose algorithm differs between standard libraries.
std::int64_t below(std::mt19937& random, std::int64_t bound) {
  return static_cast<std::int64_t>(random() % static_cast<std::uint32_t>(bound));
}

// Random item-id suffixes that depend only on the seed, in the canonical UUID form.
LibraryStore::UUIDProvider seededUUIDs(std::uint32_t seed) {
  auto random = std::make_shared<std::mt19937>(seed ^ 0x5bd1e995u);
  return [random] {
    const std::uint32_t a = (*random)(), b = (*random)(), c = (*random)(), d = (*random)();
    return fmt::format("{:08x}-{:04x}-4{:03x}-8{:03x}-{:04x}{:08x}", a, b >> 16, b & 0xfff, c >> 20,
                       c & 0xffff, d);
  };
}

// What an item of the library is made for.
enum class Role { plain, waiting, failed };

// The role of each item: the waiting and failed ones are spread over the list by the seed.
std::vector<Role> rolesOfItems(std::mt19937& random, const FixtureLibrary::Options& options) {
  std::vector<std::int64_t> order(static_cast<std::size_t>(options.itemCount));
  for (std::size_t index = 0; index < order.size(); ++index) {
    order[index] = static_cast<std::int64_t>(index);
  }
  // Fisher–Yates with the engine itself, so the order is the same with every standard library.
  for (std::size_t index = order.size(); index > 1; --index) {
    std::swap(order[index - 1],
              order[static_cast<std::size_t>(below(random, static_cast<std::int64_t>(index)))]);
  }
  std::vector<Role> roles(order.size(), Role::plain);
  std::int64_t position = 0;
  for (; position < options.waitingCount; ++position) roles[order[position]] = Role::waiting;
  for (; position < options.waitingCount + options.failedCount; ++position) {
    roles[order[position]] = Role::failed;
  }
  return roles;
}

// The age of an item's latest capture: about half within the last three months, a third
// between three months and a year, and a fifth older than a year.
seconds latestCaptureAge(std::mt19937& random) {
  const std::int64_t share = below(random, 100);
  const std::int64_t day = share < 50   ? 1 + below(random, 80)
                           : share < 80 ? 100 + below(random, 250)
                                        : 400 + below(random, 400);
  return days(day) + seconds(below(random, 86'400));
}

void writeWholeFile(const fs::path& file, std::string_view text) {
  std::ofstream stream(file, std::ios::binary | std::ios::trunc);
  stream.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!stream.flush()) throw std::runtime_error("cannot write " + file.string());
}

std::string wholeFile(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// Writes the items of one library; holds what every item needs.
class Generator {
 public:
  Generator(const fs::path& library, const FixtureLibrary::Options& options, FileManager& files)
      : options_(options),
        random_(options.seed),
        store_(library, files, seededUUIDs(options.seed)) {}

  FixtureLibrary::Summary run() {
    store_.ensureLibraryExists();
    for (std::int64_t index = 0; index < options_.hostCount; ++index) {
      summary_.hosts.push_back(siteAt(index).host);
    }
    for (std::int64_t index = 0; index < options_.tagCount; ++index) {
      summary_.tags.push_back(tagAt(index));
    }
    const std::vector<Role> roles = rolesOfItems(random_, options_);
    std::int64_t waitingSoFar = 0;
    std::int64_t failedSoFar = 0;
    for (std::int64_t index = 0; index < options_.itemCount; ++index) {
      const Role role = roles[static_cast<std::size_t>(index)];
      const std::int64_t ordinal = role == Role::waiting  ? waitingSoFar++
                                   : role == Role::failed ? failedSoFar++
                                                          : 0;
      makeItem(index, role, ordinal);
    }
    for (std::int64_t index = 0; index < options_.brokenCount; ++index) makeBrokenRecord(index);
    for (std::int64_t index = 0; index < options_.newerFormatCount; ++index) {
      makeNewerFormatRecord(index);
    }
    return std::move(summary_);
  }

 private:
  // The page of one item: where it is, what it is about and how it looks.
  struct ItemPage {
    Site site;
    std::string url;
    FixtureText::Topics about;
    std::string title;
    std::string description;
    std::uint32_t variation = 0;
    bool hasOpenGraphImage = false;
  };

  ItemPage makePage(std::int64_t index, std::string_view slugPrefix) {
    ItemPage page;
    page.site = siteAt(index % options_.hostCount);
    page.about = FixtureText::topics(random_);
    page.url =
        fmt::format("https://{}/{}/{}{}", page.site.host, page.site.section, slugPrefix, index + 1);
    page.title = below(random_, 3) == 0
                     ? FixtureText::englishTitle(random_, page.about, page.site.name)
                     : FixtureText::japaneseTitle(random_, page.about, page.site.name);
    page.description = FixtureText::description(random_, page.about);
    page.variation = random_();
    page.hasOpenGraphImage = below(random_, 2) == 0;
    return page;
  }

  CaptureAttempt succeeded(const ItemPage& page, std::int64_t generation, Date capturedAt) {
    const FixtureImage::Colour siteColour =
        FixtureImage::colourOfHexText(ColorHash::hexColor(page.site.host));
    CaptureAttempt attempt{
        .status = CaptureStatus::succeeded,
        .format = CaptureFormat::png,
        .pixelWidth = options_.imageWidth,
        .pixelHeight = options_.imageHeight,
        .scale = 1.0,
        .title = page.title,
        .capturedAt = capturedAt,
        .metaFetched = true,
        .pageDescription = page.description,
        .bodyText = FixtureText::bodyText(random_, page.about, options_.shortestBodyBytes,
                                          options_.longestBodyBytes)};
    if (options_.drawsImages) {
      attempt.imageData = FixtureImage::pagePNG(FixtureImage::Page{.width = options_.imageWidth,
                                                                   .height = options_.imageHeight,
                                                                   .siteColour = siteColour,
                                                                   .variation = page.variation,
                                                                   .generation = generation});
      attempt.faviconData = FixtureImage::badgePNG(32, 32, siteColour);
      if (page.hasOpenGraphImage)
        attempt.ogImageData = FixtureImage::badgePNG(240, 126, siteColour);
    } else {
      attempt.imageData = bytesOf(fmt::format("png-{}-{}", page.url, generation));
      attempt.faviconData = bytesOf("favicon");
      if (page.hasOpenGraphImage) attempt.ogImageData = bytesOf("og-image");
    }
    return attempt;
  }

  CaptureAttempt failed(Date capturedAt) {
    const std::array<FailureReason, 3> reasons = {FailureReason::timeout, FailureReason::httpError,
                                                  FailureReason::renderError};
    return CaptureAttempt{.status = CaptureStatus::failed,
                          .failureReason = reasons[static_cast<std::size_t>(below(random_, 3))],
                          .capturedAt = capturedAt};
  }

  // Ingests `successes` successful captures and then, when `endsInFailure`, a failed one, the
  // latest `age` before now and the earlier ones a few weeks apart; the record as saved last.
  ItemMetadata captured(const ItemPage& page, std::int64_t successes, bool endsInFailure,
                        seconds age) {
    const std::int64_t total = successes + (endsInFailure ? 1 : 0);
    const seconds spacing = days(10 + below(random_, 30));
    std::vector<ItemMetadata> known;
    for (std::int64_t generation = 1; generation <= total; ++generation) {
      const Date at = options_.now - age - spacing * (total - generation);
      const CaptureAttempt attempt =
          generation <= successes ? succeeded(page, generation, at) : failed(at);
      ItemMetadata saved = store_.ingest(page.url, attempt, std::nullopt, &known);
      known.assign(1, std::move(saved));
    }
    return known.front();
  }

  // One to three tags for most items, none for about one in six; item `index` below the tag
  // count gets tag `index`, so every tag is used.
  std::vector<ItemTag> tagsOfItem(std::int64_t index) {
    std::vector<ItemTag> tags;
    if (options_.tagCount == 0) return tags;
    const auto add = [&tags](std::string name) {
      for (const ItemTag& tag : tags) {
        if (tag.name == name) return;
      }
      tags.push_back(ItemTag{.name = std::move(name), .origin = TagOrigin::manual});
    };
    if (index < options_.tagCount) add(tagAt(index));
    if (below(random_, 6) == 0) return tags;
    const std::int64_t count = 1 + below(random_, 3);
    for (std::int64_t tag = 0; tag < count; ++tag) add(tagAt(below(random_, options_.tagCount)));
    return tags;
  }

  void makeItem(std::int64_t index, Role role, std::int64_t ordinal) {
    const ItemPage item = makePage(index, "story-");
    const seconds age = latestCaptureAge(random_);
    const std::int64_t successes =
        below(random_, 3) == 0 ? 1 : 1 + below(random_, options_.maximumGenerations);
    const std::vector<ItemTag> tags = tagsOfItem(index);
    const Date waitingSince = options_.now - days(1 + below(random_, 5));

    ItemMetadata saved;
    if (role == Role::waiting && ordinal == 0) {
      // A page put on the list before it was ever captured.
      std::vector<ItemMetadata> none;
      saved = store_.registerCaptureWaiting(item.url, waitingSince, &none).item;
    } else {
      const bool failsFirst = role == Role::failed && ordinal == 0;
      saved = captured(item, failsFirst ? 0 : successes, role == Role::failed, age);
    }
    const bool reminds = role == Role::plain &&
                         static_cast<std::int64_t>(summary_.reminderIDs.size()) <
                             options_.reminderCount;
    if (!tags.empty() || reminds) {
      if (!tags.empty()) saved.tags = tags;
      if (reminds) saved.schedule = ScheduleInfo{.rule = "0 9 * * 1", .timezone = "Asia/Tokyo"};
      store_.saveItem(saved);
    }
    if (role == Role::waiting && ordinal > 0) {
      const std::vector<ItemMetadata> known = {saved};
      saved = store_.registerCaptureWaiting(item.url, waitingSince, &known).item;
    }
    summary_.itemIDs.push_back(saved.id);
    summary_.imageCount += saved.successfulCaptureCount();
    if (role == Role::waiting) summary_.waitingIDs.push_back(saved.id);
    if (role == Role::failed) summary_.failedIDs.push_back(saved.id);
    if (reminds) summary_.reminderIDs.push_back(saved.id);
  }

  // An item folder whose record was cut off in the middle, as by a write that never finished
  // on a file system without atomic renames.
  void makeBrokenRecord(std::int64_t index) {
    const ItemPage item = makePage(index, "broken-");
    const ItemMetadata saved = captured(item, 1, false, latestCaptureAge(random_));
    const fs::path record = store_.metadataURL(saved.id);
    const std::string text = wholeFile(record);
    writeWholeFile(record, std::string_view(text).substr(0, text.size() / 2));
    summary_.brokenIDs.push_back(saved.id);
  }

  // An item folder whose record a newer version of the application wrote.
  void makeNewerFormatRecord(std::int64_t index) {
    const ItemPage item = makePage(index, "newer-");
    const ItemMetadata saved = captured(item, 1, false, latestCaptureAge(random_));
    const fs::path record = store_.metadataURL(saved.id);
    JSON object = JSON::parse(wholeFile(record));
    object["schemaVersion"] = ItemMetadata::currentSchemaVersion + 1;
    writeWholeFile(record, object.dump(2));
    summary_.newerFormatIDs.push_back(saved.id);
  }

  const FixtureLibrary::Options& options_;
  std::mt19937 random_;
  LibraryStore store_;
  FixtureLibrary::Summary summary_;
};

void requireConsistent(const FixtureLibrary::Options& options) {
  const bool negative = options.itemCount < 0 || options.tagCount < 0 || options.waitingCount < 0 ||
                        options.failedCount < 0 || options.reminderCount < 0 ||
                        options.brokenCount < 0 ||
                        options.newerFormatCount < 0;
  if (negative) throw std::invalid_argument("a count is negative");
  if (options.hostCount < 1) throw std::invalid_argument("a library needs at least one site");
  if (options.maximumGenerations < 1) {
    throw std::invalid_argument("an item needs at least one generation");
  }
  if (options.waitingCount + options.failedCount + options.reminderCount > options.itemCount) {
    throw std::invalid_argument("more waiting, failed and reminder items than items");
  }
  if (options.shortestBodyBytes > options.longestBodyBytes) {
    throw std::invalid_argument("the shortest body text is longer than the longest");
  }
}

}  // namespace

FixtureLibrary::Options FixtureLibrary::doneWhen(Date now) {
  return Options{.itemCount = 40,
                 .hostCount = 3,
                 .tagCount = 5,
                 .waitingCount = 2,
                 .failedCount = 1,
                 .brokenCount = 1,
                 .seed = 1,
                 .now = now};
}

FixtureLibrary::Options FixtureLibrary::mixed(std::int64_t itemCount) {
  constexpr std::int64_t itemsPerHost = 40;
  return Options{.itemCount = itemCount,
                 .hostCount = std::max<std::int64_t>(3, itemCount / itemsPerHost),
                 .tagCount = 20,
                 .waitingCount = itemCount / 50,
                 .failedCount = itemCount / 30,
                 .reminderCount = itemCount / 40};
}

Date FixtureLibrary::wholeSecondsNow() {
  return std::chrono::time_point_cast<seconds>(std::chrono::system_clock::now());
}

FixtureLibrary::Summary FixtureLibrary::generate(const fs::path& library, const Options& options,
                                                 FileManager* files) {
  requireConsistent(options);
  std::error_code error;
  if (fs::exists(library / "items", error)) {
    throw std::invalid_argument(library.string() + " already holds a library");
  }
  UnflushedFileManager unflushed;
  return Generator(library, options, files ? *files : unflushed).run();
}

}  // namespace kvn::test
