#include "minisign.h"

#include <cstdio>
#include <vector>

namespace {

constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";
constexpr std::string_view kUntrustedCommentPrefix = "untrusted comment: ";

// libsodium must be set up once before use; sodium_init is safe to call again and from any
// thread.
bool sodiumReady() { return sodium_init() >= 0; }

// Exactly `out.size()` bytes of strict base64 (padding included, nothing ignored).
template <size_t N>
bool decodeBase64(std::string_view text, std::array<unsigned char, N>& out) {
  size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return false;
  }
  return length == out.size() && end == text.data() + text.size();
}

// Splits into lines at LF, dropping one CR before each LF; a last line without LF counts.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

}  // namespace

std::string keyIdText(const MinisignKeyId& id) {
  std::string text;
  for (size_t i = id.size(); i-- > 0;) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", id[i]);
    text += digits;
  }
  return text;
}

Status parseMinisignPublicKey(std::string_view text, MinisignPublicKey& out) {
  std::vector<std::string_view> lines = splitLines(text);
  if (lines.size() == 2 && lines[0].starts_with(kUntrustedCommentPrefix))
    lines.erase(lines.begin());
  if (lines.size() != 1) return Status::failure("not a minisign public key (one line of base64)");
  std::array<unsigned char, 2 + kMinisignKeyIdBytes + 32> raw{};
  if (!decodeBase64(lines[0], raw)) {
    return Status::failure("not a minisign public key (42 bytes in base64 expected)");
  }
  if (raw[0] != 'E' || raw[1] != 'd') {
    return Status::failure("not an Ed25519 minisign public key");
  }
  std::copy(raw.begin() + 2, raw.begin() + 2 + kMinisignKeyIdBytes, out.keyId.begin());
  std::copy(raw.begin() + 2 + kMinisignKeyIdBytes, raw.end(), out.key.begin());
  return Status::success();
}

Status parseMinisignSignature(std::string_view text, MinisignSignature& out) {
  const std::vector<std::string_view> lines = splitLines(text);
  if (lines.size() != 4) return Status::failure("not a minisign signature (four lines expected)");
  if (!lines[0].starts_with(kUntrustedCommentPrefix)) {
    return Status::failure("not a minisign signature (no untrusted comment)");
  }
  std::array<unsigned char, 2 + kMinisignKeyIdBytes + 64> raw{};
  if (!decodeBase64(lines[1], raw)) {
    return Status::failure("not a minisign signature (74 bytes in base64 expected)");
  }
  if (raw[0] == 'E' && raw[1] == 'd') {
    return Status::failure(
        "a legacy minisign signature (not prehashed): sign with minisign 0.8 or later");
  }
  if (raw[0] != 'E' || raw[1] != 'D') {
    return Status::failure("not an Ed25519 minisign signature");
  }
  if (!lines[2].starts_with(kTrustedCommentPrefix)) {
    return Status::failure("not a minisign signature (no trusted comment)");
  }
  if (!decodeBase64(lines[3], out.globalSignature)) {
    return Status::failure("not a minisign signature (a global signature of 64 bytes expected)");
  }
  std::copy(raw.begin() + 2, raw.begin() + 2 + kMinisignKeyIdBytes, out.keyId.begin());
  std::copy(raw.begin() + 2 + kMinisignKeyIdBytes, raw.end(), out.signature.begin());
  out.trustedComment = std::string(lines[2].substr(kTrustedCommentPrefix.size()));
  return Status::success();
}

Status verifyTrustedComment(const MinisignPublicKey& key, const MinisignSignature& signature) {
  if (signature.keyId != key.keyId) {
    return Status::failure("signed with another key (" + keyIdText(signature.keyId) + ", not " +
                           keyIdText(key.keyId) + ")");
  }
  if (!sodiumReady()) return Status::failure("libsodium could not start");
  std::string signedText(signature.signature.begin(), signature.signature.end());
  signedText += signature.trustedComment;
  if (crypto_sign_verify_detached(signature.globalSignature.data(),
                                  reinterpret_cast<const unsigned char*>(signedText.data()),
                                  signedText.size(), key.key.data()) != 0) {
    return Status::failure("the trusted comment's signature does not verify");
  }
  return Status::success();
}

Status verifyFileHash(const MinisignPublicKey& key, const MinisignSignature& signature,
                      const MinisignFileHash& fileHash) {
  if (signature.keyId != key.keyId) {
    return Status::failure("signed with another key (" + keyIdText(signature.keyId) + ", not " +
                           keyIdText(key.keyId) + ")");
  }
  if (!sodiumReady()) return Status::failure("libsodium could not start");
  if (crypto_sign_verify_detached(signature.signature.data(), fileHash.data(), fileHash.size(),
                                  key.key.data()) != 0) {
    return Status::failure("the file's signature does not verify");
  }
  return Status::success();
}

FileHasher::FileHasher() {
  sodiumReady();
  crypto_generichash_init(&state_, nullptr, 0, kMinisignFileHashBytes);
}

void FileHasher::add(std::string_view bytes) {
  crypto_generichash_update(&state_, reinterpret_cast<const unsigned char*>(bytes.data()),
                            bytes.size());
}

MinisignFileHash FileHasher::finish() {
  MinisignFileHash hash{};
  crypto_generichash_final(&state_, hash.data(), hash.size());
  return hash;
}
