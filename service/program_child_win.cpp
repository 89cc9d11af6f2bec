#include "program_child_win.h"

#include <initializer_list>
#include <vector>

#include "system_error.h"

Status makeKillOnCloseJob(HANDLE& job) {
  job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return lastSystemFailure("CreateJobObject");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    Status s = lastSystemFailure("SetInformationJobObject");
    CloseHandle(job);
    job = nullptr;
    return s;
  }
  return Status::success();
}

std::wstring ownFolder() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return L".";
    if (n < path.size()) {
      std::wstring full(path.data(), n);
      const size_t slash = full.find_last_of(L"\\/");
      return slash == std::wstring::npos ? L"." : full.substr(0, slash);
    }
    path.resize(path.size() * 2);
  }
}

namespace {

// A pipe whose one end `childEnd` the child inherits; the other stays the service's alone, so
// that the pipe ends when the child's side does (and the child's input when the service closes
// its end).
Status makeChildPipe(HANDLE& childEnd, HANDLE& ownEnd, bool childReads) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) return lastSystemFailure("CreatePipe");
  childEnd = childReads ? readEnd : writeEnd;
  ownEnd = childReads ? writeEnd : readEnd;
  SetHandleInformation(ownEnd, HANDLE_FLAG_INHERIT, 0);
  return Status::success();
}

void closeAll(std::initializer_list<HANDLE> handles) {
  for (HANDLE h : handles) {
    if (h != nullptr) CloseHandle(h);
  }
}

}  // namespace

Status startProgramChild(HANDLE job, const std::wstring& exe, const std::wstring& arguments,
                         ProgramChild& child) {
  HANDLE childOutput = nullptr;
  HANDLE ownOutput = nullptr;
  if (Status s = makeChildPipe(childOutput, ownOutput, false); !s.ok()) return s;
  HANDLE childInput = nullptr;
  HANDLE ownInput = nullptr;
  if (Status s = makeChildPipe(childInput, ownInput, true); !s.ok()) {
    closeAll({childOutput, ownOutput});
    return s;
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childInput;
  startup.hStdOutput = childOutput;
  startup.hStdError = childOutput;
  std::wstring commandLine = L"\"" + exe + L"\"";
  if (!arguments.empty()) commandLine += L" " + arguments;
  const std::wstring folder = ownFolder();
  PROCESS_INFORMATION info{};
  // Suspended until it is in the job, so that not even its first instant runs outside it.
  const BOOL started =
      CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                     CREATE_NO_WINDOW | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, nullptr,
                     folder.c_str(), &startup, &info);
  const DWORD startError = GetLastError();
  closeAll({childOutput, childInput});
  if (!started) {
    closeAll({ownOutput, ownInput});
    return systemFailure("CreateProcess", startError);
  }
  if (!AssignProcessToJobObject(job, info.hProcess)) {
    Status s = lastSystemFailure("AssignProcessToJobObject");
    TerminateProcess(info.hProcess, 1);
    closeAll({info.hThread, info.hProcess, ownOutput, ownInput});
    return s;
  }
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  child.process = info.hProcess;
  child.pid = info.dwProcessId;
  child.output = ownOutput;
  child.input = ownInput;
  return Status::success();
}
