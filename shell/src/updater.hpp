#pragma once
// The shell's updater: asks the update endpoint for the release manifest, downloads the package
// for this platform, verifies its minisign signature against the build's public key and hands it
// to the platform's installer, then restarts. Network work runs on worker threads; results come
// back to the window thread through Platform::postToMain.
//
// Bridge commands (see registerUpdaterCommands):
//   updater.check {timeout?: ms, 1000 to 120000} -> null | {version, currentVersion, notes, pubDate}
//   updater.download {version?}           -> null once the package is downloaded and verified
//   updater.install {version?}            -> installs the downloaded package and restarts
//   updater.download_and_install {version?}
// Progress of a download goes to the calling window as kUpdaterProgressEvent:
//   {event:"Started", data:{contentLength?}}, {event:"Progress", data:{chunkLength}}, {event:"Finished"}
#include <cstddef>
#include <string>

namespace qingsun {

class CommandTable;

// Time-outs and limits.
inline constexpr long kDefaultCheckTimeoutMs = 20000;
// The time-out a page may give a check, in milliseconds; other values are refused.
inline constexpr long kMinCheckTimeoutMs = 1000;
inline constexpr long kMaxCheckTimeoutMs = 120000;
inline constexpr std::size_t kMaxManifestBytes = 1 << 20;
inline constexpr std::size_t kMaxPackageBytes = std::size_t(256) << 20;
// A package download must be complete within 30 minutes, and is given up earlier when it stays
// below 1 KiB/s for a whole minute. A package of 25 MiB (the Linux package is about 1 MiB) arrives
// in time over any line faster than 15 KiB/s (about 120 kbit/s). docs/releasing.md says the same.
inline constexpr long kPackageTimeoutMs = 30L * 60 * 1000;
inline constexpr long kPackageStallBytesPerSecond = 1024;
inline constexpr long kPackageStallSeconds = 60;

struct UpdaterSettings {
  std::string endpoint;        // address of the release manifest
  std::string publicKey;       // minisign public key: Base64 of its two-line key file
  std::string runningVersion;  // the version of this executable
  std::string platform;        // the manifest's key for this machine, e.g. "linux-x86_64"
  long packageTimeoutMs = kPackageTimeoutMs;  // overall limit of one package download
};

// The settings fixed at build time (endpoint from the update host, the release public key).
UpdaterSettings buildUpdaterSettings();

void registerUpdaterCommands(CommandTable& table, const UpdaterSettings& settings);

inline constexpr const char* kUpdaterProgressEvent = "qingsun://updater-progress";

}  // namespace qingsun
