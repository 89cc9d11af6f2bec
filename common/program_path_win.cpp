#include <windows.h>

#include "program_path.h"
#include "system_error.h"
#include "wide_text_win.h"

Status ownProgramPath(std::string& path) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (int tries = 0; tries < 6; ++tries) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return lastSystemFailure("cannot find this program's file");
    if (length < buffer.size()) {
      path = utf8FromWide(std::wstring_view(buffer.data(), length), Surrogates::accepted);
      return Status::success();
    }
    buffer.resize(buffer.size() * 4);  // truncated: try a larger buffer
  }
  return Status::failure("cannot find this program's file: its path is too long");
}
