/*
 * Checks how a request becomes an asset: the path is cut out of the URI, percent-decoded and
 * matched to a table entry, and a content type is then guessed from name and content. The lookup
 * cases run as one parameterised test against a shared table whose entries have paths but no data.
 * The decoding, URI and type tests call their functions directly and need no table.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/bridge/assets.hpp"

namespace velune::shell {
namespace {

// A table shaped like the page's build output; finding an entry never reads its content.
class AssetTable {
 public:
  // The entries are made from the strings already stored in m_paths, not from the parameter, which
  // has been moved from. m_paths does not change afterwards, so the entries cannot go stale.
  explicit AssetTable(std::vector<std::string> paths) : m_paths(std::move(paths)) {
    for (const std::string& path : m_paths) m_entries.push_back({path, {}, 0});
  }
  std::span<const EmbeddedAsset> table() const { return m_entries; }

 private:
  std::vector<std::string> m_paths;
  std::vector<EmbeddedAsset> m_entries;
};

const AssetTable& page_table() {
  // The last path holds U+FFFD, the character that replaces invalid UTF-8, so that a request with
  // a bad byte has an entry to find.
  static const AssetTable table({"/index.html", "/assets/index-Ab12.js", "/assets/style-Cd34.css",
                                 "/docs.html", "/guide/index.html", "/中文.txt",
                                 "/\xEF\xBF\xBD.txt"});
  return table;
}

struct LookupCase {
  const char* request;
  const char* expected_path;
};

// GoogleTest finds this by argument-dependent lookup and prints the request in a failure instead
// of the struct's raw bytes.
void PrintTo(const LookupCase& c, std::ostream* os) {
  *os << '"' << c.request << '"';
}

class AssetLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(AssetLookup, FindsTheEntryTheRequestStandsFor) {
  EXPECT_EQ(resolve_asset_path(page_table().table(), GetParam().request), GetParam().expected_path);
}

// An escape takes exactly two hex digits: in C%6434 the %64 becomes d and 34 stays, giving Cd34.
// /docs finds its entry with .html added, /guide with /index.html added, and a trailing slash is
// ignored. Whatever matches nothing, even a missing script, gets the page, so paths such as
// /settings/profile still load it.
INSTANTIATE_TEST_SUITE_P(
    Requests, AssetLookup,
    ::testing::Values(LookupCase{"/", "/index.html"}, LookupCase{"", "/index.html"},
                      LookupCase{"/index.html", "/index.html"},
                      LookupCase{"/assets/index-Ab12.js", "/assets/index-Ab12.js"},
                      LookupCase{"/assets/index-Ab12.js/", "/assets/index-Ab12.js"},
                      LookupCase{"/assets/style-C%6434.css", "/assets/style-Cd34.css"},
                      LookupCase{"/assets/%73tyle-Cd34.css", "/assets/style-Cd34.css"},
                      LookupCase{"/docs", "/docs.html"}, LookupCase{"/guide", "/guide/index.html"},
                      LookupCase{"/guide/", "/guide/index.html"},
                      LookupCase{"/%E4%B8%AD%E6%96%87.txt", "/中文.txt"},
                      LookupCase{"/%FF.txt", "/\xEF\xBF\xBD.txt"},
                      LookupCase{"/settings/profile", "/index.html"},
                      LookupCase{"/assets/missing.js", "/index.html"},
                      LookupCase{"//", "/index.html"}));

// An escape that is cut short or not hexadecimal stays as written. Well-formed ones are decoded to
// bytes first and checked as UTF-8 afterwards: C3 A9 together make é, while C3 alone becomes
// U+FFFD.
TEST(PercentDecoding, KeepsMalformedEscapesAndReplacesInvalidUtf8) {
  EXPECT_EQ(percent_decode_lossy("%41%42c"), "ABc");
  EXPECT_EQ(percent_decode_lossy("100%"), "100%");
  EXPECT_EQ(percent_decode_lossy("%4"), "%4");
  EXPECT_EQ(percent_decode_lossy("%zz%2"), "%zz%2");
  EXPECT_EQ(percent_decode_lossy("a%C3"), "a\xEF\xBF\xBD");
  EXPECT_EQ(percent_decode_lossy("%C3%A9"), "é");
}

TEST(RequestPath, IsTheEncodedPathWithoutQueryOrFragment) {
  EXPECT_EQ(request_path_of_uri("velune-desk://localhost/"), "/");
  // Without a slash after the host the path is empty, not "/"; the lookup cases above send both to
  // /index.html.
  EXPECT_EQ(request_path_of_uri("velune-desk://localhost"), "");
  // %20 stays encoded here, since decoding is a separate step.
  EXPECT_EQ(request_path_of_uri("velune-desk://localhost/a%20b.js?v=1#top"), "/a%20b.js");
  EXPECT_EQ(request_path_of_uri("velune-desk://localhost?x"), "");
}

TEST(MimeType, FallsBackOnTheNameForWebTypes) {
  EXPECT_NE(guess_mime_type("/a.js", "const a = 1;").find("javascript"), std::string::npos);
  EXPECT_EQ(guess_mime_type("/a.css", "p{}"), "text/css");
  EXPECT_EQ(guess_mime_type("/a.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"),
            "image/svg+xml");
}

}  // namespace
}  // namespace velune::shell
