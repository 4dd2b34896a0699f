/*
 * Checks verifyMinisign and the public-key parser against keys and signatures made by the real
 * minisign tool. The suite fixture builds two key pairs, one generated package and three
 * signatures of it once, and every fixture test skips when the tool is missing. One table-driven
 * test feeds valid, tampered and malformed inputs and checks both the verdict and the error text.
 * The built-in release key test needs no tool.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "minisign.hpp"
#include "minisign_fixture.hpp"
#include "updater.hpp"

namespace {

using qingsun::testing::MinisignTool;
using qingsun::testing::base64Of;

// Splits on '\n' only, so a '\r' stays at the end of its line; a trailing newline adds no empty
// last line, and an empty text gives no lines.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    out.push_back(text.substr(start, nl - start));
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

// Ends every line with '\n', so joinLines(splitLines(x)) gives back any x that ends in a newline.
std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Keys, a package and its signatures, made once by the minisign tool for the whole suite.
class Minisign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Without the tool, tool_ stays null and SetUp skips every test of the suite, so the pointers
    // below are read only after they are set.
    if (!MinisignTool::available()) return;
    tool_ = std::make_unique<MinisignTool>();
    ourKey_ = new std::string(tool_->generateKey("ours"));
    otherKey_ = new std::string(tool_->generateKey("other"));
    package_ = new std::string();
    // 200000 bytes from a fixed formula, the same on every run, so all three signatures cover
    // identical data.
    for (int i = 0; i < 200000; ++i) package_->push_back(char((i * 7919) >> 3));
    // Every signature carries the trusted comment that the passing cases expect back.
    prehashed_ = new std::string(tool_->sign("ours", "pkg", *package_, "qingsun 0.2.4"));
    legacy_ = new std::string(tool_->sign("ours", "pkg", *package_, "qingsun 0.2.4", true));
    foreign_ = new std::string(tool_->sign("other", "pkg", *package_, "qingsun 0.2.4"));
  }
  // Destroying the tool removes its folder with every key and signature file.
  static void TearDownTestSuite() { tool_.reset(); }
  void SetUp() override {
    if (!tool_) GTEST_SKIP() << "the minisign tool is not installed";
  }

  static inline std::unique_ptr<MinisignTool> tool_;
  static inline std::string* ourKey_ = nullptr;
  static inline std::string* otherKey_ = nullptr;
  static inline std::string* package_ = nullptr;
  static inline std::string* prehashed_ = nullptr;
  static inline std::string* legacy_ = nullptr;
  static inline std::string* foreign_ = nullptr;
};

// The other key's signature, relabelled with our key id: the id alone must not be trusted.
std::string withKeyIdOf(const std::string& signature, const std::string& publicKeyFile) {
  // The buffer is as long as the text, more than the decoded bytes need, and is cut to the count
  // written.
  auto decode = [](const std::string& line) {
    std::vector<unsigned char> out(line.size());
    size_t n = 0;
    sodium_base642bin(out.data(), out.size(), line.data(), line.size(), nullptr, &n, nullptr,
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(n);
    return out;
  };
  auto lines = splitLines(signature);
  auto sig = decode(lines[1]);
  auto key = decode(splitLines(publicKeyFile)[1]);
  // Bytes 2 to 9, the key id after the two-byte algorithm tag in both formats, are overwritten, so
  // only the signature bytes still belong to the other key and the check must fail on them.
  std::copy(key.begin() + 2, key.begin() + 10, sig.begin() + 2);
  std::string encoded(sodium_base64_ENCODED_LEN(sig.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), sig.data(), sig.size(), sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts the terminating zero; cutting at the first zero drops it.
  encoded.resize(std::strlen(encoded.c_str()));
  lines[1] = encoded;
  return joinLines(lines);
}

TEST_F(Minisign, VerifiesWhatTheToolSignedAndNothingElse) {
  // The key as base64 of its whole two-line file, the form most cases use.
  const std::string key = base64Of(*ourKey_);
  std::string flippedFirst = *package_;
  flippedFirst[0] ^= 0x01;
  std::string flippedLast = *package_;
  flippedLast.back() ^= 0x80;
  auto changedComment = splitLines(*prehashed_);
  changedComment[2] = "trusted comment: qingsun 9.9.9";
  auto legacyChangedComment = splitLines(*legacy_);
  // A single trailing space is enough of a change.
  legacyChangedComment[2] += " ";

  struct Case {
    const char* name;
    std::string key, signature, data;
    bool ok;
    const char* errorPart;  // expected in the error text
  };
  // Besides the three accepted key forms and CRLF line ends, cases cover changed data, the wrong
  // key, a forged key id, changed comments, truncated or garbage signature files and bad keys.
  const std::vector<Case> cases = {
      {"prehashed (default) signature", key, *prehashed_, *package_, true, ""},
      {"legacy signature", key, *legacy_, *package_, true, ""},
      {"key given as its two-line file", *ourKey_, *prehashed_, *package_, true, ""},
      {"key given as its key line", splitLines(*ourKey_)[1], *legacy_, *package_, true, ""},
      {"signature with CRLF line ends", key, [&] {
         // Rebuilds the signature with CRLF after each line, so the verifier must accept Windows
         // line ends.
         std::string crlf;
         for (const auto& l : splitLines(*prehashed_)) crlf += l + "\r\n";
         return crlf;
       }(), *package_, true, ""},
      {"first byte flipped (prehashed)", key, *prehashed_, flippedFirst, false, "does not match its signature"},
      {"last byte flipped (legacy)", key, *legacy_, flippedLast, false, "does not match its signature"},
      {"package cut short", key, *prehashed_, package_->substr(0, package_->size() - 1), false, "does not match"},
      {"empty package", key, *legacy_, "", false, "does not match"},
      {"signed by another key", key, *foreign_, *package_, false, "another key"},
      {"verified with another key", base64Of(*otherKey_), *prehashed_, *package_, false, "another key"},
      {"another key's signature under our key id", key, withKeyIdOf(*foreign_, *ourKey_), *package_, false,
       "does not match"},
      {"trusted comment changed (prehashed)", key, joinLines(changedComment), *package_, false, "trusted comment"},
      {"trusted comment changed (legacy)", key, joinLines(legacyChangedComment), *package_, false, "trusted comment"},
      {"signature file cut after two lines", key, joinLines({splitLines(*prehashed_)[0], splitLines(*prehashed_)[1]}),
       *package_, false, "malformed"},
      {"signature file cut mid-way", key, prehashed_->substr(0, prehashed_->size() / 2), *package_, false, "malformed"},
      {"global signature cut short", key, prehashed_->substr(0, prehashed_->size() - 10), *package_, false, "malformed"},
      {"garbage", key, "this is not a signature\n\x01\x02\x03\n", *package_, false, "malformed"},
      {"empty signature", key, "", *package_, false, "malformed"},
      {"garbage key", "bm90IGEga2V5", *prehashed_, *package_, false, "key"},
      {"no key", "", *prehashed_, *package_, false, "key"},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE puts the case name on every failure reported inside this iteration.
    SCOPED_TRACE(c.name);
    const qingsun::SignatureCheck check = qingsun::verifyMinisign(c.key, c.signature, c.data);
    EXPECT_EQ(check.ok, c.ok) << check.error;
    if (c.ok) {
      EXPECT_EQ(check.trustedComment, "qingsun 0.2.4");
    } else {
      // Every error must mention the signature, whatever else it names.
      EXPECT_NE(check.error.find("signature"), std::string::npos) << check.error;
      EXPECT_NE(check.error.find(c.errorPart), std::string::npos) << check.error;
    }
  }
}

TEST_F(Minisign, ReadsTheKeyIdTheWayTheToolPrintsIt) {
  auto key = qingsun::parseMinisignPublicKey(base64Of(*ourKey_));
  ASSERT_TRUE(key);
  // "untrusted comment: minisign public key 0123456789ABCDEF"
  const std::string first = splitLines(*ourKey_)[0];
  // The last space-separated word of that line must equal keyIdText of the parsed id.
  EXPECT_EQ(first.substr(first.rfind(' ') + 1), qingsun::keyIdText(key->keyId));
}

// A plain TEST, not the fixture, so it runs even where the minisign tool is missing; the
// compiled-in key must have the fixed length and also parse.
TEST(MinisignReleaseKey, TheBuiltInKeyIsAMinisignPublicKey) {
  const std::string key = qingsun::buildUpdaterSettings().publicKey;
  EXPECT_EQ(key.size(), 152u);
  EXPECT_TRUE(qingsun::parseMinisignPublicKey(key));
}

}  // namespace
