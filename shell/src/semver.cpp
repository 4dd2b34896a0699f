/*
 * Parses version text into a numeric core and pre-release identifiers, and orders two parsed
 * versions by semantic-versioning precedence. parseVersion strips an optional v, validates and
 * then drops the build part, splits off the pre-release at the first dash, and requires exactly
 * three numeric core parts. compareVersions works on that result. isNewerVersion combines the two
 * and answers false when either text fails to parse.
 */
#include "semver.hpp"

#include <algorithm>
#include <cctype>
#include <limits>

namespace qingsun {

namespace {

bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Rejects leading zeros ("07") and values above 2^64-1 instead of wrapping. The test value > (max
// - digit) / 10 is value * 10 + digit > max rearranged so that it cannot itself overflow.
std::optional<std::uint64_t> numericPart(std::string_view s) {
  if (!allDigits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (char c : s) {
    const std::uint64_t digit = std::uint64_t(c - '0');
    if (value > (kMax - digit) / 10) return std::nullopt;  // would overflow
    value = value * 10 + digit;
  }
  return value;
}

bool validIdentifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; });
}

// Keeps empty pieces: "1..2" gives "1", "", "2", and "" gives one empty piece. That is how callers
// catch empty identifiers and a wrong count of core parts.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = s.find(sep, start);
    parts.push_back(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

}  // namespace

std::optional<Version> parseVersion(std::string_view text) {
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  // The build part is cut off before the dash search, so a dash inside it ("1.0.0+x-y") does not
  // start a pre-release. It is validated and then discarded, so "1.0.0+a" and "1.0.0+b" parse to
  // equal versions.
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    for (std::string_view id : split(text.substr(plus + 1), '.')) {
      if (!validIdentifier(id)) return std::nullopt;
    }
    text = text.substr(0, plus);
  }
  std::string_view pre;
  // The first dash in what remains starts the pre-release; later dashes stay inside identifiers. A
  // trailing dash, as in "1.0.0-", is refused here.
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    if (pre.empty()) return std::nullopt;
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  Version v;
  auto major = numericPart(core[0]), minor = numericPart(core[1]), patch = numericPart(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  if (!pre.empty()) {
    for (std::string_view id : split(pre, '.')) {
      // A purely numeric identifier obeys the same leading-zero and overflow rule as the core, so
      // "1.0.0-01" is refused while "1.0.0-0a" is kept.
      if (!validIdentifier(id) || (allDigits(id) && !numericPart(id))) return std::nullopt;
      v.preRelease.emplace_back(id);
    }
  }
  return v;
}

int compareVersions(const Version& a, const Version& b) {
  auto cmp = [](auto x, auto y) { return x < y ? -1 : x > y ? 1 : 0; };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // Reached when at least one side has no pre-release. The side without one ranks higher, so 1.0.0
  // > 1.0.0-rc.1, and two plain releases with equal cores compare equal.
  if (a.preRelease.empty() || b.preRelease.empty()) {
    return cmp(a.preRelease.empty() ? 1 : 0, b.preRelease.empty() ? 1 : 0);
  }
  const std::size_t n = std::min(a.preRelease.size(), b.preRelease.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& x = a.preRelease[i];
    const std::string& y = b.preRelease[i];
    const bool xNum = allDigits(x), yNum = allDigits(y);
    if (xNum && yNum) {
      // parseVersion stores only numeric identifiers that numericPart accepts, so these
      // dereferences hold for parsed versions.
      if (int c = cmp(*numericPart(x), *numericPart(y))) return c;
    } else if (xNum != yNum) {
      return xNum ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
    } else if (int c = x.compare(y)) {
      return c < 0 ? -1 : 1;
    }
  }
  // All shared identifiers are equal, so the longer list ranks higher: alpha.1 > alpha.
  return cmp(a.preRelease.size(), b.preRelease.size());
}

bool isNewerVersion(std::string_view offered, std::string_view running) {
  auto a = parseVersion(offered);
  auto b = parseVersion(running);
  return a && b && compareVersions(*a, *b) > 0;
}

}  // namespace qingsun
