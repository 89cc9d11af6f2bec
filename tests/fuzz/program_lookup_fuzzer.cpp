// The Windows program lookup on arbitrary names, PATHEXT and PATH values, against a fake file
// system. It must ask for exactly the documented candidates, in order, up to the first that
// exists, and return that one, or the name itself when none exists:
// - the extensions: PATHEXT's non-empty entries in order (".COM;.EXE;.BAT;.CMD" when PATHEXT is
//   empty); a name whose own extension (after its last separator) is one of them, ignoring ASCII
//   case, is only tried as it is;
// - the folders: a name with a folder part ("\", "/" or ":") only as it is; a bare name in the
//   current folder, then in each non-empty PATH entry in order, with surrounding quotes removed
//   and a "\" added unless it ends in a separator.
//
// Input: NUL-separated fields (NUL can't appear in a Windows name or environment value): the
// name, PATHEXT, PATH, then the files that exist.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "program_lookup.h"

namespace {

std::set<std::string> files;
std::vector<std::string> asked;

FUZZ_NO_COVERAGE bool fakeIsFile(const std::string& path) {
  asked.push_back(path);
  return files.count(path) > 0;
}

FUZZ_NO_COVERAGE std::vector<std::string> fields(std::string_view text) {
  std::vector<std::string> out;
  for (;;) {
    const size_t at = text.find('\0');
    out.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) return out;
    text.remove_prefix(at + 1);
  }
}

FUZZ_NO_COVERAGE std::vector<std::string> listEntries(const std::string& list) {
  std::vector<std::string> entries;
  std::string entry;
  for (size_t i = 0; i <= list.size(); ++i) {
    if (i < list.size() && list[i] != ';') {
      entry += list[i];
      continue;
    }
    if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"') {
      entry = entry.substr(1, entry.size() - 2);
    }
    if (!entry.empty()) entries.push_back(entry);
    entry.clear();
  }
  return entries;
}

FUZZ_NO_COVERAGE bool sameIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

FUZZ_NO_COVERAGE std::vector<std::string> candidates(const std::string& name,
                                                     const std::string& pathext,
                                                     const std::string& path) {
  const std::vector<std::string> exts =
      listEntries(pathext.empty() ? ".COM;.EXE;.BAT;.CMD" : pathext);
  const size_t lastSeparator = name.find_last_of("\\/:");
  const std::string base =
      lastSeparator == std::string::npos ? name : name.substr(lastSeparator + 1);
  const size_t dot = base.rfind('.');
  bool asItIs = false;
  for (const std::string& ext : exts) {
    asItIs |= dot != std::string::npos && sameIgnoringAsciiCase(base.substr(dot), ext);
  }

  std::vector<std::string> folders = {""};
  if (lastSeparator == std::string::npos) {
    for (std::string folder : listEntries(path)) {
      if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
      folders.push_back(folder);
    }
  }
  std::vector<std::string> out;
  for (const std::string& folder : folders) {
    if (asItIs) {
      out.push_back(folder + name);
    } else {
      for (const std::string& ext : exts) out.push_back(folder + name + ext);
    }
  }
  return out;
}

}  // namespace

extern "C" FUZZ_NO_COVERAGE int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> input =
      fields(std::string_view(reinterpret_cast<const char*>(data), size));
  input.resize(std::max<size_t>(input.size(), 3));
  const std::string& name = input[0];
  const std::string& pathext = input[1];
  const std::string& path = input[2];
  files = std::set<std::string>(input.begin() + 3, input.end());
  asked.clear();

  const std::string found = findWindowsProgram(name, pathext, path, fakeIsFile);

  const std::vector<std::string> expected = candidates(name, pathext, path);
  size_t hit = 0;
  while (hit < expected.size() && files.count(expected[hit]) == 0) ++hit;
  const size_t askedCount = hit < expected.size() ? hit + 1 : expected.size();
  FUZZ_CHECK(asked.size() == askedCount);
  for (size_t i = 0; i < askedCount; ++i) FUZZ_CHECK(asked[i] == expected[i]);
  FUZZ_CHECK(found == (hit < expected.size() ? expected[hit] : name));
  return 0;
}
