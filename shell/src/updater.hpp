#pragma once
// The shell's updater: asks the update endpoint for the release manifest, downloads the package
// for this platform, verifies its minisign signature against the build's public key and hands it
// to the platform's installer, then restarts. Network work runs on worker threads; results come
// back to the window thread through Platform::postToMain.
//
// Bridge commands (see registerUpdaterCommands):
//   updater.check {timeout?: ms}          -> null | {version, currentVersion, notes, pubDate}
//   updater.download {version?}           -> null once the package is downloaded and verified
//   updater.install {version?}            -> installs the downloaded package and restarts
//   updater.download_and_install {version?}
// Progress of a download goes to the calling window as kUpdaterProgressEvent:
//   {event:"Started", data:{contentLength?}}, {event:"Progress", data:{chunkLength}}, {event:"Finished"}
#include <string>

namespace qingsun {

class CommandTable;

struct UpdaterSettings {
  std::string endpoint;        // address of the release manifest
  std::string publicKey;       // minisign public key: Base64 of its two-line key file
  std::string runningVersion;  // the version of this executable
  std::string platform;        // the manifest's key for this machine, e.g. "linux-x86_64"
};

// The settings fixed at build time (endpoint from the update host, the release public key).
UpdaterSettings buildUpdaterSettings();

void registerUpdaterCommands(CommandTable& table, const UpdaterSettings& settings);

inline constexpr const char* kUpdaterProgressEvent = "qingsun://updater-progress";

// Time-outs and limits.
inline constexpr long kDefaultCheckTimeoutMs = 20000;
inline constexpr std::size_t kMaxManifestBytes = 1 << 20;
inline constexpr std::size_t kMaxPackageBytes = std::size_t(256) << 20;

}  // namespace qingsun
