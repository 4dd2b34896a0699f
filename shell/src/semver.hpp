#pragma once
// Release versions: MAJOR.MINOR.PATCH with an optional pre-release ("-beta.2") and build part
// ("+abc", ignored when ordering). Numeric parts compare as numbers, so 0.10.0 > 0.9.9.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qingsun {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> preRelease;  // dot-separated identifiers; empty for a release
};

// Parses a version; a leading "v" is accepted. Nothing for anything else (no leading zeros in
// numeric parts, no empty identifiers).
std::optional<Version> parseVersion(std::string_view text);

// Precedence: negative, zero or positive like strcmp. A release outranks its pre-releases.
int compareVersions(const Version& a, const Version& b);

// True when `offered` is a valid version strictly newer than the valid version `running`.
bool isNewerVersion(std::string_view offered, std::string_view running);

}  // namespace qingsun
