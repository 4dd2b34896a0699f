/*
 * These tests cover version reading and ordering (parseVersion, compareVersions, isNewerVersion),
 * reading a release manifest for one platform with parseReleaseManifest, and checkPackage.
 * checkPackage combines the "newer than the running version" rule with a minisign signature check.
 * The cases are tables walked with SCOPED_TRACE, so a failure names its case. The package checks
 * sign with a key made by the minisign tool fixture and are skipped when the tool is not
 * installed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "minisign_fixture.hpp"
#include "semver.hpp"
#include "update_manifest.hpp"

namespace {

using qingsun::testing::MinisignTool;
using qingsun::testing::base64Of;

// Worked cases: "0.10.0" beats "0.9.9" because 10 > 9 numerically, not as text. A leading v and
// +build metadata are ignored. A pre-release ranks below its own release but above a lower one.
// beta.2 < beta.11 numerically. A shorter pre-release ranks below a longer one with the same
// start. A numeric identifier ranks below an alphanumeric one. The largest 64-bit value still
// parses.
TEST(VersionOrder, ComparesNumericallyAndRanksPreReleasesBelowReleases) {
  struct Case {
    const char* a;
    const char* b;
    int order;  // sign of compare(a, b)
  };
  const std::vector<Case> cases = {
      {"0.2.4", "0.2.3", 1},
      {"0.2.3", "0.2.3", 0},
      {"0.2.3", "0.2.4", -1},
      {"0.10.0", "0.9.9", 1},
      {"1.0.0", "0.99.99", 1},
      {"0.2.10", "0.2.9", 1},
      {"10.0.0", "9.0.0", 1},
      {"v0.2.4", "0.2.4", 0},
      {"0.2.4+build.7", "0.2.4", 0},
      {"0.2.4-beta", "0.2.4", -1},
      {"0.2.4-beta", "0.2.3", 1},
      {"0.2.4-alpha", "0.2.4-beta", -1},
      {"0.2.4-beta.2", "0.2.4-beta.11", -1},
      {"0.2.4-beta", "0.2.4-beta.1", -1},
      {"0.2.4-1", "0.2.4-alpha", -1},
      {"18446744073709551615.0.0", "18446744073709551614.9.9", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    auto a = qingsun::parseVersion(c.a);
    auto b = qingsun::parseVersion(c.b);
    ASSERT_TRUE(a && b);
    const int got = qingsun::compareVersions(*a, *b);
    // (got > 0) - (got < 0) maps any signed result to -1, 0 or 1, so only the sign of
    // compareVersions is checked.
    EXPECT_EQ((got > 0) - (got < 0), c.order);
    // isNewerVersion takes raw strings and must agree with compareVersions being above zero for
    // every case.
    EXPECT_EQ(qingsun::isNewerVersion(c.a, c.b), c.order > 0);
  }
}

TEST(VersionOrder, RefusesWhatIsNotAVersion) {
  // Refused forms: too few or too many parts, non-digits, empty parts, leading zeros, trailing
  // separators, surrounding spaces, a word, a negative, and a 20-digit number above
  // 18446744073709551615 (2^64 - 1).
  for (const char* bad : {"", "0.2", "0.2.3.0", "0.2.x", "0..3", "01.2.3", "0.2.3-", "0.2.3-beta..1", "0.2.3+",
                          "0.2.3-01", " 0.2.3", "0.2.3 ", "latest", "-1.0.0", "99999999999999999999.0.0"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(qingsun::parseVersion(bad));
    // Nothing that cannot be read is ever newer, in either place.
    EXPECT_FALSE(qingsun::isNewerVersion(bad, "0.0.0"));
    EXPECT_FALSE(qingsun::isNewerVersion("9.9.9", bad));
  }
}

constexpr const char* kPlatform = "linux-x86_64";

TEST(ReleaseManifest, ReadsTheFieldsForThisPlatform) {
  // Unknown keys such as "extra" and other platforms' entries are ignored. Only the entry under
  // kPlatform fills url and signature.
  const auto release = qingsun::parseReleaseManifest(R"({
    "version": "0.2.4", "notes": "修复\n改进", "pub_date": "2026-12-13T08:00:00Z",
    "platforms": {
      "linux-x86_64": {"url": "https://example.invalid/q-0.2.4", "signature": "sig-linux"},
      "windows-x86_64": {"url": "https://example.invalid/q-0.2.4.exe", "signature": "sig-windows"}
    },
    "extra": [1, 2, 3]
  })", kPlatform);
  EXPECT_EQ(release.version, "0.2.4");
  EXPECT_EQ(release.notes, "修复\n改进");
  EXPECT_EQ(release.pubDate, "2026-12-13T08:00:00Z");
  EXPECT_EQ(release.url, "https://example.invalid/q-0.2.4");
  EXPECT_EQ(release.signature, "sig-linux");

  // notes given as null and pub_date left out both give empty optionals, not empty strings.
  const auto bare = qingsun::parseReleaseManifest(
      R"({"version":"1.0.0","notes":null,"platforms":{"linux-x86_64":{"url":"pkg","signature":"s"}}})", kPlatform);
  EXPECT_FALSE(bare.notes);
  EXPECT_FALSE(bare.pubDate);
}

TEST(ReleaseManifest, RefusesBadManifestsAsInvalidReleaseJson) {
  const std::string entry = R"("linux-x86_64": {"url": "https://x.invalid/p", "signature": "s"})";
  struct Case {
    const char* name;
    std::string body;
    const char* detail;
  };
  // Every refusal must be a ManifestError whose text contains "valid release JSON" plus a detail
  // naming the fault. A null version reads the same as a missing one, and a non-object platform
  // entry is refused as well.
  const std::vector<Case> cases = {
      {"empty answer", "", "not JSON"},
      {"HTML error page", "<html><body>502 Bad Gateway</body></html>", "not JSON"},
      {"truncated JSON", R"({"version": "0.2.4", "platforms": {)", "not JSON"},
      {"a list", "[]", "not a JSON object"},
      {"a text", R"("0.2.4")", "not a JSON object"},
      {"version missing", "{\"platforms\": {" + entry + "}}", "\"version\" is missing"},
      {"version null", "{\"version\": null, \"platforms\": {" + entry + "}}", "\"version\" is missing"},
      {"version a number", "{\"version\": 2.4, \"platforms\": {" + entry + "}}", "\"version\" must be a text"},
      {"version not a version", "{\"version\": \"latest\", \"platforms\": {" + entry + "}}", "is not a version"},
      {"notes a list", "{\"version\": \"0.2.4\", \"notes\": [\"a\"], \"platforms\": {" + entry + "}}",
       "\"notes\" must be a text"},
      {"pub_date a number", "{\"version\": \"0.2.4\", \"pub_date\": 1765612800, \"platforms\": {" + entry + "}}",
       "\"pub_date\" must be a text"},
      {"platforms missing", R"({"version": "0.2.4"})", "\"platforms\" is missing"},
      {"platforms a list", R"({"version": "0.2.4", "platforms": []})", "\"platforms\" must be an object"},
      {"no entry for this platform",
       R"({"version": "0.2.4", "platforms": {"windows-x86_64": {"url": "u", "signature": "s"}}})",
       "no package for linux-x86_64"},
      {"entry a text", R"({"version": "0.2.4", "platforms": {"linux-x86_64": "https://x.invalid/p"}})",
       "must be an object"},
      {"url missing", R"({"version": "0.2.4", "platforms": {"linux-x86_64": {"signature": "s"}}})",
       "\"url\" is missing"},
      {"url empty", R"({"version": "0.2.4", "platforms": {"linux-x86_64": {"url": "", "signature": "s"}}})",
       "\"url\" is empty"},
      {"signature missing", R"({"version": "0.2.4", "platforms": {"linux-x86_64": {"url": "u"}}})",
       "\"signature\" is missing"},
      {"signature an object",
       R"({"version": "0.2.4", "platforms": {"linux-x86_64": {"url": "u", "signature": {"b64": "x"}}}})",
       "\"signature\" must be a text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      qingsun::parseReleaseManifest(c.body, kPlatform);
      // Reached only when parsing returned without throwing. An exception of any other type is not
      // caught here and fails the test on its own.
      ADD_FAILURE() << "accepted";
    } catch (const qingsun::ManifestError& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find("valid release JSON"), std::string::npos) << text;
      EXPECT_NE(text.find(c.detail), std::string::npos) << text;
    }
  }
}

// The rules a downloaded package must pass before it is installed, with real signatures.
class PackageCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // key_ is the key generated under the name "release", base64-encoded into the form
    // checkPackage takes.
    if (!MinisignTool::available()) GTEST_SKIP() << "the minisign tool is not installed";
    key_ = base64Of(tool_.generateKey("release"));
  }
  // Fills only the fields used here. The platform is always kPlatform, and the version and
  // signature vary per case.
  qingsun::ReleaseManifest release(const std::string& version, const std::string& signature) {
    qingsun::ReleaseManifest r;
    r.version = version;
    r.platform = kPlatform;
    r.url = "pkg";
    r.signature = signature;
    return r;
  }
  MinisignTool tool_;
  std::string key_;
};

TEST_F(PackageCheck, InstallsOnlyNewerPackagesSignedForTheirVersion) {
  const std::string pkg024 = "new executable 0.2.4";
  const std::string pkg022 = "old executable 0.2.2";
  // The last argument to sign is the trusted comment. The passing cases show that it must read
  // exactly "qingsun " plus the manifest version. An empty argument (the tool's default comment)
  // or extra text after the version fails.
  const std::string sig024 = tool_.sign("release", "p024", pkg024, "qingsun 0.2.4");
  // The extra true asks the fixture for a legacy signature, which must still be accepted.
  const std::string sig024legacy = tool_.sign("release", "p024", pkg024, "qingsun 0.2.4", true);
  const std::string sig022 = tool_.sign("release", "p022", pkg022, "qingsun 0.2.2");
  const std::string sigDefaultComment = tool_.sign("release", "pdef", pkg024, "");
  const std::string sigWithExtra = tool_.sign("release", "pext", pkg024, "qingsun 0.2.4 linux-x86_64");

  struct Case {
    const char* name;
    qingsun::ReleaseManifest release;
    std::string running, package;
    const char* errorPart;  // nullptr: installable
  };
  // The version rule runs against the running version, and the signature must match both the bytes
  // and the version. An old package relabelled 0.2.5 passes the version rule but fails the
  // signature, because its comment says 0.2.2. A single trailing space changes the bytes.
  const std::vector<Case> cases = {
      {"newer, signed for its version", release("0.2.4", sig024), "0.2.3", pkg024, nullptr},
      {"newer, legacy signature", release("0.2.4", sig024legacy), "0.2.3", pkg024, nullptr},
      {"same version", release("0.2.4", sig024), "0.2.4", pkg024, "not newer"},
      {"older signed package replayed as itself", release("0.2.2", sig022), "0.2.3", pkg022, "not newer"},
      {"older signed package under a newer version", release("0.2.5", sig022), "0.2.3", pkg022, "signature"},
      {"signature of another version", release("0.2.5", sig024), "0.2.3", pkg024, "signature"},
      {"the tool's default trusted comment", release("0.2.4", sigDefaultComment), "0.2.3", pkg024, "signature"},
      {"trusted comment with more after the version", release("0.2.4", sigWithExtra), "0.2.3", pkg024, "signature"},
      {"tampered package", release("0.2.4", sig024), "0.2.3", pkg024 + " ", "signature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // checkPackage gives an empty optional for an installable package and an error text otherwise.
    const auto refused = qingsun::checkPackage(c.release, c.running, key_, c.package);
    if (!c.errorPart) {
      // The streamed *refused is evaluated only when the expectation fails, which is exactly when
      // refused holds a value.
      EXPECT_FALSE(refused) << *refused;
    } else {
      ASSERT_TRUE(refused);
      EXPECT_NE(refused->find(c.errorPart), std::string::npos) << *refused;
    }
  }
}

}  // namespace
