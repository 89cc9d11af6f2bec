#include <process.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>

#include "system_error.h"
#include "thread_start.h"

namespace {

struct Start {
  ThreadEntry entry;
  void* argument;
};

unsigned __stdcall runThread(void* raw) {
  const Start start = *static_cast<Start*>(raw);
  delete static_cast<Start*>(raw);
  start.entry(start.argument);
  return 0;
}

}  // namespace

Status startDetachedThread(ThreadEntry entry, void* argument, size_t stackBytes) {
  auto* start = new (std::nothrow) Start{entry, argument};
  if (start == nullptr) return Status::failure(FailureKind::resourcesExhausted, "out of memory");
  // The size is a reservation: pages are committed only as the stack grows into them.
  const uintptr_t handle = _beginthreadex(nullptr, static_cast<unsigned>(stackBytes), runThread,
                                          start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (handle == 0) {
    // errno says what kind of failure (EAGAIN: too many threads; EACCES: out of memory or other
    // resources), _doserrno the system's own error code, whose text is the system's. See
    // https://learn.microsoft.com/en-us/cpp/c-runtime-library/reference/beginthread-beginthreadex
    const int kind = errno;
    const unsigned long code = _doserrno;
    delete start;
    const std::string text =
        code != 0 ? systemErrorText(code) : "error " + std::to_string(kind) + " from the runtime";
    return Status::failure(
        kind == EAGAIN || kind == EACCES ? FailureKind::resourcesExhausted : FailureKind::other,
        "_beginthreadex: " + text);
  }
  CloseHandle(reinterpret_cast<HANDLE>(handle));
  return Status::success();
}
