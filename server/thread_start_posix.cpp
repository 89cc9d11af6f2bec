#include <pthread.h>

#include <climits>
#include <new>

#include "system_error.h"
#include "thread_start.h"

namespace {

struct Start {
  ThreadEntry entry;
  void* argument;
};

void* runThread(void* raw) {
  const Start start = *static_cast<Start*>(raw);
  delete static_cast<Start*>(raw);
  start.entry(start.argument);
  return nullptr;
}

}  // namespace

Status startDetachedThread(ThreadEntry entry, void* argument, size_t stackBytes) {
  pthread_attr_t attr;
  if (int rc = ::pthread_attr_init(&attr); rc != 0) {
    return Status::failure(systemErrorText(static_cast<unsigned long>(rc)));
  }
  ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  const auto minimum = static_cast<size_t>(PTHREAD_STACK_MIN);
  if (stackBytes < minimum) stackBytes = minimum;
  ::pthread_attr_setstacksize(&attr, stackBytes);

  auto* start = new (std::nothrow) Start{entry, argument};
  if (start == nullptr) return Status::failure(FailureKind::resourcesExhausted, "out of memory");
  pthread_t thread;
  const int rc = ::pthread_create(&thread, &attr, runThread, start);
  ::pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete start;
    return Status::failure(systemErrorText(static_cast<unsigned long>(rc)));
  }
  return Status::success();
}
