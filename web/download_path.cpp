#include "download_path.h"

#include <algorithm>
#include <array>
#include <system_error>
#include <vector>

#include "utf8.h"
#include "web_platform.h"

namespace fs = std::filesystem;

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Windows opens these names as devices in every folder, with any extension ("nul.txt").
bool isWindowsDeviceName(std::string_view segment) {
  static constexpr std::array<std::string_view, 8> kPlain = {"CON",    "PRN",     "AUX",    "NUL",
                                                             "CONIN$", "CONOUT$", "CLOCK$", ""};
  std::string base;
  for (char c : segment.substr(0, segment.find('.'))) base.push_back(upper(c));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  if (base.empty()) return false;
  if (std::find(kPlain.begin(), kPlain.end(), base) != kPlain.end()) return true;
  // COM1-COM9 and LPT1-LPT9, also with the superscript digits Windows accepts.
  if ((base.starts_with("COM") || base.starts_with("LPT")) && base.size() > 3) {
    const std::string_view digit = std::string_view(base).substr(3);
    return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" ||
           digit == "\xC2\xB2" || digit == "\xC2\xB3";
  }
  return false;
}

bool segmentAllowed(std::string_view segment) {
  if (segment.empty() || segment == "." || segment == "..") return false;
  // Windows drops trailing dots and spaces, so "..." or ".. " would be ".." to it.
  if (segment.back() == '.' || segment.back() == ' ') return false;
  for (char c : segment) {
    const auto b = static_cast<unsigned char>(c);
    // A colon makes a drive ("C:") or an alternate data stream ("file:stream") on Windows;
    // backslashes separate folders there; these others no Windows name may hold.
    if (b < 0x20 || b == 0x7F || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' ||
        c == '<' || c == '>' || c == '|') {
      return false;
    }
  }
  return !isWindowsDeviceName(segment);
}

bool inside(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    // A root ending in a separator has an empty last element.
    if (r->empty() && std::next(r) == root.end()) break;
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

// Every byte part of a valid UTF-8 sequence (no overlong form such as C0 AE for '.', no
// surrogate): file names are UTF-8 here, and on Windows a path is made from it by a conversion
// that throws at anything else.
bool validUtf8(std::string_view text) {
  while (!text.empty()) {
    const DecodedCodePoint cp = decodeFirst(text);
    if (!cp.valid) return false;
    text.remove_prefix(cp.length);
  }
  return true;
}

fs::path fromUtf8(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

}  // namespace

std::optional<std::string> decodeDownloadPath(std::string_view encoded) {
  std::string decoded;
  decoded.reserve(encoded.size());
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      decoded.push_back(encoded[i]);
      continue;
    }
    if (i + 2 >= encoded.size()) return std::nullopt;
    const int high = hexValue(encoded[i + 1]);
    const int low = hexValue(encoded[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    decoded.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  if (decoded.empty()) return decoded;
  if (!validUtf8(decoded)) return std::nullopt;
  // Segments are checked one by one; a leading '/' (an absolute path) gives an empty first
  // one, and so does "a//b".
  size_t start = 0;
  for (;;) {
    const size_t slash = decoded.find('/', start);
    const std::string_view segment = std::string_view(decoded).substr(
        start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!segmentAllowed(segment)) return std::nullopt;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return decoded;
}

ResolvedDownload resolveDownload(const fs::path& root, std::string_view relative) {
  const std::optional<fs::path> realRoot = realPath(root);
  if (!realRoot) return {};
  if (relative.empty()) return {DownloadKind::folder, *realRoot};
  const std::optional<fs::path> real = realPath(*realRoot / fromUtf8(std::string(relative)));
  if (!real || !inside(*real, *realRoot)) return {};
  std::error_code ec;
  if (!fs::is_regular_file(*real, ec) || ec) return {};
  return {DownloadKind::file, *real};
}

std::vector<std::string> listDownloads(const fs::path& root) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::u8string name = it->path().filename().u8string();
    std::string text(name.begin(), name.end());
    // A name that no request could name is not offered.
    if (!segmentAllowed(text) || !validUtf8(text)) continue;
    if (resolveDownload(root, text).kind == DownloadKind::file) names.push_back(std::move(text));
  }
  std::sort(names.begin(), names.end());
  return names;
}
