#pragma once
// The release manifest at the update endpoint, and the rules a downloaded package must pass.
//
//   {
//     "version": "0.2.4",
//     "notes": "…",                       optional text (or null)
//     "pub_date": "2026-12-13T08:00:00Z",  optional text (or null)
//     "platforms": {
//       "linux-x86_64":   { "url": "https://…/qingsun-0.2.4-linux-x86_64", "signature": "<.minisig text>" },
//       "windows-x86_64": { "url": "https://…/qingsun-0.2.4-setup.exe",   "signature": "<.minisig text>" }
//     }
//   }
//
// "url" may be relative to the manifest's own address. The package's signature must carry the
// trusted comment "qingsun <version>" with the manifest's version.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qingsun {

// A manifest that cannot be used; the text always contains "valid release JSON".
class ManifestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ReleaseManifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pubDate;
  std::string platform;   // the entry chosen, e.g. "linux-x86_64"
  std::string url;        // as written in the manifest
  std::string signature;  // full text of the package's .minisig file
};

// The manifest key of the machine this executable was built for: "{os}-{arch}".
std::string currentPlatformKey();

// Throws ManifestError for anything but a usable manifest with an entry for `platform`.
ReleaseManifest parseReleaseManifest(std::string_view body, std::string_view platform);

// The trusted comment that ties a package's signature to its version.
std::string trustedCommentFor(std::string_view version);

// Checks a downloaded package before anything is installed: the offered version must be newer
// than `runningVersion`, the signature must verify against `publicKey` and its trusted comment
// must name the manifest's version. Answers the failure, or nothing when the package may be
// installed.
std::optional<std::string> checkPackage(const ReleaseManifest& release, std::string_view runningVersion,
                                        std::string_view publicKey, std::string_view package);

}  // namespace qingsun
