#pragma once
// Plain HTTP(S) GET with libcurl, for the updater. Blocking: call it off the window thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qingsun {

struct FetchOptions {
  long timeoutMs = 0;              // whole transfer; 0 = none
  long connectTimeoutMs = 15000;
  long stallTimeoutS = 30;         // abort when under stallBytesPerSecond for this long; 0 = never
  long stallBytesPerSecond = 1;
  std::size_t maxBytes = 1 << 20;  // larger answers are refused
  // Once, before the first body bytes (or at the end of an empty body), with the length when known.
  std::function<void(std::optional<std::uint64_t> contentLength)> onStart;
  // For every piece of the body as it arrives.
  std::function<void(std::size_t length)> onChunk;
  // Polled during the transfer; true aborts it.
  std::function<bool()> cancelled;
  // Called during the transfer whether or not data arrives (at least about once a second).
  std::function<void()> onTick;
};

struct FetchResult {
  bool ok = false;
  long status = 0;
  std::string body;
  std::string error;  // libcurl's description, or "HTTP {status}"
};

// Only http and https, also across redirects; loopback addresses never go through a proxy.
FetchResult httpGet(const std::string& url, const FetchOptions& options);

// Resolves `reference` (absolute, or relative like "pkg/x") against `base`; nothing when either is
// unusable or the result is not http(s).
std::optional<std::string> resolveUrl(const std::string& base, const std::string& reference);

}  // namespace qingsun
