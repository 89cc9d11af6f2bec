#include <windows.h>

#include <algorithm>
#include <string>

#include "hand_over.h"
#include "system_error.h"
#include "update_files.h"
#include "wide_text_win.h"

namespace {

// Paths are WTF-8, so that any name Windows allows survives.
std::wstring wtf8ToWide(const std::string& text) {
  return wideFromUtf8(text, Surrogates::accepted);
}

// Each argument in double quotes. Windows forbids '"' in file names, and a file's path never
// ends with a backslash, so that no argument needs escapes.
bool appendQuoted(std::wstring& commandLine, const std::string& argument) {
  if (argument.find('"') != std::string::npos || argument.ends_with('\\')) return false;
  if (!commandLine.empty()) commandLine += L' ';
  commandLine += L'"';
  commandLine += wtf8ToWide(argument);
  commandLine += L'"';
  return true;
}

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

}  // namespace

std::string updaterBeside(const std::string& programPath) {
  return folderOf(programPath) + "quorv-updater.exe";
}

Status handOverToUpdater(const std::string& updater, const std::string& downloadedFile,
                         const std::string& programPath, int& exitStatus) {
  exitStatus = 1;
  const auto failure = [&](DWORD code) { return systemFailure("cannot start " + updater, code); };
  std::wstring commandLine;
  if (!appendQuoted(commandLine, updater) || !appendQuoted(commandLine, downloadedFile) ||
      !appendQuoted(commandLine, programPath)) {
    return Status::failure("cannot start " + updater + ": a path that Windows cannot pass on");
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  const HANDLE streams[] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                            GetStdHandle(STD_ERROR_HANDLE)};
  // A person at a console gets a new window for the updater and the new program, as this
  // console goes back to its shell; a script that reads our output gets the updater's lines
  // and the new program's output in the same streams, as on Linux.
  const bool toConsole = isConsole(streams[1]);
  DWORD flags = EXTENDED_STARTUPINFO_PRESENT;
  HANDLE inherited[3];
  size_t inheritedCount = 0;
  if (toConsole) {
    flags |= CREATE_NEW_CONSOLE;
  } else {
    flags |= CREATE_NO_WINDOW;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = streams[0];
    startup.StartupInfo.hStdOutput = streams[1];
    startup.StartupInfo.hStdError = streams[2];
    // Only the standard streams are inherited (a handle may be listed once, and must be
    // inheritable to be listed).
    for (HANDLE h : streams) {
      if (h == nullptr || h == INVALID_HANDLE_VALUE) continue;
      if (std::find(inherited, inherited + inheritedCount, h) != inherited + inheritedCount) {
        continue;
      }
      if (!SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) continue;
      inherited[inheritedCount++] = h;
    }
  }

  SIZE_T listSize = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
  std::string listMemory(listSize, '\0');
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listMemory.data());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &listSize)) return failure(GetLastError());
  // An empty list would let every inheritable handle through, so then nothing is inherited.
  const BOOL inherit = inheritedCount > 0;
  if (inherit && !UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                            inheritedCount * sizeof(HANDLE), nullptr, nullptr)) {
    const DWORD code = GetLastError();
    DeleteProcThreadAttributeList(list);
    return failure(code);
  }
  startup.lpAttributeList = list;

  PROCESS_INFORMATION process{};
  const BOOL started =
      CreateProcessW(wtf8ToWide(updater).c_str(), commandLine.data(), nullptr, nullptr, inherit,
                     flags, nullptr, nullptr, &startup.StartupInfo, &process);
  const DWORD code = GetLastError();
  DeleteProcThreadAttributeList(list);
  if (!started) return failure(code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  exitStatus = 0;
  return Status::success();
}
