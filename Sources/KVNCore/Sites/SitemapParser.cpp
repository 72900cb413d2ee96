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

// Reads UTF-32 text as UTF-8 for the parser. libxml2 recognises UTF-32 from the first bytes but
// fails to decode such documents (with or without a byte order mark, with an encoding
// declaration), so on its own it would never see their markup, a document type declaration
// included. None when the data does not begin like UTF-32 XML (a byte order mark, or "<" as one
// UTF-32 code unit). A code unit that does not convert ends the text, as a malformed document
// ends the parse.
std::optional<std::string> utf32AsUTF8(std::string_view data) {
  struct Form {
    std::string_view start;
    const char* encoding;
    std::size_t skipped;
  };
  static constexpr Form kForms[] = {
      {std::string_view("\xFF\xFE\x00\x00", 4), "UTF-32LE", 4},
      {std::string_view("\x00\x00\xFE\xFF", 4), "UTF-32BE", 4},
      {std::string_view("<\x00\x00\x00", 4), "UTF-32LE", 0},
      {std::string_view("\x00\x00\x00<", 4), "UTF-32BE", 0},
  };
  for (const Form& form : kForms) {
    if (!data.starts_with(form.start)) continue;
    std::string_view units = data.substr(form.skipped);
    units = units.substr(0, units.size() - units.size() % 4);
    gsize convertible = units.size();
    for (int attempt = 0; attempt < 2; ++attempt) {
      gsize read = 0;
      gsize written = 0;
      GError* error = nullptr;
      const GCharPtr converted(g_convert(units.data(), static_cast<gssize>(convertible),
                                         "UTF-8", form.encoding, &read, &written, &error));
      if (converted) return std::string(converted.get(), written);
      g_clear_error(&error);
      // Convert again up to the code unit that failed.
      convertible = read - read % 4;
    }
    return std::string();
  }
  return std::nullopt;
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
  Delegate(std::int64_t maxURLs, std::size_t maxURLBytes, std::int64_t maxProcessedLocations)
      : maxURLs_(maxURLs),
        maxURLBytes_(maxURLBytes),
        maxProcessedLocations_(maxProcessedLocations) {}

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

  const std::int64_t maxURLs_;
  const std::size_t maxURLBytes_;
  const std::int64_t maxProcessedLocations_;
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

void Delegate::didStartElement(ElementName name) {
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

SitemapParseResult parse(std::string_view data, std::int64_t maxURLs) {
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

  Delegate delegate(locationLimit, maxURLBytes, maxProcessedLocations);
  if (const std::optional<std::string> converted = utf32AsUTF8(data)) {
    // The text is UTF-8 now, whatever its declaration says.
    delegate.parse(*converted, XML_PARSE_IGNORE_ENC);
  } else {
    delegate.parse(data, 0);
  }
  if (delegate.refusedDocumentType()) {
    return SitemapParseResult{.kind = SitemapKind::unknown, .locations = {}, .truncated = true};
  }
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
