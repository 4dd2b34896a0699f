/*
 * Turns the update endpoint's JSON answer into a ReleaseManifest for one platform key, and decides
 * whether a downloaded package may be installed. Parsing throws ManifestError through invalid for
 * every shape problem, so a caller gets either a complete manifest or an exception. checkPackage
 * then takes that manifest, the running version, the public key and the package bytes, and answers
 * the first rule that fails as text.
 */
#include "update_manifest.hpp"

#include <nlohmann/json.hpp>

#include "minisign.hpp"
#include "semver.hpp"

namespace qingsun {

using nlohmann::json;

namespace {

[[noreturn]] void invalid(const std::string& why) { throw ManifestError("not a valid release JSON: " + why); }

// An absent field and null are treated alike as no value. Any other non-text value is an error
// rather than being ignored.
std::optional<std::string> optionalText(const json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) invalid(std::string("\"") + name + "\" must be a text");
  return it->get<std::string>();
}

// where prefixes the message with the platform entry, for example linux-x86_64: "url" is missing.
// An empty text is refused as well.
std::string requiredText(const json& object, const char* name, const std::string& where) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) invalid(where + "\"" + name + "\" is missing");
  if (!it->is_string()) invalid(where + "\"" + name + "\" must be a text");
  if (it->get_ref<const std::string&>().empty()) invalid(where + "\"" + name + "\" is empty");
  return it->get<std::string>();
}

}  // namespace

// Built at compile time from the target macros; for example, a 64-bit ARM Linux build gives
// "linux-aarch64", and an unrecognised architecture gives an "-unknown" suffix.
std::string currentPlatformKey() {
#if defined(_WIN32)
  std::string os = "windows";
#elif defined(__APPLE__)
  std::string os = "darwin";
#else
  std::string os = "linux";
#endif
#if defined(__x86_64__) || defined(_M_X64)
  return os + "-x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return os + "-aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  return os + "-i686";
#else
  return os + "-unknown";
#endif
}

ReleaseManifest parseReleaseManifest(std::string_view body, std::string_view platform) {
  // Non-throwing form: with exceptions disabled, malformed input yields a discarded value, so a
  // syntax error becomes a ManifestError like every other problem.
  json doc = json::parse(body.begin(), body.end(), nullptr, false);
  if (doc.is_discarded()) invalid("the answer is not JSON");
  if (!doc.is_object()) invalid("the answer is not a JSON object");

  ReleaseManifest release;
  release.version = requiredText(doc, "version", "");
  // A manifest whose version does not parse is refused here, rather than later in checkPackage.
  if (!parseVersion(release.version)) invalid("\"" + release.version + "\" is not a version");
  release.notes = optionalText(doc, "notes");
  release.pubDate = optionalText(doc, "pub_date");

  auto platforms = doc.find("platforms");
  if (platforms == doc.end() || platforms->is_null()) invalid("\"platforms\" is missing");
  if (!platforms->is_object()) invalid("\"platforms\" must be an object");
  // Only the entry for the requested platform is examined; entries for other platforms are never
  // checked.
  auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end() || entry->is_null()) invalid("no package for " + std::string(platform));
  if (!entry->is_object()) invalid("the entry for " + std::string(platform) + " must be an object");
  const std::string where = std::string(platform) + ": ";
  release.platform = std::string(platform);
  release.url = requiredText(*entry, "url", where);
  release.signature = requiredText(*entry, "signature", where);
  return release;
}

std::string trustedCommentFor(std::string_view version) { return "qingsun " + std::string(version); }

std::optional<std::string> checkPackage(const ReleaseManifest& release, std::string_view runningVersion,
                                        std::string_view publicKey, std::string_view package) {
  // The version check runs before signature verification, so an older package is refused even when
  // its signature is valid.
  if (!isNewerVersion(release.version, runningVersion)) {
    return "refusing to install " + release.version + ": it is not newer than the running " + std::string(runningVersion);
  }
  SignatureCheck check = verifyMinisign(publicKey, release.signature, package);
  if (!check.ok) return check.error;
  // Ties the signature to the version: a package signed with trusted comment "qingsun 0.2.3" is
  // refused under a manifest naming 0.2.4, even though the signature itself verifies.
  if (check.trustedComment != trustedCommentFor(release.version)) {
    return "signature is valid but was made for \"" + check.trustedComment + "\", not for \"" +
           trustedCommentFor(release.version) + "\"";
  }
  return std::nullopt;
}

}  // namespace qingsun
