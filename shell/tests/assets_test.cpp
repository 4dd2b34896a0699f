/*
 * Checks how request paths are mapped to embedded asset keys, how addresses are cut down to
 * request paths, and how single-round percent decoding works. It then compares the real embedded
 * set with the files on disk under QINGSUN_TEST_DIST_DIR, byte for byte after Brotli
 * decompression. Further tests cover what serveAsset answers, and check that AssetServer decodes
 * each asset once and hands out shared bodies. The remaining tests check the shipped entry
 * document and the MIME type chosen for each file extension.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "assets.hpp"

namespace fs = std::filesystem;
using qingsun::AssetTable;
using qingsun::EmbeddedAsset;

namespace {

// One shared byte is the data of every fake entry; these tests never decompress it.
const unsigned char kNone[] = {0};
// A hand-made set: the resolver only looks at keys.
const EmbeddedAsset kFake[] = {
    {"/index.html", kNone, 1, 0},
    {"/about.html", kNone, 1, 0},
    {"/docs/index.html", kNone, 1, 0},
    {"/assets/index-abc.js", kNone, 1, 0},
    {"/assets/a b.css", kNone, 1, 0},
    {"/assets/中文.txt", kNone, 1, 0},
};

// Binary mode keeps the bytes exactly as they are on disk, so the comparison with the decompressed
// asset sees no newline translation.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every request must resolve to some key, and to the expected one. Examples: "/about" has no key
// of its own, but "/about.html" exists; "/assets/../assets/index-abc.js" is not normalised, so it
// falls back to the entry document. "/%252e%252e%252f..." is decoded only once, to "%2e%2e%2f...",
// which names no key.
TEST(AssetResolver, MapsRequestsToEmbeddedKeys) {
  const AssetTable table(kFake);
  struct Case {
    std::string request;
    std::string key;
  };
  const Case cases[] = {
      // the entry document, however it is asked for
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"index.html", "/index.html"},
      {"/index.html/", "/index.html"},
      // direct hits, with escapes
      {"/assets/index-abc.js", "/assets/index-abc.js"},
      {"/assets/a%20b.css", "/assets/a b.css"},
      {"/assets/%E4%B8%AD%E6%96%87.txt", "/assets/中文.txt"},
      // ".html" and "/index.html" fallbacks
      {"/about", "/about.html"},
      {"/about/", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      // unknown paths yield the entry document
      {"/positions-mini", "/index.html"},
      {"/assets/missing.js", "/index.html"},
      {"/assets/", "/index.html"},
      {"//", "/index.html"},
      // hostile paths can only ever name an embedded file
      {"/../index.html", "/index.html"},
      {"/../../etc/passwd", "/index.html"},
      {"/%2e%2e%2f%2e%2e%2fetc%2fpasswd", "/index.html"},
      {"/%2E%2E/%2E%2E/etc/passwd", "/index.html"},
      {"/..%5c..%5cwindows%5cwin.ini", "/index.html"},
      {"/%252e%252e%252fetc%252fpasswd", "/index.html"},
      {"/etc/passwd", "/index.html"},
      {"/assets/index-abc.js%00.html", "/index.html"},
      {"/%00", "/index.html"},
      {"/assets/../assets/index-abc.js", "/index.html"},
      {"/%zz%4", "/index.html"},
      // broken escapes are unknown paths like any other
      {"/%", "/index.html"},
      {"/%%32%65", "/index.html"},
      {"/%%", "/index.html"},
      {"/assets/%", "/index.html"},
      {"/" + std::string(100000, 'a'), "/index.html"},
      {"/" + std::string(5000, '/') + "assets/index-abc.js", "/index.html"},
  };
  // Failure messages cut the request to 80 characters, because one case is 100000 characters long.
  for (const Case& c : cases) {
    const auto key = qingsun::resolveAsset(c.request, table);
    ASSERT_TRUE(key.has_value()) << c.request.substr(0, 80);
    EXPECT_EQ(*key, c.key) << "request " << c.request.substr(0, 80);
  }
}

TEST(AssetResolver, RequestPathsOfAddresses) {
  const std::string origin = "qingsun://app/";
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"qingsun://app/", "/"},
      {"qingsun://app", "/"},
      {"qingsun://app/index.html", "/index.html"},
      {"qingsun://app/assets/index-abc.js?v=2#top", "/assets/index-abc.js"},
      {"qingsun://app?x=1", "/"},
      {"qingsun://app/a%20b.css", "/a%20b.css"},
      // broken escapes are passed on as they are
      {"qingsun://app/%", "/%"},
      {"qingsun://app/%%32%65", "/%%32%65"},
      // other origins
      {"qingsun://application/x", std::nullopt},
      {"qingsun://other/index.html", std::nullopt},
      {"qingsun://ap/", std::nullopt},
      {"http://app/index.html", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [uri, path] : cases) EXPECT_EQ(qingsun::assetRequestPath(uri, origin), path) << uri;
}

// An embedded asset that is named directly still resolves, but the fallback needs "/index.html";
// without it, unknown paths resolve to nothing.
TEST(AssetResolver, AnswersNothingWithoutEntryDocument) {
  const EmbeddedAsset onlyScript[] = {{"/assets/index-abc.js", kNone, 1, 0}};
  const AssetTable table(onlyScript);
  EXPECT_EQ(qingsun::resolveAsset("/assets/index-abc.js", table), "/assets/index-abc.js");
  EXPECT_FALSE(qingsun::resolveAsset("/", table).has_value());
  EXPECT_FALSE(qingsun::resolveAsset("/nothing", table).has_value());
}

// Malformed or incomplete escapes such as "%g1" and a trailing "%" are kept literally, and "%00"
// decodes to a single NUL byte.
TEST(AssetResolver, PercentDecoding) {
  EXPECT_EQ(qingsun::percentDecode("a%20b"), "a b");
  EXPECT_EQ(qingsun::percentDecode("%2e%2E"), "..");
  EXPECT_EQ(qingsun::percentDecode("%252e"), "%2e");  // one round only
  EXPECT_EQ(qingsun::percentDecode("100%"), "100%");
  EXPECT_EQ(qingsun::percentDecode("%g1%1"), "%g1%1");
  EXPECT_EQ(qingsun::percentDecode("%00").size(), 1u);
}

// Each regular file under the dist directory has the key "/" plus its generic relative path. The
// file must be embedded and must decompress to identical bytes. Any file larger than 1024 bytes
// must also be stored smaller than its original size.
TEST(EmbeddedAssets, EveryFileOfTheBuildDecompressesToItsExactBytes) {
  const fs::path dist = QINGSUN_TEST_DIST_DIR;
  const AssetTable table(qingsun::embeddedAssets());
  std::set<std::string> onDisk;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    const std::string key = "/" + entry.path().lexically_relative(dist).generic_string();
    onDisk.insert(key);
    const EmbeddedAsset* asset = table.find(key);
    ASSERT_NE(asset, nullptr) << key << " is not embedded";
    const std::string plain = qingsun::brotliDecompress(asset->data, asset->size, asset->originalSize);
    EXPECT_EQ(plain, readFile(entry.path())) << key;
    if (asset->originalSize > 1024) EXPECT_LT(asset->size, asset->originalSize) << key << " is not compressed";
  }
  std::set<std::string> embedded;
  for (const EmbeddedAsset& asset : table.all()) embedded.insert(asset.path);
  // The set comparison also catches embedded entries that have no file on disk.
  EXPECT_EQ(embedded, onDisk);
  EXPECT_TRUE(embedded.count("/index.html"));
}

TEST(EmbeddedAssets, CorruptStreamIsAnError) {
  const auto& asset = *AssetTable(qingsun::embeddedAssets()).find("/index.html");
  std::string broken(reinterpret_cast<const char*>(asset.data), asset.size);
  // Halving the compressed stream cuts it off mid-way, so decompression has to fail instead of
  // returning partial text.
  broken.resize(broken.size() / 2);
  EXPECT_THROW(qingsun::brotliDecompress(reinterpret_cast<const unsigned char*>(broken.data()), broken.size(),
                                         asset.originalSize),
               std::runtime_error);
  // The stream is intact here, but the declared size is one byte too large, so a length mismatch
  // alone must also throw.
  EXPECT_THROW(qingsun::brotliDecompress(asset.data, asset.size, asset.originalSize + 1), std::runtime_error);
}

// A route that names no file gets the same body as "/", so page routes such as "/trade/unknown"
// load the entry document.
TEST(EmbeddedAssets, ServesTheEntryDocumentAndItsScriptsWithTheirTypes) {
  const AssetTable table(qingsun::embeddedAssets());
  const auto index = qingsun::serveAsset("/", table);
  ASSERT_EQ(index.status, 200);
  EXPECT_EQ(index.mimeType, "text/html");
  EXPECT_NE(index.body->find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_EQ(*qingsun::serveAsset("/trade/unknown", table).body, *index.body);
  for (const EmbeddedAsset& asset : table.all()) {
    const std::string path = asset.path;
    const auto answer = qingsun::serveAsset(path, table);
    EXPECT_EQ(answer.status, 200);
    if (path.ends_with(".js")) EXPECT_EQ(answer.mimeType, "text/javascript") << path;
    if (path.ends_with(".css")) EXPECT_EQ(answer.mimeType, "text/css") << path;
  }
}

// Two rounds over every asset, followed by decodedCount equal to the number of assets, show that
// the second round decoded nothing new. The cached answers must also match fresh serveAsset
// results.
TEST(EmbeddedAssets, TheServerDecodesEachAssetOnceAndSharesItsBytes) {
  const AssetTable table(qingsun::embeddedAssets());
  qingsun::AssetServer server(table);
  for (int round = 0; round < 2; ++round) {
    for (const EmbeddedAsset& asset : table.all()) {
      const auto answer = server.serve(asset.path);
      const auto fresh = qingsun::serveAsset(asset.path, table);
      ASSERT_EQ(answer.status, 200);
      EXPECT_EQ(*answer.body, *fresh.body) << asset.path;
      EXPECT_EQ(answer.mimeType, fresh.mimeType) << asset.path;
    }
  }
  EXPECT_EQ(server.decodedCount(), table.all().size());
  // Every way of asking for the entry document gets the same bytes, not a copy.
  const auto index = server.serve("/index.html");
  for (const char* path : {"/", "", "/trade/unknown", "/%", "/%%32%65"}) {
    // The body pointers are compared, not the text, so each fallback path has to share the cached
    // entry-document buffer.
    EXPECT_EQ(server.serve(path).body.get(), index.body.get()) << path;
  }
  EXPECT_EQ(server.decodedCount(), table.all().size());
}

TEST(EmbeddedAssets, EntryDocumentAsShipped) {
  const AssetTable table(qingsun::embeddedAssets());
  const std::string html = *qingsun::serveAsset("/index.html", table).body;
  const auto has = [&](const std::string& text) { return html.find(text) != std::string::npos; };
  EXPECT_TRUE(has("<html lang=\"zh-CN\">"));
  EXPECT_TRUE(has("<meta charset=\"UTF-8\""));
  EXPECT_TRUE(has("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\""));
  EXPECT_TRUE(has("<title>青隼工作台</title>"));
  EXPECT_TRUE(has("<div id=\"root\"></div>"));

  // The icon is inline: a 32 x 32 square, radius 8, #0B0D13, with the four-pointed star in #4C7DFF.
  std::smatch icon;
  ASSERT_TRUE(std::regex_search(html, icon, std::regex(R"re(<link rel="icon"[^>]*href="(data:image/svg\+xml,[^"]+)")re")));
  // The icon is a percent-encoded data URI, so it is decoded before the SVG markup is searched.
  const std::string svg = qingsun::percentDecode(icon[1].str());
  EXPECT_NE(svg.find("width='32' height='32'"), std::string::npos) << svg;
  EXPECT_NE(svg.find("<rect width='32' height='32' rx='8' fill='#0B0D13'/>"), std::string::npos) << svg;
  std::smatch star;
  ASSERT_TRUE(std::regex_search(svg, star, std::regex("<path d='([^']+)' fill='#4C7DFF'/>"))) << svg;
  // Four points, four inner corners: eight corners in all.
  const std::string path = star[1].str();
  // The move command places the first corner, so eight corners take seven "L" commands.
  EXPECT_EQ(std::count(path.begin(), path.end(), 'L'), 7) << path;
  // The icon has to come only from the inline data URI; no separate favicon file may be
  // referenced.
  EXPECT_EQ(html.find("favicon"), std::string::npos);

  // The interface module and the style sheet, by relative path, with crossorigin, both embedded.
  std::smatch script, sheet;
  ASSERT_TRUE(std::regex_search(
      html, script, std::regex(R"re(<script type="module" crossorigin src="\./(assets/index-[A-Za-z0-9_-]+\.js)"></script>)re")));
  ASSERT_TRUE(std::regex_search(
      html, sheet, std::regex(R"re(<link rel="stylesheet" crossorigin href="\./(assets/index-[A-Za-z0-9_-]+\.css)">)re")));
  EXPECT_NE(table.find("/" + script[1].str()), nullptr);
  EXPECT_NE(table.find("/" + sheet[1].str()), nullptr);
  // Nothing else is loaded at start: the host modules come on first use.
  EXPECT_EQ(html.find("modulepreload"), std::string::npos);
  // The first and last positions of "<script" coincide, so with the match above there is exactly
  // one script tag.
  EXPECT_EQ(html.find("<script"), html.rfind("<script"));
}

// Extensions are compared without regard to case, as "x.JS" shows. Only the last extension counts,
// so ".js.map" is JSON. A dot file with no other extension, or a dot inside a folder name, gives
// application/octet-stream.
TEST(MimeTypes, ByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-x.js", "text/javascript"},
      {"/assets/x.mjs", "text/javascript"},
      {"/assets/index-x.css", "text/css"},
      {"/assets/x.JS", "text/javascript"},
      {"/f.woff2", "font/woff2"},
      {"/f.woff", "font/woff"},
      {"/f.ttf", "font/ttf"},
      {"/i.png", "image/png"},
      {"/i.jpg", "image/jpeg"},
      {"/i.jpeg", "image/jpeg"},
      {"/i.gif", "image/gif"},
      {"/i.webp", "image/webp"},
      {"/i.ico", "image/x-icon"},
      {"/i.svg", "image/svg+xml"},
      {"/d.json", "application/json"},
      {"/m.wasm", "application/wasm"},
      {"/assets/index-x.js.map", "application/json"},
      {"/noextension", "application/octet-stream"},
      {"/.hidden", "application/octet-stream"},
      {"/dir.js/file", "application/octet-stream"},
      {"/x.unknown", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(qingsun::mimeTypeFor(path), type) << path;
}

}  // namespace
