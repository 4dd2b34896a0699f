#pragma once
// The interface compiled into the executable: brotli streams keyed by absolute path ("/index.html").
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qingsun {

struct EmbeddedAsset {
  const char* path;               // absolute key, "/assets/index-xxxx.js"
  const unsigned char* data;      // brotli stream
  std::size_t size;               // bytes of the stream
  std::size_t originalSize;       // bytes after decompression
};

// The set generated at build time from the interface build folder, sorted by path.
std::span<const EmbeddedAsset> embeddedAssets();

// A read-only view of an asset set, looked up by key.
class AssetTable {
 public:
  explicit AssetTable(std::span<const EmbeddedAsset> assets) : assets_(assets) {}
  const EmbeddedAsset* find(std::string_view key) const;
  std::span<const EmbeddedAsset> all() const { return assets_; }

 private:
  std::span<const EmbeddedAsset> assets_;
};

// Decodes %XX escapes; a "%" not followed by two hex digits is kept as it is.
std::string percentDecode(std::string_view text);

// The path of an address of the asset protocol under `origin` ("qingsun://app/"): "/assets/x.js" for
// "qingsun://app/assets/x.js?v=1", still percent-encoded, whatever its escapes are (broken ones
// included: they are the resolver's business). Nothing for an address under another origin.
std::optional<std::string> assetRequestPath(std::string_view uri, std::string_view origin);

// Maps a request path to the key of an embedded asset. Pure: it consults only the table and never
// the file system. Rules: strip one trailing "/", percent-decode; "" means "index.html", otherwise
// drop the leading "/"; try the path, the path + ".html", the path + "/index.html", then
// "index.html". Answers nothing only when even the entry document is missing.
std::optional<std::string> resolveAsset(std::string_view requestPath, const AssetTable& table);

// Inflates a brotli stream; throws std::runtime_error on a corrupt stream or a size mismatch.
std::string brotliDecompress(const unsigned char* data, std::size_t size, std::size_t expectedSize);

// The MIME type answered for a path, chosen by its extension (case-insensitive).
std::string_view mimeTypeFor(std::string_view path);

struct AssetResponse {
  int status = 404;
  std::string mimeType;
  std::shared_ptr<const std::string> body;  // shared: an answer may be handed on without a copy
};

// Resolve, decompress and type one request: what the asset protocol answers.
AssetResponse serveAsset(std::string_view requestPath, const AssetTable& table);

// The asset protocol's answers for one asset set. Each asset is decompressed at its first request
// and kept: later requests share the same bytes, with no decoding and no copy (the whole set is
// well under 1 MiB decoded). Window thread only.
class AssetServer {
 public:
  explicit AssetServer(const AssetTable& table) : table_(table) {}
  AssetResponse serve(std::string_view requestPath);
  std::size_t decodedCount() const { return decoded_.size(); }

 private:
  AssetTable table_;
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> decoded_;
};

}  // namespace qingsun
