#include <pthread.h>

#include <cerrno>
#include <climits>
#include <new>
#include <string>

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
  const auto failed = [](const char* call, int rc) {
    // EAGAIN: out of threads or of memory for a stack; worth a pause before the next try.
    return Status::failure(
        rc == EAGAIN ? FailureKind::resourcesExhausted : FailureKind::other,
        std::string(call) + ": " + systemErrorText(static_cast<unsigned long>(rc)));
  };
  pthread_attr_t attr;
  if (int rc = ::pthread_attr_init(&attr); rc != 0) return failed("pthread_attr_init", rc);
  const auto minimum = static_cast<size_t>(PTHREAD_STACK_MIN);
  if (stackBytes < minimum) stackBytes = minimum;
  // Both checked: a refused stack size would otherwise give every client the default 8 MiB.
  int rc = ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  const char* call = "pthread_attr_setdetachstate";
  if (rc == 0) {
    rc = ::pthread_attr_setstacksize(&attr, stackBytes);
    call = "pthread_attr_setstacksize";
  }
  if (rc != 0) {
    ::pthread_attr_destroy(&attr);
    return failed(call, rc);
  }

  auto* start = new (std::nothrow) Start{entry, argument};
  if (start == nullptr) {
    ::pthread_attr_destroy(&attr);
    return Status::failure(FailureKind::resourcesExhausted, "out of memory");
  }
  pthread_t thread;
  rc = ::pthread_create(&thread, &attr, runThread, start);
  ::pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete start;
    return failed("pthread_create", rc);
  }
  return Status::success();
}
