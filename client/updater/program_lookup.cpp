#include "program_lookup.h"

#include <vector>

namespace {

constexpr std::string_view kDefaultPathext = ".COM;.EXE;.BAT;.CMD";

bool isSeparator(char c) { return c == '\\' || c == '/'; }

std::vector<std::string_view> splitList(std::string_view list) {
  std::vector<std::string_view> parts;
  while (!list.empty()) {
    const size_t end = list.find(';');
    std::string_view part = list.substr(0, end);
    // PATH entries may be quoted to hold a semicolon-free path with spaces.
    if (part.size() >= 2 && part.front() == '"' && part.back() == '"') {
      part = part.substr(1, part.size() - 2);
    }
    if (!part.empty()) parts.push_back(part);
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return parts;
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

bool hasDirectoryPart(std::string_view name) {
  for (char c : name) {
    if (isSeparator(c) || c == ':') return true;
  }
  return false;
}

bool endsInProgramExtension(std::string_view name, const std::vector<std::string_view>& exts) {
  size_t start = name.size();
  while (start > 0 && !isSeparator(name[start - 1]) && name[start - 1] != ':') --start;
  const size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot < start) return false;
  const std::string_view ext = name.substr(dot);
  for (std::string_view candidate : exts) {
    if (equalsIgnoringCase(ext, candidate)) return true;
  }
  return false;
}

}  // namespace

std::string findWindowsProgram(std::string_view name, std::string_view pathext,
                               std::string_view searchPath, bool (*isFile)(const std::string&)) {
  const std::vector<std::string_view> exts = splitList(pathext.empty() ? kDefaultPathext : pathext);
  const bool takeAsIs = endsInProgramExtension(name, exts);

  std::vector<std::string> folders;
  if (hasDirectoryPart(name)) {
    folders.emplace_back();
  } else {
    folders.emplace_back();  // the current directory
    for (std::string_view folder : splitList(searchPath)) {
      std::string prefix(folder);
      if (!isSeparator(prefix.back())) prefix.push_back('\\');
      folders.push_back(std::move(prefix));
    }
  }

  for (const std::string& folder : folders) {
    const std::string base = folder + std::string(name);
    if (takeAsIs) {
      if (isFile(base)) return base;
      continue;
    }
    for (std::string_view ext : exts) {
      std::string candidate = base + std::string(ext);
      if (isFile(candidate)) return candidate;
    }
  }
  return std::string(name);
}
