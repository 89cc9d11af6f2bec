// Signatures in minisign's format for the tests, made with a key pair of the test's own
// (libsodium's Ed25519, BLAKE2b-512 prehash, as minisign signs by default). Lets the tests
// that run under Wine, where no minisign program exists, sign what they serve.
#pragma once

#include <array>
#include <string>
#include <string_view>

class TestSigner {
 public:
  TestSigner();  // a fresh key pair with a random key id

  // The base64 line of the public key file (what QUORV_UPDATE_PUBLIC_KEY holds).
  std::string publicKeyLine() const;

  // The .minisig text for `file` with `trustedComment`.
  std::string sign(std::string_view file, std::string_view trustedComment) const;

 private:
  std::array<unsigned char, 8> keyId_{};
  std::array<unsigned char, 32> publicKey_{};
  std::array<unsigned char, 64> secretKey_{};
};
