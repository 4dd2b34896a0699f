/*
 * Serves the embedded interface. assetRequestPath cuts the path out of an address, resolveAsset
 * maps it to a table key with fallbacks that end at "/index.html", brotliDecompress inflates the
 * stored stream, and mimeTypeFor picks the type from the extension. serveAsset decodes on every
 * call. AssetServer decodes each key once, keeps the body in decoded_, and hands the same shared
 * string to later requests.
 */
#include "assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace qingsun {

namespace {

// Longer request paths are not worth a lookup: no embedded key is anywhere near this long.
constexpr std::size_t kMaxRequestPath = 2048;

// Gives -1 for a non-hex character, which tells percentDecode to keep the "%" as literal text.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char keeps bytes above 127 valid input for std::tolower.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

// The binary search assumes the table is sorted by path; the linear scan below still finds a key
// in an unsorted table, and nullptr means the key is absent.
const EmbeddedAsset* AssetTable::find(std::string_view key) const {
  auto it = std::lower_bound(assets_.begin(), assets_.end(), key,
                             [](const EmbeddedAsset& a, std::string_view k) { return std::string_view(a.path) < k; });
  if (it != assets_.end() && std::string_view(it->path) == key) return &*it;
  // The generated table is sorted; a hand-made one (tests) may not be.
  for (const auto& asset : assets_) {
    if (std::string_view(asset.path) == key) return &asset;
  }
  return nullptr;
}

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The escape needs two characters after the "%": in "a%2" the "%" is kept, and in "%zz" all
    // three characters pass through unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // "%2F" gives 2 * 16 + 15 = 47, the byte "/".
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::optional<std::string> assetRequestPath(std::string_view uri, std::string_view origin) {
  // The origin must end in "/". Without it there is nothing to strip, and no address is accepted.
  if (origin.empty() || origin.back() != '/') return std::nullopt;
  const std::string_view bare = origin.substr(0, origin.size() - 1);  // "qingsun://app"
  if (!uri.starts_with(bare)) return std::nullopt;
  std::string_view rest = uri.substr(bare.size());
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return std::nullopt;
  rest = rest.substr(0, rest.find_first_of("?#"));
  return std::string(rest.empty() ? "/" : rest);
}

std::optional<std::string> resolveAsset(std::string_view requestPath, const AssetTable& table) {
  auto lookup = [&](const std::string& relative) -> std::optional<std::string> {
    std::string key = "/" + relative;
    if (table.find(key)) return key;
    return std::nullopt;
  };

  // A path over kMaxRequestPath skips all candidates and goes straight to the entry document.
  if (requestPath.size() <= kMaxRequestPath) {
    std::string_view trimmed = requestPath;
    // The slash is trimmed before decoding, so "/docs/" becomes "/docs", but an escaped "%2F" at
    // the end survives as a "/".
    if (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    std::string path = percentDecode(trimmed);
    // "/" trims to "" and so means the entry document.
    if (path.empty()) {
      path = "index.html";
    } else if (path.front() == '/') {
      path.erase(0, 1);
    }
    // "/docs" tries the keys "/docs", "/docs.html" and "/docs/index.html" in that order, and the
    // first one in the table wins.
    for (const std::string& candidate : {path, path + ".html", path + "/index.html"}) {
      if (auto key = lookup(candidate)) return key;
    }
  }
  // Any path that matches nothing answers "/index.html". The only empty result comes from a table
  // without it, and buildContext refuses such a table.
  return lookup("index.html");
}

std::string brotliDecompress(const unsigned char* data, std::size_t size, std::size_t expectedSize) {
  // The output is sized in advance and decoded straight into place, with no growing buffer.
  std::string out(expectedSize, '\0');
  std::size_t decodedSize = expectedSize;
  // An empty file still has a (tiny) stream; the output buffer may then be empty.
  uint8_t scratch = 0;
  // For an empty expected size, the one-byte scratch gives the decoder a valid pointer.
  uint8_t* target = expectedSize ? reinterpret_cast<uint8_t*>(out.data()) : &scratch;
  // decodedSize goes in as the room available and comes back as the bytes written. A stream that
  // would decode to more than expectedSize does not fit and fails here as corrupt.
  if (BrotliDecoderDecompress(size, data, &decodedSize, target) != BROTLI_DECODER_RESULT_SUCCESS) {
    throw std::runtime_error("corrupt brotli stream");
  }
  // This catches a stream that decodes to fewer bytes than the table claims.
  if (decodedSize != expectedSize) throw std::runtime_error("brotli stream has an unexpected size");
  return out;
}

std::string_view mimeTypeFor(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kTypes{{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"wasm", "application/wasm"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"avif", "image/avif"},
      {"ico", "image/x-icon"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"txt", "text/plain"},
      {"md", "text/markdown"},
      {"csv", "text/csv"},
      {"xml", "application/xml"},
  }};
  // Only the last segment is examined, so "/a.b/file" has no extension.
  const auto slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  // A name that starts with its only dot, such as ".env", counts as having no extension.
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  const std::string extension = lower(name.substr(dot + 1));
  for (const auto& [ext, type] : kTypes) {
    if (ext == extension) return type;
  }
  return "application/octet-stream";
}

AssetResponse serveAsset(std::string_view requestPath, const AssetTable& table) {
  AssetResponse response;
  const auto key = resolveAsset(requestPath, table);
  if (!key) return response;
  const EmbeddedAsset* asset = table.find(*key);
  // asset is not null here: resolveAsset answers only keys that find located.
  response.body = std::make_shared<const std::string>(brotliDecompress(asset->data, asset->size, asset->originalSize));
  response.mimeType = std::string(mimeTypeFor(*key));
  response.status = 200;
  return response;
}

AssetResponse AssetServer::serve(std::string_view requestPath) {
  AssetResponse response;
  const auto key = resolveAsset(requestPath, table_);
  if (!key) return response;
  // Bodies are cached by resolved key, so "/docs" and "/docs.html" share one entry when both
  // resolve to "/docs.html".
  auto known = decoded_.find(*key);
  if (known == decoded_.end()) {
    const EmbeddedAsset* asset = table_.find(*key);
    auto body = std::make_shared<const std::string>(brotliDecompress(asset->data, asset->size, asset->originalSize));
    known = decoded_.emplace(*key, std::move(body)).first;
  }
  response.body = known->second;
  response.mimeType = std::string(mimeTypeFor(*key));
  response.status = 200;
  return response;
}

}  // namespace qingsun
