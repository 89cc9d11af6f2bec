#include "service_settings_win.h"

#include <windows.h>
//
#include <knownfolders.h>
#include <shlobj.h>

#include "system_error.h"

Status serviceLogFolder(std::wstring& folder) {
  PWSTR programData = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &programData);
  if (FAILED(hr)) {
    return systemFailure("the ProgramData folder", static_cast<unsigned long>(hr));
  }
  std::wstring path = programData;
  CoTaskMemFree(programData);
  for (const wchar_t* part : {L"\\QUORV", L"\\logs"}) {
    path += part;
    if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return lastSystemFailure("making the log folder");
    }
  }
  folder = path;
  return Status::success();
}

std::optional<uint64_t> testLogRotateBytes(const std::wstring& serviceName) {
  const std::wstring key = L"SYSTEM\\CurrentControlSet\\Services\\" + serviceName + L"\\Parameters";
  DWORD value = 0;
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"TestLogRotateBytes", RRF_RT_REG_DWORD,
                   nullptr, &value, &size) != ERROR_SUCCESS ||
      value == 0) {
    return std::nullopt;
  }
  return value;
}
