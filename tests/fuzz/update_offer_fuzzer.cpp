// What an update source sends before anything is downloaded, and the URL a person types: the
// input is read as a .minisig, as a public key, as a trusted comment, as a version and as an
// update source URL.
// - A signature that parses has a trusted comment without line ends, and checking it against a
//   key never crashes; a parsed comment is three non-empty words without spaces, and is what
//   package.sh would write for them.
// - A parsed version equals itself and orders consistently against 1.0.0.
// - A parsed URL names a folder (its path begins and ends with '/'), and the URL written back
//   reads as the same location.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "minisign.h"
#include "semantic_version.h"
#include "trusted_comment.h"
#include "update_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  MinisignPublicKey key;
  const bool keyRead = parseMinisignPublicKey(text, key).ok();
  MinisignSignature signature;
  if (parseMinisignSignature(text, signature).ok()) {
    FUZZ_CHECK(signature.trustedComment.find('\n') == std::string::npos);
    FUZZ_CHECK(!signature.trustedComment.ends_with('\r'));
    const Status checked = verifyTrustedComment(key, signature);
    if (!keyRead) FUZZ_CHECK(!checked.ok());
  }

  if (const auto release = parseTrustedComment(text)) {
    for (const std::string* word : {&release->program, &release->version, &release->platform}) {
      FUZZ_CHECK(!word->empty() && word->find(' ') == std::string::npos);
    }
    if (release->program == "quorv-chat") {
      FUZZ_CHECK(trustedCommentFor(release->version, release->platform) == text);
    }
  }

  if (const auto version = parseSemanticVersion(text)) {
    FUZZ_CHECK(compareVersions(*version, *version) == 0);
    const SemanticVersion one = *parseSemanticVersion("1.0.0");
    FUZZ_CHECK(compareVersions(*version, one) == -compareVersions(one, *version));
  }

  HttpLocation folder;
  if (parseUpdateSource(text, folder).ok()) {
    FUZZ_CHECK(folder.target.starts_with('/') && folder.target.ends_with('/'));
    HttpLocation again;
    FUZZ_CHECK(parseUpdateSource(urlText(folder), again).ok());
    FUZZ_CHECK(again.host == folder.host && again.port == folder.port &&
               again.target == folder.target);
  }
  return 0;
}
