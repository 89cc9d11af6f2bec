// minisign's public keys and signatures, read and checked with libsodium.
//
// A public key is "Ed", an 8-byte key id and a 32-byte Ed25519 key, in base64. A signature
// file has four lines: an untrusted comment; "ED" (or the legacy "Ed"), the key id and the
// 64-byte Ed25519 signature, in base64; "trusted comment: " and a text; and, in base64, the
// global signature over the signature and that text. "ED" signs the BLAKE2b-512 hash of the
// file; "Ed" signed the file itself and is refused here: we sign with "ED" only, and checking
// "Ed" would need the whole file in memory.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <sodium.h>

#include "status.h"

inline constexpr size_t kMinisignKeyIdBytes = 8;
inline constexpr size_t kMinisignFileHashBytes = 64;  // BLAKE2b-512

using MinisignKeyId = std::array<unsigned char, kMinisignKeyIdBytes>;
using MinisignFileHash = std::array<unsigned char, kMinisignFileHashBytes>;

struct MinisignPublicKey {
  MinisignKeyId keyId{};
  std::array<unsigned char, 32> key{};
};

struct MinisignSignature {
  MinisignKeyId keyId{};
  std::array<unsigned char, 64> signature{};
  std::string trustedComment;  // the text after "trusted comment: "
  std::array<unsigned char, 64> globalSignature{};
};

// The key id as minisign prints it: 16 upper-case hex digits, the id read as a little-endian
// number.
std::string keyIdText(const MinisignKeyId& id);

// `text`: the base64 line of a public key file (what QUORV_UPDATE_PUBLIC_KEY holds), or the
// whole file.
Status parseMinisignPublicKey(std::string_view text, MinisignPublicKey& out);

// The whole .minisig file. Lines may end in LF or CR LF; the last line feed may be missing.
Status parseMinisignSignature(std::string_view text, MinisignSignature& out);

// The key id is the key's, and the global signature verifies: the trusted comment is what the
// key's owner signed.
Status verifyTrustedComment(const MinisignPublicKey& key, const MinisignSignature& signature);

// The file whose BLAKE2b-512 hash is `fileHash` is the one that was signed.
Status verifyFileHash(const MinisignPublicKey& key, const MinisignSignature& signature,
                      const MinisignFileHash& fileHash);

// BLAKE2b-512 over a file fed in pieces of any size.
class FileHasher {
 public:
  FileHasher();
  void add(std::string_view bytes);
  MinisignFileHash finish();

 private:
  crypto_generichash_state state_{};
};
