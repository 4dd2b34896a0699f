#pragma once
// Verification of minisign signatures with libsodium: a pure function of the public key, the
// signature file's text and the signed bytes.
//
// Public key file:  "untrusted comment: …" / Base64("Ed" | key id (8) | Ed25519 key (32))
// Signature file:   "untrusted comment: …" / Base64(algorithm (2) | key id (8) | signature (64))
//                   "trusted comment: …"   / Base64(global signature (64))
// Algorithm "Ed" signs the bytes themselves, "ED" their BLAKE2b-512 hash (minisign's default).
// The global signature covers the signature and the trusted comment's text.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qingsun {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 32> key{};
};

// Reads a public key given as the Base64 text of its two-line key file (the form of the build
// setting), as the two-line text itself, or as the bare key line. Nothing when it is none of these.
std::optional<MinisignPublicKey> parseMinisignPublicKey(std::string_view text);

// Key ids are shown the way minisign prints them (upper-case hex, no leading zeros).
std::string keyIdText(const std::array<std::uint8_t, 8>& keyId);

struct SignatureCheck {
  bool ok = false;
  std::string trustedComment;  // the verified trusted comment (when ok)
  std::string error;           // why not (when not ok); always contains the word "signature"
};

SignatureCheck verifyMinisign(std::string_view publicKey, std::string_view signatureText, std::string_view data);
SignatureCheck verifyMinisign(const MinisignPublicKey& key, std::string_view signatureText, std::string_view data);

}  // namespace qingsun
