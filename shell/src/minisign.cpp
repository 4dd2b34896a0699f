/*
 * Reads minisign public keys and checks minisign signature files over a block of data with
 * libsodium. Keys and signatures share one binary layout decoded from base64: two algorithm bytes,
 * an 8-byte key id, then the key or signature. verifyMinisign first requires the four-line file
 * and a matching key id. It then checks the signature over the data, either raw or as a BLAKE2b
 * hash, and the global signature over signature and comment. It returns the comment only when
 * every step passes.
 */
#include "minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace qingsun {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// If sodium_init fails, the exception leaves the once_flag unset, so the next check tries the
// setup again.
void initSodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) throw std::runtime_error("signature check unavailable: libsodium failed to start");
  });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

std::optional<std::vector<unsigned char>> base64(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  std::vector<unsigned char> out(text.size());
  size_t length = 0;
  const char* end = nullptr;
  // The buffer is as long as the text, more than any decoding needs; comparing end with the text's
  // end refuses input that has characters after the valid base64.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// Lines without their line ends ("\n" or "\r\n"); a final line end adds no empty line.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

std::optional<MinisignPublicKey> keyFromLine(std::string_view line) {
  auto raw = base64(line);
  // 42 bytes: two algorithm bytes, the 8-byte key id and the 32-byte key, as copied below.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') return std::nullopt;
  MinisignPublicKey key;
  std::memcpy(key.keyId.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

std::optional<MinisignPublicKey> keyFromFile(std::string_view text) {
  auto all = lines(text);
  // The key file form: exactly two lines, the first starting with the untrusted-comment prefix,
  // the second holding the key.
  if (all.size() != 2 || all[0].substr(0, kUntrusted.size()) != kUntrusted) return std::nullopt;
  return keyFromLine(all[1]);
}

SignatureCheck fail(std::string why) {
  SignatureCheck check;
  check.error = std::move(why);
  return check;
}

}  // namespace

std::optional<MinisignPublicKey> parseMinisignPublicKey(std::string_view text) {
  text = trim(text);
  // Accepts, in this order, the two-line key file, the bare base64 key line, and the whole key
  // file encoded once more in base64.
  if (auto key = keyFromFile(text)) return key;
  if (auto key = keyFromLine(text)) return key;
  if (auto decoded = base64(text)) {
    return keyFromFile(std::string_view(reinterpret_cast<const char*>(decoded->data()), decoded->size()));
  }
  return std::nullopt;
}

std::string keyIdText(const std::array<std::uint8_t, 8>& keyId) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Example: bytes 34 12 00 00 00 00 00 00 read from the last byte give "0000000000001234", which
  // is shown as "1234".
  for (int i = 7; i >= 0; --i) {  // stored little-endian
    out += hex[keyId[i] >> 4];
    out += hex[keyId[i] & 15];
  }
  // minisign prints the number without leading zeros
  const std::size_t first = out.find_first_not_of('0');
  return first == std::string::npos ? "0" : out.substr(first);
}

SignatureCheck verifyMinisign(std::string_view publicKey, std::string_view signatureText, std::string_view data) {
  auto key = parseMinisignPublicKey(publicKey);
  if (!key) return fail("the configured signature key is not a minisign public key");
  return verifyMinisign(*key, signatureText, data);
}

SignatureCheck verifyMinisign(const MinisignPublicKey& key, std::string_view signatureText, std::string_view data) {
  initSodium();
  auto all = lines(signatureText);
  while (!all.empty() && trim(all.back()).empty()) all.pop_back();
  if (all.size() != 4) return fail("the signature file is malformed (expected four lines)");
  if (all[0].substr(0, kUntrusted.size()) != kUntrusted) return fail("the signature file is malformed (no untrusted comment)");
  if (all[2].substr(0, kTrusted.size()) != kTrusted) return fail("the signature file is malformed (no trusted comment)");

  auto sig = base64(all[1]);
  // 74 bytes: two algorithm bytes, the 8-byte key id and the 64-byte signature.
  if (!sig || sig->size() != 74) return fail("the signature file is malformed (bad signature line)");
  auto global = base64(all[3]);
  if (!global || global->size() != crypto_sign_BYTES) return fail("the signature file is malformed (bad global signature)");

  // The algorithm bytes decide what was signed: "ED" means a BLAKE2b hash of the data, "Ed" the
  // data itself.
  const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  const bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
  if (!prehashed && !legacy) return fail("the signature uses an unsupported algorithm");

  std::array<std::uint8_t, 8> keyId{};
  std::memcpy(keyId.data(), sig->data() + 2, 8);
  // A mismatch is reported with both ids in minisign's printed form, so the wrong key can be told
  // apart.
  if (keyId != key.keyId) {
    return fail("the signature was made with another key (key id " + keyIdText(keyId) + ", expected " +
                keyIdText(key.keyId) + ")");
  }

  const unsigned char* signature = sig->data() + 10;
  int verified;
  if (prehashed) {
    // The unkeyed 64-byte BLAKE2b hash of the whole data is what the signature covers in this
    // case.
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature, hash, sizeof hash, key.key.data());
  } else {
    verified = crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                           key.key.data());
  }
  if (verified != 0) return fail("signature verification failed: the package does not match its signature");

  // The global signature covers the 64 signature bytes followed by the comment text, so the
  // comment returned below is tied to the same key as the data.
  const std::string_view comment = all[2].substr(kTrusted.size());
  std::vector<unsigned char> signedPart(signature, signature + crypto_sign_BYTES);
  signedPart.insert(signedPart.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), signedPart.data(), signedPart.size(), key.key.data()) != 0) {
    return fail("signature verification failed: the trusted comment does not match its signature");
  }
  SignatureCheck check;
  check.ok = true;
  check.trustedComment = std::string(comment);
  return check;
}

}  // namespace qingsun
