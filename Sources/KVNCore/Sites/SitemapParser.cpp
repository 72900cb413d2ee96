#include "KVNCore/Sites/SitemapParser.hpp"

#include <glib.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "KVNCore/Text/ASCIICase.hpp"
#include "KVNCore/Text/UnicodeWhitespace.hpp"
#include "KVNPlatform/Base/GLibPtr.hpp"

namespace kvn::SitemapParser {

namespace {

// The parser's options: no network access, and none of DTD loading, DTD default attributes or
// entity substitution. Errors and warnings go to the silent handler below, never to stderr.
constexpr int kParserOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// The data converted from `encoding` to UTF-8. A sequence that does not convert ends the text,
// as a malformed document ends the parse; an encoding the system does not know gives no text.
std::string convertedToUTF8(std::string_view data, const char* encoding, std::size_t unitSize) {
  gsize convertible = data.size() - data.size() % unitSize;
  for (int attempt = 0; attempt < 2; ++attempt) {
    gsize read = 0;
    gsize written = 0;
    GError* error = nullptr;
    const GCharPtr converted(g_convert(data.data(), static_cast<gssize>(convertible), "UTF-8",
                                       encoding, &read, &written, &error));
    if (converted) return std::string(converted.get(), written);
    g_clear_error(&error);
    // Convert again up to the code unit that failed.
    convertible = read - read % unitSize;
  }
  return std::string();
}

// The encoding named by the XML declaration at the start of ASCII-compatible data (after an
// optional UTF-8 byte order mark); none when there is no declaration or it names none.
std::optional<std::string> declaredEncoding(std::string_view data) {
  if (data.starts_with("\xEF\xBB\xBF")) data.remove_prefix(3);
  if (!data.starts_with("<?xml")) return std::nullopt;
  const std::string_view declaration = data.substr(0, data.find("?>"));
  const std::size_t name = declaration.find("encoding");
  if (name == std::string_view::npos) return std::nullopt;
  const std::size_t quote = declaration.find_first_of("\"'", name);
  if (quote == std::string_view::npos) return std::nullopt;
  const std::size_t end = declaration.find(declaration[quote], quote + 1);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(declaration.substr(quote + 1, end - quote - 1));
}

// A document as the parser is given it: UTF-8 text, either the data itself or a converted copy.
struct UTF8Document {
  std::string converted;
  bool isConverted = false;
  // The data is in an encoding whose markup cannot be measured (EBCDIC).
  bool refused = false;
};

// Reads the data as UTF-8 for the parser. UTF-16 and UTF-32 are recognised from their first
// bytes (a byte order mark, or "<" as one code unit), as the parser itself recognises them;
// other data is converted from the encoding its declaration names unless that is UTF-8 or
// ASCII. libxml2 would decode most of these itself, but UTF-32 not at all, and the attribute
// count below must read the same characters as the parser.
UTF8Document asUTF8(std::string_view data) {
  struct Form {
    std::string_view start;
    const char* encoding;
    std::size_t skipped;
    std::size_t unitSize;
  };
  static constexpr Form kForms[] = {
      {std::string_view("\xFF\xFE\x00\x00", 4), "UTF-32LE", 4, 4},
      {std::string_view("\x00\x00\xFE\xFF", 4), "UTF-32BE", 4, 4},
      {std::string_view("<\x00\x00\x00", 4), "UTF-32LE", 0, 4},
      {std::string_view("\x00\x00\x00<", 4), "UTF-32BE", 0, 4},
      {std::string_view("\xFF\xFE", 2), "UTF-16LE", 2, 2},
      {std::string_view("\xFE\xFF", 2), "UTF-16BE", 2, 2},
      {std::string_view("<\x00", 2), "UTF-16LE", 0, 2},
      {std::string_view("\x00<", 2), "UTF-16BE", 0, 2},
  };
  for (const Form& form : kForms) {
    if (!data.starts_with(form.start)) continue;
    return UTF8Document{convertedToUTF8(data.substr(form.skipped), form.encoding, form.unitSize),
                        true, false};
  }
  // "<?xm" in EBCDIC, which libxml2 also recognises.
  if (data.starts_with("\x4C\x6F\xA7\x94")) return UTF8Document{{}, false, true};
  const std::optional<std::string> encoding = declaredEncoding(data);
  if (!encoding) return UTF8Document{};
  const std::string name = asciiLowercased(*encoding);
  if (name == "utf-8" || name == "utf8" || name == "us-ascii" || name == "ascii") {
    return UTF8Document{};
  }
  return UTF8Document{convertedToUTF8(data, encoding->c_str(), 1), true, false};
}

// What the measure of a document's markup found.
enum class MarkupScan { withinLimits, tooManyAttributes, cancelled };

// Counts the attributes of every start tag of UTF-8 text: the "=" signs outside quoted values
// between "<" and ">", with comments, character data sections, processing instructions,
// declarations and end tags passed over. The XML parser stops at any markup this reading would
// take otherwise, so it never meets a longer element than this count allows.
MarkupScan scanMarkup(std::string_view text, const std::function<bool()>& isCancelled) {
  constexpr std::size_t kCheckInterval = 65536;
  std::size_t nextCheck = 0;
  std::size_t index = 0;
  const auto skipPast = [&](std::size_t from, std::string_view end) {
    const std::size_t found = text.find(end, from);
    return found == std::string_view::npos ? text.size() : found + end.size();
  };
  while (index < text.size()) {
    if (index >= nextCheck) {
      if (isCancelled && isCancelled()) return MarkupScan::cancelled;
      nextCheck = index + kCheckInterval;
    }
    const std::size_t open = text.find('<', index);
    if (open == std::string_view::npos) break;
    const std::string_view rest = text.substr(open);
    if (rest.starts_with("<!--")) {
      index = skipPast(open + 4, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      index = skipPast(open + 9, "]]>");
    } else if (rest.starts_with("<?")) {
      index = skipPast(open + 2, "?>");
    } else if (rest.starts_with("<!") || rest.starts_with("</")) {
      index = skipPast(open + 2, ">");
    } else {
      std::int64_t attributes = 0;
      char quote = 0;
      index = open + 1;
      for (; index < text.size(); ++index) {
        const char c = text[index];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '=') {
          if (++attributes > maxAttributesPerElement) return MarkupScan::tooManyAttributes;
        } else if (c == '>') {
          break;
        }
      }
      ++index;
    }
  }
  return MarkupScan::withinLimits;
}

// The sitemap's element names, compared in any letter case.
enum class ElementName { urlset, sitemapindex, loc, other };

bool equalsIgnoringASCIICase(const xmlChar* name, std::string_view lowercase) {
  for (const char expected : lowercase) {
    xmlChar c = *name++;
    if (c >= 'A' && c <= 'Z') c = static_cast<xmlChar>(c - 'A' + 'a');
    if (c != static_cast<xmlChar>(expected)) return false;
  }
  return *name == 0;
}

// A prefixed name such as image:loc keeps its prefix, so it matches none of the sitemap's own
// unprefixed names. Compared in place: a large document has hundreds of thousands of elements.
ElementName elementName(const xmlChar* localName, const xmlChar* prefix) {
  if (prefix) return ElementName::other;
  if (equalsIgnoringASCIICase(localName, "loc")) return ElementName::loc;
  if (equalsIgnoringASCIICase(localName, "urlset")) return ElementName::urlset;
  if (equalsIgnoringASCIICase(localName, "sitemapindex")) return ElementName::sitemapindex;
  return ElementName::other;
}

// Receives the parser's events for one document and collects the locations under the limits.
class Delegate {
 public:
  Delegate(std::int64_t maxURLs, std::size_t maxURLBytes, std::int64_t maxProcessedLocations,
           const std::function<bool()>& isCancelled)
      : maxURLs_(maxURLs),
        maxURLBytes_(maxURLBytes),
        maxProcessedLocations_(maxProcessedLocations),
        isCancelled_(isCancelled) {}

  // Runs the parser over the bytes, with this delegate receiving its events. `options` are
  // added to the parser's fixed ones.
  void parse(std::string_view data, int options);

  SitemapKind kind() const { return kind_; }
  std::vector<std::string>& locations() { return locations_; }
  bool truncated() const { return truncated_; }
  bool refusedDocumentType() const { return refusedDocumentType_; }

 private:
  static Delegate& from(void* context) { return *static_cast<Delegate*>(context); }

  static void startElement(void* context, const xmlChar* localName, const xmlChar* prefix,
                           const xmlChar*, int, const xmlChar**, int, int, const xmlChar**);
  static void endElement(void* context, const xmlChar* localName, const xmlChar* prefix,
                         const xmlChar*);
  static void characters(void* context, const xmlChar* text, int length);
  static void internalSubset(void* context, const xmlChar*, const xmlChar*, const xmlChar*);
  static void ignoreError(void*, xmlErrorPtr) {}
  static void ignoreGenericError(void*, const char*, ...) {}

  void didStartElement(ElementName name);
  void didEndLocation();
  void didFindCharacters(std::string_view text);
  void abort() { xmlStopParser(parser_); }
  // Counts one event of the parser and, every so many, stops the parse once it is cancelled.
  // True when the parse was stopped.
  bool stopIfCancelled();

  const std::int64_t maxURLs_;
  const std::size_t maxURLBytes_;
  const std::int64_t maxProcessedLocations_;
  const std::function<bool()>& isCancelled_;
  std::uint32_t eventsSinceCheck_ = 0;
  bool stopped_ = false;
  SitemapKind kind_ = SitemapKind::unknown;
  std::vector<std::string> locations_;
  bool truncated_ = false;
  bool inLoc_ = false;
  std::string locBuffer_;
  std::size_t locByteCount_ = 0;
  bool locIsTooLong_ = false;
  std::int64_t processedLocations_ = 0;
  bool refusedDocumentType_ = false;
  xmlParserCtxtPtr parser_ = nullptr;
};

void Delegate::parse(std::string_view data, int options) {
  static std::once_flag initialized;
  std::call_once(initialized, [] { xmlInitParser(); });

  // Encoding and input errors are reported without a parser context, through the thread's
  // generic error handler; silence it for this parse and restore it after.
  struct GenericErrorSilencer {
    xmlGenericErrorFunc saved = xmlGenericError;
    void* savedContext = xmlGenericErrorContext;
    GenericErrorSilencer() { xmlSetGenericErrorFunc(nullptr, &Delegate::ignoreGenericError); }
    ~GenericErrorSilencer() { xmlSetGenericErrorFunc(savedContext, saved); }
  } silencer;

  xmlSAXHandler handler{};
  handler.initialized = XML_SAX2_MAGIC;
  handler.startElementNs = &Delegate::startElement;
  handler.endElementNs = &Delegate::endElement;
  handler.characters = &Delegate::characters;
  handler.ignorableWhitespace = &Delegate::characters;
  // Character data written as CDATA is text like any other: a location may be written so.
  handler.cdataBlock = &Delegate::characters;
  // Called for every document type declaration, with or without an internal subset, before
  // any declaration inside it is read, whatever the document's encoding.
  handler.internalSubset = &Delegate::internalSubset;
  handler.serror = &Delegate::ignoreError;
  // No getEntity, resolveEntity or externalSubset handler: only the five predefined entities
  // exist, and nothing outside the document is ever read.

  struct ParserDeleter {
    void operator()(xmlParserCtxtPtr parser) const {
      if (parser->myDoc) xmlFreeDoc(parser->myDoc);
      xmlFreeParserCtxt(parser);
    }
  };
  // The parser reads the bytes from memory and detects UTF-16 and other encodings from their
  // first bytes itself.
  const std::unique_ptr<xmlParserCtxt, ParserDeleter> parser(
      xmlCreateMemoryParserCtxt(data.data(), static_cast<int>(data.size())));
  if (!parser) return;
  auto* ownHandler = static_cast<xmlSAXHandler*>(xmlMalloc(sizeof(xmlSAXHandler)));
  if (!ownHandler) return;
  *ownHandler = handler;
  // The context frees its handler with xmlFree, so the replacement is allocated with xmlMalloc.
  xmlFree(parser->sax);
  parser->sax = ownHandler;
  parser->userData = this;
  parser_ = parser.get();
  xmlCtxtUseOptions(parser_, kParserOptions | options);
  // The parser's own success or failure does not matter: what was collected before a break
  // stands.
  xmlParseDocument(parser_);
  parser_ = nullptr;
}

void Delegate::startElement(void* context, const xmlChar* localName, const xmlChar* prefix,
                            const xmlChar*, int, const xmlChar**, int, int, const xmlChar**) {
  from(context).didStartElement(elementName(localName, prefix));
}

void Delegate::endElement(void* context, const xmlChar* localName, const xmlChar* prefix,
                          const xmlChar*) {
  if (elementName(localName, prefix) == ElementName::loc) from(context).didEndLocation();
}

void Delegate::characters(void* context, const xmlChar* text, int length) {
  from(context).didFindCharacters(
      std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)));
}

void Delegate::internalSubset(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  Delegate& delegate = from(context);
  delegate.refusedDocumentType_ = true;
  delegate.abort();
}

bool Delegate::stopIfCancelled() {
  // Asked every so many events: the question may take a lock, and a document has hundreds of
  // thousands of events, each of them quick.
  constexpr std::uint32_t kEventsPerCheck = 256;
  if (stopped_) return true;
  if (!isCancelled_ || ++eventsSinceCheck_ < kEventsPerCheck) return false;
  eventsSinceCheck_ = 0;
  if (!isCancelled_()) return false;
  stopped_ = true;
  truncated_ = true;
  abort();
  return true;
}

void Delegate::didStartElement(ElementName name) {
  if (stopIfCancelled()) return;
  if (name == ElementName::sitemapindex) {
    kind_ = SitemapKind::index;
  } else if (name == ElementName::urlset) {
    kind_ = SitemapKind::urlset;
  } else if (name == ElementName::loc) {
    processedLocations_ += 1;
    if (processedLocations_ > maxProcessedLocations_) {
      truncated_ = true;
      abort();
      return;
    }
    inLoc_ = true;
    locBuffer_.clear();
    locByteCount_ = 0;
    locIsTooLong_ = false;
  }
}

void Delegate::didFindCharacters(std::string_view text) {
  if (stopIfCancelled()) return;
  if (!inLoc_ || locIsTooLong_) return;
  if (locByteCount_ + text.size() > maxURLBytes_) {
    locIsTooLong_ = true;
    truncated_ = true;
    locBuffer_.clear();
    return;
  }
  locBuffer_.append(text);
  locByteCount_ += text.size();
}

void Delegate::didEndLocation() {
  // An end tag without its start tag (a parser that recovers would deliver one) reads nothing.
  if (!inLoc_) return;
  inLoc_ = false;
  if (locIsTooLong_) return;
  const std::string_view trimmed = UnicodeWhitespace::trimmingWhitespaceAndNewlines(locBuffer_);
  if (trimmed.empty()) return;
  if (trimmed.size() > maxURLBytes_) {
    truncated_ = true;
    return;
  }
  if (static_cast<std::int64_t>(locations_.size()) >= maxURLs_) {
    truncated_ = true;
    abort();
    return;
  }
  locations_.emplace_back(trimmed);
}

// The line pieces of a text split at line feed, carriage return, both together, and the
// Unicode line and paragraph separators.
std::vector<std::string_view> lines(std::string_view text) {
  constexpr std::string_view kLineSeparator = "\xE2\x80\xA8";
  constexpr std::string_view kParagraphSeparator = "\xE2\x80\xA9";
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  std::size_t index = 0;
  while (index < text.size()) {
    std::size_t breakLength = 0;
    const std::string_view rest = text.substr(index);
    if (rest.starts_with("\r\n")) {
      breakLength = 2;
    } else if (rest[0] == '\n' || rest[0] == '\r') {
      breakLength = 1;
    } else if (rest.starts_with(kLineSeparator) || rest.starts_with(kParagraphSeparator)) {
      breakLength = 3;
    }
    if (breakLength == 0) {
      ++index;
      continue;
    }
    pieces.push_back(text.substr(start, index - start));
    index += breakLength;
    start = index;
  }
  if (start < text.size()) pieces.push_back(text.substr(start));
  return pieces;
}

// The text as valid UTF-8: an invalid or cut sequence becomes the replacement character.
std::string validUTF8(std::string_view text) {
  const GCharPtr valid(
      g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  return std::string(valid.get());
}

}  // namespace

SitemapParseResult parse(std::string_view data, std::int64_t maxURLs,
                         const std::function<bool()>& isCancelled) {
  const std::int64_t locationLimit = std::clamp<std::int64_t>(maxURLs, 0, SitemapParser::maxURLs);
  bool cut = false;
  if (data.size() > maxDocumentBytes) {
    data = data.substr(0, maxDocumentBytes);
    cut = true;
  }
  // A quick refusal of the common case, an HTML page served in place of a sitemap; declarations
  // in other encodings, which this byte search cannot see, are refused by the parser itself.
  if (data.find("<!DOCTYPE") != std::string_view::npos ||
      data.find("<!ENTITY") != std::string_view::npos) {
    return SitemapParseResult{.kind = SitemapKind::unknown, .locations = {}, .truncated = true};
  }

  const SitemapParseResult refused{.kind = SitemapKind::unknown, .locations = {}, .truncated = true};
  const UTF8Document document = asUTF8(data);
  if (document.refused) return refused;
  const std::string_view text = document.isConverted ? document.converted : data;
  switch (scanMarkup(text, isCancelled)) {
    case MarkupScan::withinLimits:
      break;
    case MarkupScan::tooManyAttributes:
    case MarkupScan::cancelled:
      return refused;
  }

  Delegate delegate(locationLimit, maxURLBytes, maxProcessedLocations, isCancelled);
  // A converted text is UTF-8, whatever its declaration says.
  delegate.parse(text, document.isConverted ? XML_PARSE_IGNORE_ENC : 0);
  if (delegate.refusedDocumentType()) return refused;
  return SitemapParseResult{.kind = delegate.kind(),
                            .locations = std::move(delegate.locations()),
                            .truncated = cut || delegate.truncated()};
}

std::vector<std::string> sitemapURLs(std::string_view robots) {
  // Cut at the byte limit; a character split by the cut becomes the replacement character.
  const std::string text = validUTF8(robots.substr(0, std::min(robots.size(), maxRobotsBytes)));

  std::vector<std::string> collected;
  std::unordered_set<std::string> seen;
  for (const std::string_view rawLine : lines(text)) {
    if (collected.size() >= maxRobotsSitemapURLs) break;
    const std::string_view line = UnicodeWhitespace::trimmingWhitespaceAndNewlines(rawLine);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string key =
        asciiLowercased(UnicodeWhitespace::trimmingWhitespace(line.substr(0, colon)));
    if (key != "sitemap") continue;
    const std::string_view value = UnicodeWhitespace::trimmingWhitespace(line.substr(colon + 1));
    if (value.empty() || value.size() > maxURLBytes) continue;
    if (!seen.emplace(value).second) continue;
    collected.emplace_back(value);
  }
  return collected;
}

}  // namespace kvn::SitemapParser
