// Serving from the embedded table: decompression and content types (Linux: Brotli is not in
// the Windows build).
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "shell/bridge/assets.hpp"

namespace velune::shell {
namespace {

std::vector<std::uint8_t> compress(const std::string& bytes) {
  // Holds the buffer's capacity going in; the encoder overwrites it with the number of bytes
  // written, which the resize below then cuts the buffer to.
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size()) + 16;
  std::vector<std::uint8_t> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                    reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

// A small table shaped like the page's build output.
class AssetTable {
 public:
  // Rebuilds the whole entry list on each call, so a span taken from table() earlier must not be
  // used after another add.
  void add(std::string path, std::string content) {
    m_paths.push_back(std::make_unique<std::string>(std::move(path)));
    m_data.push_back(compress(content));
    // The size before compression, kept because the stored bytes no longer show it.
    m_sizes.push_back(content.size());
    m_entries.clear();
    for (std::size_t i = 0; i < m_paths.size(); ++i) {
      m_entries.push_back({*m_paths[i], m_data[i], m_sizes[i]});
    }
  }
  std::span<const EmbeddedAsset> table() const { return m_entries; }

 private:
  // Each string sits behind a pointer because a short string keeps its characters inside the
  // object: growing a vector of plain strings would move them away from under anything that refers
  // to them. It also makes the class move-only.
  std::vector<std::unique_ptr<std::string>> m_paths;
  std::vector<std::vector<std::uint8_t>> m_data;
  std::vector<std::size_t> m_sizes;
  std::vector<EmbeddedAsset> m_entries;
};

const AssetTable& page_table() {
  // Built on the first call and kept until the program ends, so spans of it stay valid in every
  // test.
  static const AssetTable table = [] {
    AssetTable t;
    t.add("/index.html", "<!doctype html><html><body><div id=\"root\"></div></body></html>");
    t.add("/assets/index-Ab12.js", "export const x = 1;\n");
    t.add("/assets/style-Cd34.css", "body { margin: 0 }\n");
    return t;
  }();
  return table;
}

TEST(AssetServing, DecompressesAndTypesEachAsset) {
  struct Case {
    const char* request;
    const char* mime;
    const char* starts_with;
  };
  for (const Case& c : {Case{"/", "text/html", "<!doctype html>"},
                        Case{"/assets/index-Ab12.js", "javascript", "export const"},
                        Case{"/assets/style-Cd34.css", "text/css", "body {"}}) {
    auto served = lookup_asset(page_table().table(), c.request);
    ASSERT_TRUE(served) << c.request;
    // Looks for a part of the type, so both text/javascript and application/javascript would pass
    // for the script.
    EXPECT_NE(served.value().mime_type.find(c.mime), std::string::npos) << served.value().mime_type;
    EXPECT_TRUE(served.value().bytes.starts_with(c.starts_with)) << c.request;
  }
}

// An unknown path is normally answered with /index.html. With no such entry the lookup has nothing
// to fall back on and fails, naming the request, while a path that is in the table is still
// served.
TEST(AssetServing, FailsOnlyWhenTheTableHasNoPage) {
  AssetTable without_page;
  without_page.add("/app.js", "1");
  auto served = lookup_asset(without_page.table(), "/elsewhere");
  ASSERT_FALSE(served);
  EXPECT_NE(served.error().find("/elsewhere"), std::string::npos);
  EXPECT_TRUE(lookup_asset(without_page.table(), "/app.js"));
}

TEST(AssetServing, ReportsDamagedDataInsteadOfServingIt) {
  static const std::uint8_t garbage[] = {0xFF, 0x00, 0x12, 0x34};
  // The entry promises 10 bytes, which the four stored ones do not decompress to; the lookup must
  // fail rather than hand out a partial page.
  const EmbeddedAsset table[] = {{"/index.html", garbage, 10}};
  EXPECT_FALSE(lookup_asset(table, "/"));
}

// The build's own table: the page and everything it references are there.
TEST(EmbeddedPage, ServesTheDocumentAndTheFilesItLoads) {
  auto page = lookup_asset(embedded_assets(), "/");
  ASSERT_TRUE(page) << page.error();
  ASSERT_EQ(page.value().path, "/index.html");
  const std::string& html = page.value().bytes;
  EXPECT_NE(html.find("id=\"root\""), std::string::npos);
  // The raw string needs its own delimiter, since the pattern contains a parenthesis followed by a
  // quote, which would end a plain one. Only double-quoted paths under /assets/ are captured.
  const std::regex reference(R"re((?:src|href)="(/assets/[^"]+)")re");
  int references = 0;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), reference);
       it != std::sregex_iterator(); ++it) {
    const std::string path = (*it)[1];
    // A missing file resolves to /index.html instead of failing, so only comparing the result with
    // the path itself shows that the file is embedded.
    EXPECT_EQ(resolve_asset_path(embedded_assets(), path), path) << "not embedded: " << path;
    ++references;
  }
  // Keeps the test from passing when the pattern matches nothing and the loop never runs.
  EXPECT_GE(references, 2);
}

}  // namespace
}  // namespace velune::shell
