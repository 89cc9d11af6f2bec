// minisign's formats, with files made by the minisign program itself (a throw-away key pair
// whose secret key was deleted): a public key, a prehashed signature and a legacy one of the
// file "hello quorv\n".
#include <gtest/gtest.h>

#include <string>

#include "minisign.h"

namespace {

const std::string kPublicKeyFile =
    "untrusted comment: minisign public key A72090E44E3FF174\n"
    "RWR08T9O5JAgp830xUxy825dfTmWm+Y2yCVyuDSnSIXvCgKI/d1+DhkC\n";
const std::string kOtherPublicKey = "RWQNCoUs1ZUpwK3lAguP4WkqLv2SRlS2DefZgmfYkOlwk/ZEJAXQfx5y";
const std::string kFile = "hello quorv\n";
const std::string kSignatureLine =
    "RUR08T9O5JAgp4LoGuTvwkFXRTahKsElhBppjqZKL860D/DyLGMLJDThTmKa/sszMv0qFST3N8j7Wwqkxeu5jQhMBMdBD"
    "EAs5wE=";
const std::string kComment = "trusted comment: quorv-chat 1.1.0 linux-x86_64";
const std::string kGlobalLine =
    "AJpWYHCOZHckkhDvy1ZJ0I25ieiaL2QsiNZZHcfPJOtng3Lwd6zrtQfX6rzxG/eGovG7YfbAaLzgEPbKGsLNBg==";
const std::string kSignatureFile = "untrusted comment: signature from minisign secret key\n" +
                                   kSignatureLine + "\n" + kComment + "\n" + kGlobalLine + "\n";
const std::string kLegacySignatureFile =
    "untrusted comment: signature from minisign secret key\n"
    "RWR08T9O5JAgp+hHMsgz5mICTbAIYgsnHBA6cZ195wAI7skMe/"
    "yKoGogH20jG+18jwBPeAYACDh1plhQHjO6OP7m9i7pYAn"
    "P6go=\n"
    "trusted comment: quorv-chat 1.1.0 linux-x86_64\n"
    "H4/mp9yC6WstbgNpDhTFRjTqY/DWjSPo/4UUcoDenrA/xpTfgMawXc7/7gq/cBfHmUoKwB+GLCLy7nYDZgbSCA==\n";

MinisignPublicKey key() {
  MinisignPublicKey parsed;
  EXPECT_TRUE(parseMinisignPublicKey(kPublicKeyFile, parsed).ok());
  return parsed;
}

MinisignFileHash hashOf(const std::string& bytes) {
  FileHasher hasher;
  hasher.add(bytes);
  return hasher.finish();
}

TEST(MinisignPublicKey, ReadsTheLineOrTheWholeFile) {
  for (const std::string& text :
       {kPublicKeyFile, kPublicKeyFile.substr(kPublicKeyFile.find('\n') + 1),
        std::string("RWR08T9O5JAgp830xUxy825dfTmWm+Y2yCVyuDSnSIXvCgKI/d1+DhkC")}) {
    MinisignPublicKey parsed;
    ASSERT_TRUE(parseMinisignPublicKey(text, parsed).ok()) << text;
    EXPECT_EQ(keyIdText(parsed.keyId), "A72090E44E3FF174");
  }
}

TEST(MinisignPublicKey, RefusesWhatIsNotOne) {
  const std::string line = "RWR08T9O5JAgp830xUxy825dfTmWm+Y2yCVyuDSnSIXvCgKI/d1+DhkC";
  for (const std::string& text : std::initializer_list<std::string>{
           "", line.substr(0, 52),                                      // truncated
           line + "AAAA",                                               // too long
           "RXR08T9O5JAgp830xUxy825dfTmWm+Y2yCVyuDSnSIXvCgKI/d1+DhkC",  // "Et": another algorithm
           line.substr(0, 20) + "!" + line.substr(21),                  // not base64
           line + "\n" + line,                                          // two keys
       }) {
    MinisignPublicKey parsed;
    EXPECT_FALSE(parseMinisignPublicKey(text, parsed).ok()) << text;
  }
}

TEST(MinisignSignature, ReadsMinisignsOwnFileWithEitherLineEnd) {
  std::string crlf;
  for (const char c : kSignatureFile) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  for (const std::string& text :
       {kSignatureFile, crlf, kSignatureFile.substr(0, kSignatureFile.size() - 1)}) {
    MinisignSignature signature;
    ASSERT_TRUE(parseMinisignSignature(text, signature).ok());
    EXPECT_EQ(keyIdText(signature.keyId), "A72090E44E3FF174");
    EXPECT_EQ(signature.trustedComment, "quorv-chat 1.1.0 linux-x86_64");
    EXPECT_TRUE(verifyTrustedComment(key(), signature).ok());
    EXPECT_TRUE(verifyFileHash(key(), signature, hashOf(kFile)).ok());
  }
}

TEST(MinisignSignature, RefusesMalformedAndLegacySignatures) {
  const std::string untrusted = "untrusted comment: x\n";
  const struct {
    std::string text;
    std::string reason;
  } cases[] = {
      {"", "four lines"},
      {untrusted + kSignatureLine + "\n" + kComment + "\n", "four lines"},  // truncated
      {untrusted + kSignatureLine.substr(0, 60) + "\n" + kComment + "\n" + kGlobalLine + "\n",
       "74 bytes"},
      {untrusted + "RUV" + kSignatureLine.substr(3) + "\n" + kComment + "\n" + kGlobalLine + "\n",
       "not an Ed25519"},  // "EE": another algorithm
      {kLegacySignatureFile, "legacy"},
      {untrusted + kSignatureLine + "\ncomment: x\n" + kGlobalLine + "\n", "no trusted comment"},
      {"comment\n" + kSignatureLine + "\n" + kComment + "\n" + kGlobalLine + "\n",
       "no untrusted comment"},
      {untrusted + kSignatureLine + "\n" + kComment + "\n" + kGlobalLine.substr(4) + "\n",
       "global signature"},
  };
  for (const auto& c : cases) {
    MinisignSignature signature;
    const Status parsed = parseMinisignSignature(c.text, signature);
    EXPECT_FALSE(parsed.ok()) << c.text;
    EXPECT_NE(parsed.error.find(c.reason), std::string::npos) << parsed.error;
  }
}

TEST(MinisignSignature, ATamperedCommentAnotherKeyOrAnotherFileFailsVerification) {
  MinisignSignature signature;
  ASSERT_TRUE(parseMinisignSignature(kSignatureFile, signature).ok());

  MinisignSignature tampered = signature;
  tampered.trustedComment = "quorv-chat 9.1.0 linux-x86_64";
  EXPECT_NE(verifyTrustedComment(key(), tampered).error.find("does not verify"), std::string::npos);

  MinisignPublicKey other;
  ASSERT_TRUE(parseMinisignPublicKey(kOtherPublicKey, other).ok());
  const Status foreign = verifyTrustedComment(other, signature);
  EXPECT_NE(foreign.error.find("another key (A72090E44E3FF174, not C02995D52C850A0D)"),
            std::string::npos)
      << foreign.error;
  EXPECT_FALSE(verifyFileHash(other, signature, hashOf(kFile)).ok());

  // The same key id with another key: the signatures are checked, not just the id.
  MinisignPublicKey sameIdOtherKey = other;
  sameIdOtherKey.keyId = key().keyId;
  EXPECT_FALSE(verifyTrustedComment(sameIdOtherKey, signature).ok());

  EXPECT_FALSE(verifyFileHash(key(), signature, hashOf("hello quorv!")).ok());
  EXPECT_FALSE(verifyFileHash(key(), signature, hashOf("")).ok());
}

TEST(FileHasher, GivesTheSameHashHoweverTheFileArrives) {
  std::string file;
  for (int i = 0; i < 70000; ++i) file += static_cast<char>(i * 7);
  const MinisignFileHash whole = hashOf(file);
  for (const size_t piece : {size_t{1}, size_t{127}, size_t{65536}}) {
    FileHasher hasher;
    for (size_t at = 0; at < file.size(); at += piece)
      hasher.add(std::string_view(file).substr(at, piece));
    EXPECT_EQ(hasher.finish(), whole) << piece;
  }
}

}  // namespace
