#include <process.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <new>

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
    delete start;
    return Status::failure(std::strerror(errno));
  }
  CloseHandle(reinterpret_cast<HANDLE>(handle));
  return Status::success();
}
