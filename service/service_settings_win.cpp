#include "service_settings_win.h"

#include <windows.h>
//
#include <knownfolders.h>
#include <shlobj.h>

#include "log_folder_win.h"
#include "system_error.h"

Status openServiceLogFolder(std::unique_ptr<LogFiles>& files) {
  PWSTR programData = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &programData);
  if (FAILED(hr)) {
    Status s = systemFailure("cannot find the ProgramData folder", static_cast<unsigned long>(hr));
    s.error += "; the service writes no log";
    return s;
  }
  const std::wstring base = programData;
  CoTaskMemFree(programData);
  return openLogFolderBelow(base, "%ProgramData%", {"QUORV", "logs"}, files);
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
