// The supervisor with a stand-in program (program/hosted_test_program.cpp), on real processes,
// pipes and job objects: how a stop ends each kind of program, and a reader of the program's
// output that outlives the supervisor.
#include "supervisor_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// What reached the log folder, kept apart from the folder so that a test can read it after
// the folder has been freed.
struct Record {
  std::mutex mu;
  std::string text;
  bool destroyed = false;
  bool appendedAfterDestruction = false;

  std::string read() {
    std::lock_guard<std::mutex> lock(mu);
    return text;
  }
  bool isDestroyed() {
    std::lock_guard<std::mutex> lock(mu);
    return destroyed;
  }
};

class RecordingLogFiles final : public LogFiles {
 public:
  explicit RecordingLogFiles(std::shared_ptr<Record> record) : record_(std::move(record)) {}
  ~RecordingLogFiles() override {
    std::lock_guard<std::mutex> lock(record_->mu);
    record_->destroyed = true;
  }
  Status append(const std::string&, std::string_view bytes) override {
    std::lock_guard<std::mutex> lock(record_->mu);
    if (record_->destroyed) record_->appendedAfterDestruction = true;
    record_->text.append(bytes);
    return Status::success();
  }
  uint64_t size(const std::string&) override { return 0; }
  Status rename(const std::string&, const std::string&) override { return Status::success(); }
  Status remove(const std::string&) override { return Status::success(); }

 private:
  std::shared_ptr<Record> record_;
};

bool pollUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    Sleep(50);
  }
  return true;
}

std::wstring testProgram() {
  std::wstring path = QUORV_HOSTED_TEST_PROGRAM;
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

struct Supervised {
  std::shared_ptr<Record> record = std::make_shared<Record>();
  SupervisorSetup setup;
  HANDLE stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);

  Supervised(bool stopsWhenInputEnds, std::wstring arguments) {
    setup.program = HostedProgram{"quorv-test", "hosted_test_program.exe", "test.log", 8000,
                                  stopsWhenInputEnds};
    setup.exe = testProgram();
    setup.arguments = std::move(arguments);
    setup.log = std::make_shared<ServiceLog>(std::make_unique<RecordingLogFiles>(record),
                                             "test.log", LogLimits{});
    setup.stopEvent = stopEvent;
    setup.reportRunning = [] {};
    setup.reportStopPending = [](std::chrono::milliseconds) {};
  }
  ~Supervised() { CloseHandle(stopEvent); }

  bool logHas(const std::string& text) { return record->read().find(text) != std::string::npos; }
};

// A stop closes the program's input; what follows depends on the program's entry.
TEST(Supervisor, AStopEndsEachKindOfProgramAsItsEntrySays) {
  struct Case {
    bool stopsWhenInputEnds;
    const wchar_t* arguments;
    const char* running;  // the program's first line
    bool sawItsInputEnd;
    const char* note;
  } cases[] = {
      // quorv-web: it ends by itself once its input ends.
      {true, L"--until-input-ends", "waiting for the end of input", true,
       "the service stops: hosted_test_program.exe ended with exit status 0 once its input "
       "ended"},
      // A program that should but does not: ended once the grace has passed.
      {true, L"--ignore-input", "ignoring input", false,
       "the service stops: hosted_test_program.exe did not end within 0.5 s of its input's end "
       "and was ended"},
      // The server: ended at once, before it could even see its input end.
      {false, L"--until-input-ends", "waiting for the end of input", false,
       "the service stops: hosted_test_program.exe ended"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    Supervised s(c.stopsWhenInputEnds, c.arguments);
    s.setup.stopGrace = 500ms;
    ServiceEnd end{1, 1};
    std::thread supervisor([&] { end = superviseProgram(s.setup); });
    const bool running = pollUntil([&] { return s.logHas(c.running); }, 30s);
    SetEvent(s.stopEvent);
    supervisor.join();
    ASSERT_TRUE(running) << s.record->read();
    EXPECT_EQ(end.win32ExitCode, static_cast<DWORD>(NO_ERROR));
    EXPECT_EQ(s.logHas("input ended\n"), c.sawItsInputEnd) << s.record->read();
    EXPECT_TRUE(s.logHas(std::string("[quorv-service] ") + c.note + "\n")) << s.record->read();
  }
}

// The program hands its output pipe to this process and ends with exit status 2, so the reader
// of its output is still reading when the supervisor has given up waiting for it and returned,
// and the service has dropped its log. The reader must still have a log to write to, and the
// log must last until the reader's last line.
TEST(Supervisor, AReaderThatOutlivesTheSupervisorStillHasItsLog) {
  Supervised s(false, L"--hand-output-to " + std::to_wstring(GetCurrentProcessId()));
  s.setup.readerWait = 300ms;
  const ServiceEnd end = superviseProgram(s.setup);
  EXPECT_EQ(end.win32ExitCode, static_cast<DWORD>(ERROR_SERVICE_SPECIFIC_ERROR));
  EXPECT_EQ(end.serviceSpecificExitCode, 2u);
  const std::string handedOver = "output handed over as ";
  ASSERT_TRUE(pollUntil([&] { return s.logHas(handedOver); }, 10s)) << s.record->read();
  EXPECT_TRUE(s.logHas("hosted_test_program.exe ended with exit status 2 after"));
  const std::string log = s.record->read();
  HANDLE pipe = reinterpret_cast<HANDLE>(
      static_cast<uintptr_t>(std::stoull(log.substr(log.find(handedOver) + handedOver.size()))));

  s.setup.log.reset();  // as the service does once the supervisor has returned
  EXPECT_FALSE(s.record->isDestroyed()) << "freed while its reader still runs";
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(pipe, "a late line\n", 12, &written, nullptr));
  CloseHandle(pipe);
  ASSERT_TRUE(pollUntil([&] { return s.record->isDestroyed(); }, 10s))
      << "the reader's log was never freed";
  EXPECT_FALSE(s.record->appendedAfterDestruction);
  EXPECT_TRUE(s.logHas(" a late line\n")) << s.record->read();
}

}  // namespace
