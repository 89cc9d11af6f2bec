// A stand-in for the programs that the service host runs, for the supervisor's tests. It says
// what it does on its standard output (the host's log), then, as its argument asks:
//   --until-input-ends     reads its standard input until it ends, says so, exits with 0
//                          (as quorv-web stops);
//   --ignore-input         waits for ever (as the server does);
//   --hand-output-to PID   gives process PID a handle to its output pipe, says which, and
//                          exits with 2: the pipe outlives it, so the host's reader does too.
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

void say(const std::string& line) {
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

int untilInputEnds() {
  say("waiting for the end of input");
  char buffer[256];
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) &&
         got > 0) {
  }
  say("input ended");
  return 0;
}

int handOutputTo(DWORD pid) {
  HANDLE target = OpenProcess(PROCESS_DUP_HANDLE, FALSE, pid);
  HANDLE copy = nullptr;
  if (target == nullptr || !DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_OUTPUT_HANDLE),
                                            target, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    say("cannot hand the output over: error " + std::to_string(GetLastError()));
    return 1;
  }
  say("output handed over as " + std::to_string(reinterpret_cast<uintptr_t>(copy)));
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"--until-input-ends") return untilInputEnds();
  if (mode == L"--ignore-input") {
    say("ignoring input");
    Sleep(INFINITE);
  }
  if (mode == L"--hand-output-to" && argc > 2) {
    return handOutputTo(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
  }
  say("usage: hosted_test_program --until-input-ends | --ignore-input | --hand-output-to PID");
  return 1;
}
