#include "supervisor_win.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include "restart_policy.h"
#include "server_child_win.h"
#include "utc_stamp.h"

namespace {

// The server's output and the service's own notes go through one writer, under one lock.
struct SharedLog {
  std::mutex mu;
  LogWriter* writer = nullptr;
  // Set by a reader whose logging threw; the supervisor reports it once the child has ended.
  std::atomic<bool> readerGaveUp{false};

  void note(const std::string& text) {
    std::lock_guard<std::mutex> lock(mu);
    writer->note(text, utcStamp(std::chrono::system_clock::now()));
  }
};

struct PipeReader {
  HANDLE pipe = nullptr;
  SharedLog* log = nullptr;
};

// Reads the child's output until the pipe ends, then closes the pipe and frees `param` (a
// reader that outlives the wait in finishReader still owns both). Whatever the log does, the
// reading goes on: if logging itself throws (memory running out), the rest of the output is read
// and discarded, so the server's console writes never block.
DWORD WINAPI readOutput(void* param) {
  auto* reader = static_cast<PipeReader*>(param);
  char buffer[4096];
  DWORD got = 0;
  try {
    while (ReadFile(reader->pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      std::lock_guard<std::mutex> lock(reader->log->mu);
      reader->log->writer->appendOutput(std::string_view(buffer, got),
                                        utcStamp(std::chrono::system_clock::now()));
    }
    std::lock_guard<std::mutex> lock(reader->log->mu);
    reader->log->writer->flushPartial(utcStamp(std::chrono::system_clock::now()));
  } catch (...) {
    // Reported without allocating here; see reportReaderGaveUp.
    reader->log->readerGaveUp = true;
    while (ReadFile(reader->pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    }
  }
  CloseHandle(reader->pipe);
  delete reader;
  return 0;
}

void reportReaderGaveUp(SharedLog& log) {
  if (log.readerGaveUp.exchange(false)) {
    log.note("memory ran out while logging; the rest of server.exe's output was discarded");
  }
}

// Waits for the reader (the pipe ends once the child is gone) for a bounded time: a reader
// still held by a pipe that some other process inherited must not hold up the service.
void finishReader(HANDLE thread) {
  if (thread == nullptr) return;
  WaitForSingleObject(thread, 3000);
  CloseHandle(thread);
}

}  // namespace

ServiceEnd superviseServer(const SupervisorSetup& setup) {
  // Both live as long as the process: a reader that outlived finishReader may still write.
  static LogWriter writer(*setup.logFiles, setup.limits);
  static SharedLog log;
  log.writer = &writer;

  HANDLE job = nullptr;
  if (Status s = makeKillOnCloseJob(job); !s.ok()) {
    log.note("cannot make the job object for server.exe: " + s.error);
    return ServiceEnd{ERROR_NOT_ENOUGH_MEMORY, 0};
  }

  RestartState restarts;
  bool reportedRunning = false;
  ServiceEnd end;
  for (;;) {
    ServerChild child;
    if (Status s = startServerChild(job, setup.serverExe, child); !s.ok()) {
      log.note(s.error + "; the service stops");
      end = ServiceEnd{ERROR_SERVICE_SPECIFIC_ERROR, 1};
      break;
    }
    const auto startedAt = std::chrono::steady_clock::now();
    log.note("started server.exe (process " + std::to_string(child.pid) + ")");
    auto* reader = new PipeReader{child.output, &log};
    HANDLE readerThread = CreateThread(nullptr, 0, readOutput, reader, 0, nullptr);
    if (readerThread == nullptr) {
      // Without a reader the server would block on its first line: stop it rather.
      const DWORD error = GetLastError();
      delete reader;
      CloseHandle(child.output);
      TerminateProcess(child.process, 1);
      CloseHandle(child.process);
      log.note("cannot start reading server.exe's output; the service stops");
      end = ServiceEnd{error, 0};
      break;
    }
    if (!reportedRunning) {
      setup.reportRunning();
      reportedRunning = true;
    }

    HANDLE waits[2] = {setup.stopEvent, child.process};
    const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (woke != WAIT_OBJECT_0 + 1) {
      // Stop (or a failed wait, which is handled like one): the server keeps no state, and
      // ending its process is its only way to stop.
      setup.reportStopPending();
      TerminateJobObject(job, 1);
      TerminateProcess(child.process, 1);
      const bool ended = WaitForSingleObject(child.process, 5000) == WAIT_OBJECT_0;
      finishReader(readerThread);
      CloseHandle(child.process);
      reportReaderGaveUp(log);
      // If it has not ended yet, closing the job when this process ends will end it.
      log.note(ended ? "the service stops: server.exe ended"
                     : "the service stops: server.exe did not end within 5 s");
      break;
    }

    DWORD code = 0;
    GetExitCodeProcess(child.process, &code);
    const auto ranFor = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - startedAt);
    // Its last lines first (a fatal report on standard error), then why it ended.
    finishReader(readerThread);
    CloseHandle(child.process);
    reportReaderGaveUp(log);
    ExitVerdict verdict = judgeExit(restarts, code, ranFor);
    log.note(verdict.logLine);
    if (!verdict.restart) {
      end = ServiceEnd{ERROR_SERVICE_SPECIFIC_ERROR, code};
      break;
    }
    if (WaitForSingleObject(setup.stopEvent, static_cast<DWORD>(verdict.delay.count())) ==
        WAIT_OBJECT_0) {
      setup.reportStopPending();
      log.note("the service stops");
      break;
    }
  }
  CloseHandle(job);
  return end;
}
