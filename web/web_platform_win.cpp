#include <windows.h>
#include <winsock2.h>

#include <thread>
#include <utility>
#include <vector>

#include "socket.h"
#include "web_platform.h"

Status startPlatform() { return startNetworking(); }

std::optional<std::filesystem::path> realPath(const std::filesystem::path& path) {
  // FILE_FLAG_BACKUP_SEMANTICS opens folders too; no access is asked, only the name.
  HANDLE handle =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::vector<wchar_t> name(MAX_PATH);
  DWORD length = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length >= name.size()) {
    name.resize(length + 1);
    length = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()),
                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  CloseHandle(handle);
  if (length == 0 || length >= name.size()) return std::nullopt;
  std::wstring text(name.data(), length);
  // "\\?\C:\..." and "\\?\UNC\server\share\...": the same prefix on both paths compared,
  // but a plain path reads better in a listing.
  constexpr std::wstring_view kUncPrefix = L"\\\\?\\UNC\\";
  constexpr std::wstring_view kPrefix = L"\\\\?\\";
  if (text.starts_with(kUncPrefix)) {
    text = L"\\\\" + text.substr(kUncPrefix.size());
  } else if (text.starts_with(kPrefix)) {
    text = text.substr(kPrefix.size());
  }
  return std::filesystem::path(text);
}

std::string hostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// The QR code is drawn with SGR colours: a console counts only once it takes VT sequences
// (Windows 10 1511 and later).
bool standardOutputIsTerminal() {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(output, &mode) == 0) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

size_t descriptorLimit() { return static_cast<size_t>(-1); }

void watchStandardInputForStop(std::function<void()> onEnd) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE || GetFileType(input) != FILE_TYPE_PIPE) {
    return;
  }
  // Whatever arrives is read and ignored; the pipe's end (or a failed read) is the request.
  std::thread([input, onEnd = std::move(onEnd)] {
    char buffer[256];
    DWORD got = 0;
    while (ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    }
    onEnd();
  }).detach();
}
