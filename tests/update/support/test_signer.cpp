#include "test_signer.h"

#include <sodium.h>

#include <cstdlib>

namespace {

std::string base64(const unsigned char* bytes, size_t length) {
  std::string text(sodium_base64_ENCODED_LEN(length, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, length, sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

}  // namespace

TestSigner::TestSigner() {
  if (sodium_init() < 0) std::abort();
  crypto_sign_keypair(publicKey_.data(), secretKey_.data());
  randombytes_buf(keyId_.data(), keyId_.size());
}

std::string TestSigner::publicKeyLine() const {
  std::string raw = "Ed";
  raw.append(keyId_.begin(), keyId_.end());
  raw.append(publicKey_.begin(), publicKey_.end());
  return base64(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

std::string TestSigner::sign(std::string_view file, std::string_view trustedComment) const {
  unsigned char hash[64];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(file.data()),
                     file.size(), nullptr, 0);
  unsigned char signature[64];
  crypto_sign_detached(signature, nullptr, hash, sizeof hash, secretKey_.data());

  std::string line = "ED";
  line.append(keyId_.begin(), keyId_.end());
  line.append(reinterpret_cast<const char*>(signature), sizeof signature);

  std::string global(reinterpret_cast<const char*>(signature), sizeof signature);
  global += trustedComment;
  unsigned char globalSignature[64];
  crypto_sign_detached(globalSignature, nullptr,
                       reinterpret_cast<const unsigned char*>(global.data()), global.size(),
                       secretKey_.data());

  return "untrusted comment: signature from a test key\n" +
         base64(reinterpret_cast<const unsigned char*>(line.data()), line.size()) +
         "\ntrusted comment: " + std::string(trustedComment) + "\n" +
         base64(globalSignature, sizeof globalSignature) + "\n";
}
