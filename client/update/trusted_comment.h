// The trusted comment of an update's signature says exactly what the file is:
// "quorv-chat <version> <platform>", for example "quorv-chat 1.1.0 windows-x86_64", or for the
// release's installer "quorv-setup 1.1.0 windows-x86_64". The signature covers it, so the
// version read here can be trusted once the signature verifies.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct SignedRelease {
  std::string program;
  std::string version;
  std::string platform;
};

// Three words separated by single spaces, none empty, nothing else: no other white space or
// control character anywhere. Says nothing about whether they are the right ones.
std::optional<SignedRelease> parseTrustedComment(std::string_view comment);

// What package.sh signs: the trusted comment for `version` of quorv-chat on `platform`.
std::string trustedCommentFor(std::string_view version, std::string_view platform);
