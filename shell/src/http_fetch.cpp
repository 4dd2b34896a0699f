/*
 * Performs one blocking HTTP(S) GET with a libcurl easy handle, keeping the body in memory.
 * libcurl feeds body pieces to onWrite, which fills a Transfer holding the body, the size-limit
 * flag and whether onStart has fired. It also calls onProgress, which sees only the FetchOptions.
 * httpGet then turns those flags and libcurl's code into a FetchResult, and resolveUrl joins a
 * reference to a base address with libcurl's URL parser.
 */
#include "http_fetch.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace qingsun {

namespace {

// Global setup must run once before any handle is made; call_once holds that even when transfers
// start on several threads.
void initCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// started makes onStart fire at most once, either from the first body piece or from httpGet at the
// end.
struct Transfer {
  const FetchOptions* options;
  CURL* curl;
  std::string body;
  bool started = false;
  bool tooLarge = false;

  void start() {
    if (started) return;
    started = true;
    if (!options->onStart) return;
    curl_off_t length = -1;
    std::optional<std::uint64_t> known;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
      known = std::uint64_t(length);
    }
    options->onStart(known);
  }
};

size_t onWrite(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // Checked before appending, so the body never exceeds maxBytes: with the default 1048576, a
  // 1000-byte piece onto 1048000 bytes is refused, while a piece ending exactly at the limit is
  // kept.
  if (t->body.size() + n > t->options->maxBytes) {
    // tooLarge lets httpGet report the size instead of libcurl's write error.
    t->tooLarge = true;
    return 0;  // aborts the transfer
  }
  t->start();
  t->body.append(data, n);
  if (t->options->onChunk) t->options->onChunk(n);
  return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero return makes libcurl abort the transfer, which is how cancelled takes effect.
  const auto* options = static_cast<const FetchOptions*>(user);
  if (options->onTick) options->onTick();
  return options->cancelled && options->cancelled() ? 1 : 0;
}

bool isHttp(const char* scheme) {
  return scheme && (std::string_view(scheme) == "http" || std::string_view(scheme) == "https");
}

}  // namespace

FetchResult httpGet(const std::string& url, const FetchOptions& options) {
  initCurl();
  FetchResult result;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) {
    result.error = "cannot start a transfer";
    return result;
  }
  Transfer transfer{&options, curl.get(), {}, false, false};
  char errorText[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
  // Turns statuses of 400 and above into CURLE_HTTP_RETURNED_ERROR, reported below as "HTTP
  // {status}".
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  // An empty string accepts every encoding libcurl supports and decodes it, so maxBytes counts
  // decoded bytes.
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_USERAGENT, "qingsun-updater");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
  if (options.timeoutMs > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, options.timeoutMs);
  if (options.stallTimeoutS > 0) {
    // A limit of 0 would switch the stall check off, hence at least 1.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, std::max(1L, options.stallBytesPerSecond));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, options.stallTimeoutS);
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onWrite);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  if (options.cancelled || options.onTick) {
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &options);
  }

  const CURLcode code = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
  // Checked first because the aborted write also leaves a non-OK code.
  if (transfer.tooLarge) {
    result.error = "the answer is larger than " + std::to_string(options.maxBytes) + " bytes";
    return result;
  }
  if (code != CURLE_OK) {
    if (code == CURLE_HTTP_RETURNED_ERROR) {
      result.error = "HTTP " + std::to_string(result.status);
    } else {
      result.error = errorText[0] ? errorText : curl_easy_strerror(code);
    }
    return result;
  }
  // For an empty body onWrite never ran, so onStart fires here.
  transfer.start();
  result.ok = true;
  result.body = std::move(transfer.body);
  return result;
}

std::optional<std::string> resolveUrl(const std::string& base, const std::string& reference) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return std::nullopt;
  if (curl_url_set(u.get(), CURLUPART_URL, reference.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* scheme = nullptr;
  char* full = nullptr;
  std::optional<std::string> out;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && isHttp(scheme) &&
      curl_url_get(u.get(), CURLUPART_URL, &full, 0) == CURLUE_OK) {
    out = full;
  }
  curl_free(scheme);
  curl_free(full);
  return out;
}

}  // namespace qingsun
