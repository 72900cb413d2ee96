/*
 * Checks how SitemapParser turns the bytes of a sitemap or a robots.txt into a list of locations,
 * and what it gives back when input is malformed, hostile, too large or cancelled. Small helpers
 * build the input: one wraps entries in a urlset document, one generates numbered entries, and one
 * rewrites ASCII text as UTF-16 or UTF-32. The tests pass that input to parse or sitemapURLs and
 * compare the outcome with literal expectations, often row by row from a local table. Two outcomes
 * matter throughout: a partial result keeps the locations already read, while a refusal is kind
 * unknown, no locations and truncated set. The tests share no state, so their order does not
 * matter.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "KVNCore/Sites/SitemapParser.hpp"

namespace kvn {
namespace {

using Locations = std::vector<std::string>;

}  // namespace

// Results in brief: kind, count, flag and the first and last locations, shortened.
void PrintTo(const SitemapParseResult& result, std::ostream* out) {
  // GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in kvn beside
  // SitemapParseResult; inside the unnamed namespace it would not be found. The cut counts bytes,
  // not characters, so a multi-byte character at byte 60 may be split in the message.
  const auto brief = [](const std::string& text) {
    return text.size() <= 60 ? text : text.substr(0, 60) + "…";
  };
  // Indexed by the numeric value of the kind, so the order here must follow the order of the
  // enumerators in SitemapKind. A new enumerator needs a new string, or the lookup reads past the
  // end.
  const char* kinds[] = {"urlset", "index", "unknown"};
  *out << "{" << kinds[static_cast<int>(result.kind)] << ", " << result.locations.size()
       << " locations";
  // front() and back() are undefined on an empty vector, so a result without locations prints its
  // count alone.
  if (!result.locations.empty()) {
    *out << " [" << brief(result.locations.front()) << " … " << brief(result.locations.back())
         << "]";
  }
  *out << ", truncated " << result.truncated << "}";
}

namespace {

// The body goes in unescaped, which lets callers pass broken markup, CDATA or references as they
// are. The encoding name in the first line is also relied on by the wide-encoding test, which
// finds UTF-8 there and replaces it.
std::string urlset(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n" +
         body + "</urlset>\n";
}

// Numbering starts at 1, so the last entry ends in count itself: three entries give page1, page2
// and page3. The limit test uses this to work out which location must be the last one kept. A
// count of 0 gives an empty body.
std::string urlEntries(int count, const std::string& prefix = "https://example.com/page") {
  std::string body;
  for (int i = 1; i <= count; ++i) body += fmt::format("<url><loc>{}{}</loc></url>\n", prefix, i);
  return body;
}

// ASCII text in UTF-16 or UTF-32 code units of the given byte order, after an optional mark.
std::string wide(const std::string& ascii, int unitBytes, bool bigEndian, bool byteOrderMark) {
  // Each input byte becomes one whole code unit, which is right for ASCII alone: the two UTF-8
  // bytes of an accented letter would turn into two separate characters.
  std::string out;
  auto put = [&](char32_t character) {
    for (int i = 0; i < unitBytes; ++i) {
      // Picks which byte of the unit goes out at position i. For the letter A (0x41) in two bytes,
      // big-endian uses shifts 8 and 0 and writes 00 41; little-endian uses 0 and 8 and writes 41
      // 00.
      const int shift = 8 * (bigEndian ? unitBytes - 1 - i : i);
      out.push_back(static_cast<char>((character >> shift) & 0xFF));
    }
  };
  // The mark passes through the same routine as the text, so its bytes follow the chosen order and
  // width: FF FE for UTF-16LE, 00 00 FE FF for UTF-32BE.
  if (byteOrderMark) put(0xFEFF);
  // The cast to unsigned char keeps a byte above 127 from being sign-extended into a huge code
  // point where char is signed.
  for (const char c : ascii) put(static_cast<unsigned char>(c));
  return out;
}

TEST(SitemapParser, KindsAndLocations) {
  struct Case {
    const char* what;
    std::string data;
    SitemapKind kind;
    Locations locations;
    bool truncated;
  };
  // The flag is false in every row, including the malformed ones: input that breaks off or is not
  // XML ends the list early without counting as truncated. The gzip row gives its length
  // explicitly because its fourth byte is zero, and a string built from the bare literal would
  // stop after three bytes. The lower-case doctype row differs from the upper-case HTML page in
  // the next test, which is refused with the flag set.
  const Case cases[] = {
      {"a list of pages in document order, duplicates kept",
       urlset("<url><loc>https://example.com/</loc></url>"
              "<url><loc>https://example.com/b</loc><lastmod>2024-01-01</lastmod></url>"
              "<url><loc>https://example.com/</loc></url>"),
       SitemapKind::urlset,
       {"https://example.com/", "https://example.com/b", "https://example.com/"},
       false},
      {"an index gives its child sitemaps",
       "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">"
       "<sitemap><loc>https://example.com/a.xml</loc></sitemap>"
       "<sitemap><loc>https://example.com/b.xml</loc></sitemap></sitemapindex>",
       SitemapKind::index,
       {"https://example.com/a.xml", "https://example.com/b.xml"},
       false},
      {"locations without urlset or sitemapindex: kind unknown",
       "<pages><loc>https://example.com/x</loc></pages>",
       SitemapKind::unknown,
       {"https://example.com/x"},
       false},
      {"names in any letter case",
       "<URLSET><url><LOC>https://example.com/1</LOC></url>"
       "<url><Loc>https://example.com/2</Loc></url></URLSET>",
       SitemapKind::urlset,
       {"https://example.com/1", "https://example.com/2"},
       false},
      {"a prefixed image:loc is not a location",
       urlset("<url xmlns:image=\"http://www.google.com/schemas/sitemap-image/1.1\">"
              "<loc>https://example.com/p</loc><image:image><image:loc>"
              "https://example.com/i.png</image:loc></image:image></url>"),
       SitemapKind::urlset,
       {"https://example.com/p"},
       false},
      {"so is one whose prefix is not declared",
       urlset("<url><loc>https://example.com/p</loc><image:loc>https://example.com/i.png"
              "</image:loc></url>"),
       SitemapKind::urlset,
       {"https://example.com/p"},
       false},
      {"white space around a location is trimmed; empty ones are skipped silently",
       urlset("<url><loc>\n  https://example.com/a \t</loc></url><url><loc></loc></url>"
              "<url><loc>   </loc></url>"),
       SitemapKind::urlset,
       {"https://example.com/a"},
       false},
      {"character and entity references are decoded",
       urlset("<url><loc>https://example.com/?a=1&amp;b=&#50;</loc></url>"),
       SitemapKind::urlset,
       {"https://example.com/?a=1&b=2"},
       false},
      {"a location written as CDATA is read",
       urlset("<url><loc><![CDATA[https://example.com/?a=1&b=2]]></loc></url>"
              "<url><loc>https://example.com/<![CDATA[x]]>y</loc></url>"),
       SitemapKind::urlset,
       {"https://example.com/?a=1&b=2", "https://example.com/xy"},
       false},
      {"the last urlset or sitemapindex start tag sets the kind",
       "<sitemapindex><urlset><loc>https://example.com/</loc></urlset></sitemapindex>",
       SitemapKind::urlset,
       {"https://example.com/"},
       false},
      {"locations are not examined: any scheme and non-URLs pass to discovery",
       urlset("<url><loc>ftp://example.com/f</loc></url><url><loc>javascript:alert(1)</loc></url>"
              "<url><loc>not a url</loc></url>"),
       SitemapKind::urlset,
       {"ftp://example.com/f", "javascript:alert(1)", "not a url"},
       false},
      {"malformed half-way: what came before the break",
       urlset("<url><loc>https://example.com/1</loc></url><url><loc>https://example.com/2</lo"
              "c></url><url><loc>https://example.com/3</locx></url>"),
       SitemapKind::urlset,
       {"https://example.com/1", "https://example.com/2"},
       false},
      {"a document that breaks off",
       "<urlset><url><loc>https://example.com/1</loc></url><url>"
       "<loc>https://example.com/2",
       SitemapKind::urlset,
       {"https://example.com/1"},
       false},
      {"an undeclared entity stops the parser",
       urlset("<url><loc>https://example.com/1</loc></url><url><loc>&undeclared;</loc></url>"
              "<url><loc>https://example.com/3</loc></url>"),
       SitemapKind::urlset,
       {"https://example.com/1"},
       false},
      {"not XML at all", "\x89PNG\r\n\x1a\n garbage", SitemapKind::unknown, {}, false},
      // Compressed bytes are never inflated here, so a gzip bomb is only its own few bytes.
      {"a gzip-compressed sitemap is not decompressed",
       std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x02\x03\xB3\x29\x2D\xCA\x29\x4E\x2D\xB1"
                   "\xB3\x01\xD2\x76\x36\x39\xF9\xC9\x76\x19\x25\x25\x05\xC5\x56\xFA\xFA\xA9"
                   "\x15\x89\xB9\x05\x39\xA9\x7A\xC9\xF9\xB9\xFA\x36\xFA\x20\x19\x1B\x7D\xB0"
                   "\x22\x7D\xA8\x16\x00\x99\xD1\x5D\xFE\x3B\x00\x00\x00",
                   67),
       SitemapKind::unknown,
       {},
       false},
      {"empty data", "", SitemapKind::unknown, {}, false},
      {"an HTML page with a lower-case declaration is parsed and yields nothing",
       "<!doctype html><html><body><a href=\"/x\">x</a></body></html>",
       SitemapKind::unknown,
       {},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The largest limit is passed so that the number of locations cannot cause a truncation in
    // these rows.
    const SitemapParseResult result = SitemapParser::parse(c.data, SitemapParser::maxURLs);
    EXPECT_EQ(result.kind, c.kind);
    EXPECT_EQ(result.locations, c.locations);
    EXPECT_EQ(result.truncated, c.truncated);
  }
}

// A document type declaration is refused outright in every encoding, so no declared entity is
// expanded and no external subset or entity is loaded.
TEST(SitemapParser, DocumentTypeDeclarationsAreRefused) {
  // Each level repeats the one below ten times, so lol9 would expand to 10 × 10 × 10 × 10 = 10,000
  // copies of lol, or 30,000 characters, if the entities were resolved.
  const std::string billionLaughs =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n"
      " <!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
      " <!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">\n"
      " <!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n"
      " <!ENTITY lol9 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">\n"
      "]>\n<urlset><url><loc>&lol9;</loc></url></urlset>";
  // The reference sits inside a location, so a parser that loaded the file would show its text in
  // the result, and one that merely dropped the entity would still return the bare address. Both
  // differ from the empty list expected.
  const std::string externalEntity =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE urlset [ <!ENTITY xxe SYSTEM \"file:///etc/passwd\"> ]>"
      "<urlset><url><loc>https://example.com/&xxe;</loc></url></urlset>";
  // The location is an ordinary one that needs nothing from the external subset, so only the
  // declaration can be the reason for an empty result.
  const std::string externalSubset =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE urlset SYSTEM \"http://127.0.0.1:9/sitemap.dtd\">"
      "<urlset><url><loc>https://example.com/</loc></url></urlset>";
  const std::string htmlPage = "<!DOCTYPE html><html><body>Not found</body></html>";
  // The declaration and the sitemap in a form the byte search cannot see: only the parser finds
  // the declaration once it has decoded the text.
  const std::string declaredUTF16 = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" +
                                    externalSubset.substr(externalSubset.find('\n'));
  // The first newline ends the XML declaration. Taking the text from there on swaps that one line
  // for a declaration naming the new encoding and leaves the document type and the sitemap
  // unchanged.
  const std::string declaredUTF32 = "<?xml version=\"1.0\" encoding=\"UTF-32\"?>" +
                                    externalSubset.substr(externalSubset.find('\n'));

  struct Case {
    const char* what;
    std::string data;
  };
  // The row with only an entity declaration has no DOCTYPE, so it shows that an ENTITY declaration
  // alone is enough for refusal. The first two UTF-16 rows keep an XML declaration without an
  // encoding name, leaving the byte order mark to identify the encoding; the rows without a mark
  // rely on the declared name and the pattern of zero bytes.
  const Case cases[] = {
      {"billion laughs", billionLaughs},
      {"external entity", externalEntity},
      {"external subset", externalSubset},
      {"an HTML page served in place of a sitemap", htmlPage},
      {"only an entity declaration", "<urlset><!ENTITY x \"y\"><loc>https://example.com/</loc>"},
      {"UTF-16LE with a byte order mark", wide(billionLaughs, 2, false, true)},
      {"UTF-16BE with a byte order mark", wide(externalEntity, 2, true, true)},
      {"UTF-16LE declared, without a mark", wide(declaredUTF16, 2, false, false)},
      {"UTF-16BE declared, without a mark", wide(declaredUTF16, 2, true, false)},
      {"UTF-32LE declared, without a mark", wide(declaredUTF32, 4, false, false)},
      {"UTF-32BE declared, without a mark", wide(declaredUTF32, 4, true, false)},
      {"UTF-32LE with a byte order mark", wide(declaredUTF32, 4, false, true)},
      {"UTF-32BE with a byte order mark", wide(declaredUTF32, 4, true, true)},
      {"UTF-8 with a byte order mark", "\xEF\xBB\xBF" + billionLaughs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SitemapParseResult result = SitemapParser::parse(c.data, SitemapParser::maxURLs);
    // The flag separates a refusal from a plain parse failure, which also gives kind unknown and
    // no locations but leaves truncated false. The parentheses keep the preprocessor from
    // splitting the braced value at its commas.
    EXPECT_EQ(result, (SitemapParseResult{SitemapKind::unknown, {}, true}));
  }
}

// The same documents without a declaration parse normally in each encoding, so the refusals
// above are the declaration's doing, not the encoding's.
TEST(SitemapParser, WideEncodingsWithoutDocumentTypeParse) {
  const std::string body = urlset(
      "<url><loc>https://example.com/caf\xC3\xA9</loc></url>"
      "<url><loc><![CDATA[https://example.com/2]]></loc></url>");
  // Non-ASCII text through the wide encoders needs real code units: write é as a reference.
  std::string ascii = body;
  // 233 is the code point of é (0xE9), and the parser decodes the reference to the bytes C3 A9.
  // The wide documents therefore yield the same location as the UTF-8 one, and a single
  // expectation serves all rows.
  ascii.replace(ascii.find("\xC3\xA9"), 2, "&#233;");
  std::string utf16Declared = ascii;
  // The first match is the name in the XML declaration, and 5 is the length of that name. The
  // declared encoding has to agree with the code units that wide writes later.
  utf16Declared.replace(utf16Declared.find("UTF-8"), 5, "UTF-16");
  std::string utf32Declared = ascii;
  utf32Declared.replace(utf32Declared.find("UTF-8"), 5, "UTF-32");

  struct Case {
    const char* what;
    std::string data;
  };
  const Case cases[] = {
      {"UTF-8", body},
      {"UTF-16LE with a mark", wide(utf16Declared, 2, false, true)},
      {"UTF-16BE without a mark", wide(utf16Declared, 2, true, false)},
      {"UTF-32LE without a mark", wide(utf32Declared, 4, false, false)},
      {"UTF-32BE with a mark", wide(utf32Declared, 4, true, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SitemapParseResult result = SitemapParser::parse(c.data, SitemapParser::maxURLs);
    EXPECT_EQ(result,
              (SitemapParseResult{SitemapKind::urlset,
                                  {"https://example.com/caf\xC3\xA9", "https://example.com/2"},
                                  false}));
  }
}

TEST(SitemapParser, LocationLimit) {
  struct Case {
    std::int64_t limit;
    int entries;
    std::size_t kept;
    bool truncated;
  };
  // A limit equal to the number of entries is not a truncation; the flag needs one location too
  // many. The row 9999 with 5001 entries still keeps 5,000, so a caller cannot raise the limit
  // above that ceiling. A negative limit acts like 0.
  const Case cases[] = {
      {5000, 5000, 5000, false}, {5000, 5001, 5000, true}, {9999, 5001, 5000, true},
      {3, 3, 3, false},          {3, 4, 3, true},          {0, 1, 0, true},
      {-3, 1, 0, true},          {0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("limit {} with {} entries", c.limit, c.entries));
    const SitemapParseResult result = SitemapParser::parse(urlset(urlEntries(c.entries)), c.limit);
    EXPECT_EQ(result.kind, SitemapKind::urlset);
    // Asserted rather than expected, because back() below must not run on a list that is
    // unexpectedly empty.
    ASSERT_EQ(result.locations.size(), c.kept);
    EXPECT_EQ(result.truncated, c.truncated);
    // Together with the size, the last location shows that the first entries are the ones kept: a
    // limit of 3 with 4 entries must end in page3.
    if (c.kept > 0)
      EXPECT_EQ(result.locations.back(), fmt::format("https://example.com/page{}", c.kept));
  }
  // With a limit of 0, empty locations do not set the flag; the first non-empty one does.
  EXPECT_FALSE(SitemapParser::parse(urlset("<url><loc> </loc></url>"), 0).truncated);
}

TEST(SitemapParser, LocationLength) {
  const std::string prefix = "https://example.com/";
  // Builds a location of exactly the given number of bytes. The prefix takes 20, so 8,192 bytes
  // need 8,172 fillers, or 8,152 with the 20-byte tail of accents. The total must be at least
  // prefix plus tail, as the unsigned subtraction would otherwise wrap round.
  const auto padded = [&](std::size_t bytes, const std::string& tail = "") {
    return prefix + std::string(bytes - prefix.size() - tail.size(), 'a') + tail;
  };
  std::string tenAccents;
  for (int i = 0; i < 10; ++i) tenAccents += "\xC3\xA9";
  struct Case {
    const char* what;
    std::string location;
    bool kept;
  };
  // The rows with accents prove that the limit counts bytes: 8,193 bytes ending in ten two-byte
  // characters are only 8,183 characters, yet the location is dropped.
  const Case cases[] = {
      {"exactly 8,192 bytes", padded(8192), true},
      {"8,193 bytes", padded(8193), false},
      {"8,192 bytes ending in two-byte characters", padded(8192, tenAccents), true},
      {"8,193 bytes ending in two-byte characters", padded(8193, tenAccents), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SitemapParseResult result =
        SitemapParser::parse(urlset("<url><loc>" + c.location +
                                    "</loc></url><url><loc>https://example.com/next</loc></url>"),
                             SitemapParser::maxURLs);
    // A location that is too long is left out by itself; the parser goes on, so the entry after it
    // must appear in both cases.
    const Locations expected = c.kept ? Locations{c.location, "https://example.com/next"}
                                      : Locations{"https://example.com/next"};
    // Compared as a boolean so that a failure prints the number of locations instead of strings of
    // 8 KB.
    EXPECT_TRUE(result.locations == expected) << result.locations.size() << " locations";
    // Dropping one over-long location is enough to set the flag, even though the rest of the
    // document was read.
    EXPECT_EQ(result.truncated, !c.kept);
  }
}

TEST(SitemapParser, ProcessedLocationLimitStopsTheParser) {
  // 10,001 location elements, all but the last two empty: the 10,001st stops the parser.
  std::string body;
  // Empty elements yield no location but still count as processed. With 9,999 of them, the next
  // one is the 10,000th and is still accepted.
  for (int i = 0; i < 9999; ++i) body += "<url><loc></loc></url>";
  body += "<url><loc>https://example.com/10000</loc></url>";
  body += "<url><loc>https://example.com/10001</loc></url>";
  const SitemapParseResult result = SitemapParser::parse(urlset(body), SitemapParser::maxURLs);
  // Just one location is kept, far below the limit on locations, so the flag can only come from
  // the number of elements processed.
  EXPECT_EQ(result.locations, Locations{"https://example.com/10000"});
  EXPECT_TRUE(result.truncated);
}

// The XML parser compares each attribute of an element with every other one, so an element of
// many thousands would hold it for minutes; such a document is refused before it is parsed, in
// whatever encoding it hides its markup.
TEST(SitemapParser, ElementsOfTooManyAttributesRefuseTheDocument) {
  // Each value contains an equals sign and a closing angle bracket inside its quotes. Counting
  // every equals sign would find twice the real number and refuse the row at the limit; ending the
  // tag at the first bracket would see one attribute and let the others pass. The names are
  // numbered because XML forbids repeating an attribute in an element.
  const auto withAttributes = [](std::int64_t count, const std::string& declaration) {
    std::string tag = "<urlset";
    for (std::int64_t i = 0; i < count; ++i) tag += fmt::format(" a{}=\"x=y>\"", i);
    return "<?xml version=\"1.0\" encoding=\"" + declaration + "\"?>\n" + tag + ">\n" +
           urlEntries(2) + "</urlset>\n";
  };
  const std::int64_t limit = SitemapParser::maxAttributesPerElement;
  const SitemapParseResult refused{.kind = SitemapKind::unknown, .locations = {}, .truncated = true};
  struct Case {
    const char* what;
    std::string data;
    bool refusedDocument;
  };
  // The comment and CDATA row holds more equals signs than the limit after something that looks
  // like a tag, but they are text, so the document has to pass and still give its two entries.
  const Case cases[] = {
      {"at the limit", withAttributes(limit, "UTF-8"), false},
      {"one over the limit", withAttributes(limit + 1, "UTF-8"), true},
      {"many thousands", withAttributes(100'000, "UTF-8"), true},
      {"in a comment and a character data section",
       urlset("<!-- <a " + std::string(limit + 1, '=') + "> -->" + "<![CDATA[<b " +
              std::string(limit + 1, '=') + ">]]>" + urlEntries(2)),
       false},
      {"declared in Latin-1", withAttributes(limit + 1, "ISO-8859-1"), true},
      {"in UTF-16 with a mark", wide(withAttributes(limit + 1, "UTF-16"), 2, false, true), true},
      {"in UTF-16 without a mark", wide(withAttributes(limit + 1, "UTF-16"), 2, true, false), true},
      {"in UTF-32", wide(withAttributes(limit + 1, "UTF-32"), 4, false, true), true},
  };
  for (const Case& c : cases) {
    // A limit of 100 is well above the two entries, so a set flag cannot come from the location
    // count.
    const SitemapParseResult result = SitemapParser::parse(c.data, 100);
    if (c.refusedDocument) {
      EXPECT_EQ(result, refused) << c.what;
    } else {
      EXPECT_EQ(result.locations.size(), 2u) << c.what;
      EXPECT_FALSE(result.truncated) << c.what;
    }
  }
}

// A parse that is cancelled part of the way through stops there and keeps what it had read;
// one cancelled before it begins reads nothing.
TEST(SitemapParser, ACancelledParseStopsWithWhatItFound) {
  const std::string document = urlset(urlEntries(5000));
  const SitemapParseResult whole = SitemapParser::parse(document, 5000);
  ASSERT_EQ(whole.locations.size(), 5000u);

  // The callback answers false ten times and true on the eleventh call. The count must then stay
  // at 11, which shows that the parser does not ask again after it has been told to stop.
  int questions = 0;
  const SitemapParseResult stopped =
      SitemapParser::parse(document, 5000, [&questions] { return ++questions > 10; });
  // The kind is already known because the root start tag was read before the stop; a parse
  // cancelled at the first question, below, reports unknown instead.
  EXPECT_EQ(stopped.kind, SitemapKind::urlset);
  EXPECT_TRUE(stopped.truncated);
  EXPECT_GT(stopped.locations.size(), 0u);
  EXPECT_LT(stopped.locations.size(), 5000u);
  // What was kept must be an unbroken run from the start of the full list. This form of std::equal
  // reads as many elements of whole as stopped has, and the limit of 5,000 keeps that within
  // range.
  EXPECT_TRUE(std::equal(stopped.locations.begin(), stopped.locations.end(), whole.locations.begin()));
  EXPECT_EQ(questions, 11) << "a stopped parse asks no more";

  EXPECT_EQ(SitemapParser::parse(document, 5000, [] { return true; }),
            (SitemapParseResult{.kind = SitemapKind::unknown, .locations = {}, .truncated = true}));
}

TEST(SitemapParser, DocumentLimitOfTwentyMebibytes) {
  // Padding inside the document (a long comment) puts the last entry past the limit.
  const std::string head = "<urlset><url><loc>https://example.com/first</loc></url><!--";
  const std::string tail = "--><url><loc>https://example.com/last</loc></url></urlset>";
  // The filler makes up whatever head and tail leave over, so the document is exactly at the
  // limit. It is made of x because a double hyphen would end the comment early.
  std::string atLimit =
      head + std::string(SitemapParser::maxDocumentBytes - head.size() - tail.size(), 'x') + tail;
  ASSERT_EQ(atLimit.size(), SitemapParser::maxDocumentBytes);
  EXPECT_EQ(
      SitemapParser::parse(atLimit, SitemapParser::maxURLs),
      (SitemapParseResult{
          SitemapKind::urlset, {"https://example.com/first", "https://example.com/last"}, false}));

  // One byte more, and the cut falls on the last entry's end tag.
  const std::string cutTail = "--><url><loc>https://example.com/last</loc>";
  // The document ends right after the closing bracket of the last location, so losing its single
  // extra byte leaves an unfinished end tag and that location is never completed. Had every byte
  // been read, the last location would have been reported as well.
  const std::string overLimit =
      head + std::string(SitemapParser::maxDocumentBytes + 1 - head.size() - cutTail.size(), 'x') +
      cutTail;
  ASSERT_EQ(overLimit.size(), SitemapParser::maxDocumentBytes + 1);
  // Unlike a refusal, an oversized document is still parsed up to the limit: the kind and the
  // first location survive, and the flag reports the cut.
  EXPECT_EQ(SitemapParser::parse(overLimit, SitemapParser::maxURLs),
            (SitemapParseResult{SitemapKind::urlset, {"https://example.com/first"}, true}));
}

TEST(SitemapParser, RobotsSitemapLines) {
  struct Case {
    const char* what;
    std::string robots;
    Locations expected;
  };
  // In the line without a colon after Sitemap, the first colon is the one after https, so the text
  // before it is not the key. The line break row includes U+2028 and U+2029, written as E2 80 A8
  // and E2 80 A9. In the length row the address prefix takes 20 bytes, so 8,173 fillers make 8,193
  // bytes and are skipped, while 8,172 make 8,192 and are kept.
  const Case cases[] = {
      {"sitemap lines among rules, in order",
       "User-agent: *\nDisallow: /private\nSitemap: https://example.com/a.xml\n"
       "Allow: /\nsitemap:https://example.com/b.xml\n",
       {"https://example.com/a.xml", "https://example.com/b.xml"}},
      {"key in capitals, a space before the colon, white space around the line",
       "SITEMAP: https://example.com/a.xml\n  Sitemap : https://example.com/b.xml  \n",
       {"https://example.com/a.xml", "https://example.com/b.xml"}},
      {"a repeated value is taken once; case matters",
       "Sitemap: https://example.com/a.xml\nSitemap: https://example.com/a.xml\n"
       "Sitemap: https://example.com/A.xml\n",
       {"https://example.com/a.xml", "https://example.com/A.xml"}},
      {"Sitemaps, an empty value and a comment line are not sitemap lines",
       "Sitemaps: https://example.com/a.xml\nSitemap:\nSitemap:   \n"
       "# Sitemap: https://example.com/b.xml\nSitemap https://example.com/c.xml\n",
       {}},
      {"a trailing comment stays part of the value; later colons too",
       "Sitemap: https://example.com/a.xml # main\n",
       {"https://example.com/a.xml # main"}},
      {"every kind of line break",
       "Sitemap: https://example.com/1\rSitemap: https://example.com/2\r\n"
       "Sitemap: https://example.com/3\xE2\x80\xA8Sitemap: https://example.com/4\xE2\x80\xA9"
       "Sitemap: https://example.com/5",
       {"https://example.com/1", "https://example.com/2", "https://example.com/3",
        "https://example.com/4", "https://example.com/5"}},
      {"other schemes are listed as written; discovery refuses them",
       "Sitemap: ftp://example.com/a.xml\nSitemap: file:///etc/passwd\n",
       {"ftp://example.com/a.xml", "file:///etc/passwd"}},
      {"a value over 8,192 bytes is skipped",
       "Sitemap: https://example.com/" + std::string(8173, 'a') +
           "\nSitemap: https://example.com/" + std::string(8172, 'a') + "\n",
       {"https://example.com/" + std::string(8172, 'a')}},
      {"invalid UTF-8 becomes the replacement character",
       "Sitemap: https://example.com/\xFF\n",
       {"https://example.com/\xEF\xBF\xBD"}},
      {"empty text", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SitemapParser::sitemapURLs(c.robots), c.expected);
  }
}

TEST(SitemapParser, RobotsLimits) {
  // 60 distinct sitemap lines, one of them repeated: the first 50 distinct values.
  std::string sixty;
  Locations firstFifty;
  for (int i = 1; i <= 60; ++i) {
    const std::string location = fmt::format("https://example.com/s{}.xml", i);
    sixty += "Sitemap: " + location + "\n";
    // The repeat makes s50 the 51st line. If duplicates used up places in the limit of 50, the
    // list would end at s49.
    if (i == 3) sixty += "Sitemap: " + location + "\n";
    if (i <= 50) firstFifty.push_back(location);
  }
  EXPECT_EQ(SitemapParser::sitemapURLs(sixty), firstFifty);

  // Megabytes of robots.txt: only the first 512 KiB are read.
  const std::string before = "Sitemap: https://example.com/before.xml\n";
  const std::string after = "\nSitemap: https://example.com/after.xml\n";
  // The filler alone is as long as the limit, so the second sitemap line starts beyond it. That
  // line begins after a newline and would be recognised if it were read.
  std::string huge = before + std::string(SitemapParser::maxRobotsBytes, '#') + after;
  huge += std::string(4 * 1024 * 1024, '#');
  EXPECT_EQ(SitemapParser::sitemapURLs(huge), Locations{"https://example.com/before.xml"});

  // A line cut at the limit keeps its first part; a character cut there becomes U+FFFD.
  const std::string line = "Sitemap: https://example.com/\xC3\xA9";
  // The padding makes the text one byte longer than the limit, so the cut removes only A9, the
  // second byte of é. The lone C3 that remains is invalid UTF-8 and is replaced. Newlines serve as
  // padding because they add nothing but empty lines.
  std::string cut = std::string(SitemapParser::maxRobotsBytes - line.size() + 1, '\n') + line;
  EXPECT_EQ(SitemapParser::sitemapURLs(cut), Locations{"https://example.com/\xEF\xBF\xBD"});
}

}  // namespace
}  // namespace kvn
