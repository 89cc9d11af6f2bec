#include "supervisor_win.h"

#include <chrono>

#include "program_child_win.h"
#include "restart_policy.h"

namespace {

using std::chrono::milliseconds;

// How long the program may take to end once its job has been told to end it.
constexpr milliseconds kEndWait{5000};

DWORD toWait(milliseconds ms) { return static_cast<DWORD>(ms.count()); }

struct PipeReader {
  HANDLE pipe = nullptr;
  std::shared_ptr<ServiceLog> log;  // held for as long as the reader runs
};

// Reads the program's output until the pipe ends, then closes the pipe and frees `param`: a
// reader that outlives the wait in finishReader still owns both, and the log with them.
// Whatever the log does, the reading goes on: if logging itself throws (memory running out),
// the rest of the output is read and discarded, so the program's console writes never block.
DWORD WINAPI readOutput(void* param) {
  auto* reader = static_cast<PipeReader*>(param);
  char buffer[4096];
  DWORD got = 0;
  try {
    while (ReadFile(reader->pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      reader->log->output(std::string_view(buffer, got));
    }
    reader->log->endOfOutput();
  } catch (...) {
    reader->log->readerGaveUp();
    while (ReadFile(reader->pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    }
  }
  CloseHandle(reader->pipe);
  delete reader;
  return 0;
}

// Waits for the reader (the pipe ends once the program is gone) for a bounded time: a reader
// still held by a pipe that some other process inherited must not hold up the service.
void finishReader(HANDLE thread, milliseconds wait) {
  WaitForSingleObject(thread, toWait(wait));
  CloseHandle(thread);
}

// Stops the running program as its entry says; a note on how it ended.
std::string stopProgram(const SupervisorSetup& setup, HANDLE job, ProgramChild& child) {
  const std::string exe(setup.program.exe);
  if (setup.program.stopsWhenInputEnds) {
    // The end of its input is its request to stop.
    CloseHandle(child.input);
    child.input = nullptr;
    if (WaitForSingleObject(child.process, toWait(setup.stopGrace)) == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(child.process, &code);
      return "the service stops: " + exe + " ended with exit status " + describeExitCode(code) +
             " once its input ended";
    }
    setup.reportStopPending(kEndWait + setup.readerWait);
  }
  TerminateJobObject(job, 1);
  TerminateProcess(child.process, 1);
  const bool ended = WaitForSingleObject(child.process, toWait(kEndWait)) == WAIT_OBJECT_0;
  // If it has not ended yet, closing the job when this process ends will end it.
  if (!ended) return "the service stops: " + exe + " did not end within " + secondsText(kEndWait);
  if (setup.program.stopsWhenInputEnds) {
    return "the service stops: " + exe + " did not end within " + secondsText(setup.stopGrace) +
           " of its input's end and was ended";
  }
  return "the service stops: " + exe + " ended";
}

}  // namespace

milliseconds longestStop(const SupervisorSetup& setup) {
  return (setup.program.stopsWhenInputEnds ? setup.stopGrace : milliseconds(0)) + kEndWait +
         setup.readerWait;
}

ServiceEnd superviseProgram(const SupervisorSetup& setup) {
  ServiceLog& log = *setup.log;
  const std::string exe(setup.program.exe);
  HANDLE job = nullptr;
  if (Status s = makeKillOnCloseJob(job); !s.ok()) {
    log.note("cannot make the job object for " + exe + ": " + s.error);
    return ServiceEnd{ERROR_NOT_ENOUGH_MEMORY, 0};
  }

  RestartState restarts;
  bool reportedRunning = false;
  ServiceEnd end;
  for (;;) {
    ProgramChild child;
    if (Status s = startProgramChild(job, setup.exe, setup.arguments, child); !s.ok()) {
      log.note("starting " + exe + ": " + s.error + "; the service stops");
      end = ServiceEnd{ERROR_SERVICE_SPECIFIC_ERROR, 1};
      break;
    }
    const auto startedAt = std::chrono::steady_clock::now();
    log.note("started " + exe + " (process " + std::to_string(child.pid) + ")");
    auto* reader = new PipeReader{child.output, setup.log};
    HANDLE readerThread = CreateThread(nullptr, 0, readOutput, reader, 0, nullptr);
    if (readerThread == nullptr) {
      // Without a reader the program would block on its first line: stop it rather.
      const DWORD error = GetLastError();
      delete reader;
      CloseHandle(child.output);
      TerminateProcess(child.process, 1);
      CloseHandle(child.process);
      CloseHandle(child.input);
      log.note("cannot start reading " + exe + "'s output; the service stops");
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
      // Stop (or a failed wait, which is handled like one).
      setup.reportStopPending(longestStop(setup));
      const std::string how = stopProgram(setup, job, child);
      finishReader(readerThread, setup.readerWait);
      if (child.input != nullptr) CloseHandle(child.input);
      CloseHandle(child.process);
      log.reportReaderGaveUp(exe);
      log.note(how);
      break;
    }

    DWORD code = 0;
    GetExitCodeProcess(child.process, &code);
    const auto ranFor =
        std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - startedAt);
    // Its last lines first (a fatal report on standard error), then why it ended.
    finishReader(readerThread, setup.readerWait);
    CloseHandle(child.input);
    CloseHandle(child.process);
    log.reportReaderGaveUp(exe);
    ExitVerdict verdict = judgeExit(restarts, setup.program, code, ranFor);
    log.note(verdict.logLine);
    if (!verdict.restart) {
      end = ServiceEnd{ERROR_SERVICE_SPECIFIC_ERROR, code};
      break;
    }
    if (WaitForSingleObject(setup.stopEvent, toWait(verdict.delay)) == WAIT_OBJECT_0) {
      setup.reportStopPending(milliseconds(1000));
      log.note("the service stops");
      break;
    }
  }
  CloseHandle(job);
  return end;
}
