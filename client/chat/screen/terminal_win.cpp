// The Windows console: key records read with ReadConsoleInputW, one wait over the console's
// input handle and the socket's event, UTF-16 output with VT sequences.
//
// The console is shared with the shell that started us, so every mode we change is put back:
// by restore(), at exit, and from the control handler when the window is closed or the session
// ends.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "input/console_keys.h"
#include "terminal.h"
#include "wide_text_win.h"

// Older MinGW headers lack the Windows 10 console flags.
#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
#ifndef DISABLE_NEWLINE_AUTO_RETURN
#define DISABLE_NEWLINE_AUTO_RETURN 0x0008
#endif

namespace {

// The one console of the process. Plain data under a slim lock that needs no constructor or
// destructor: restore() runs from atexit and from the control handler's thread.
struct ConsoleState {
  SRWLOCK lock = SRWLOCK_INIT;
  bool entered = false;
  HANDLE in = nullptr;
  HANDLE out = nullptr;
  DWORD savedInMode = 0;
  DWORD savedOutMode = 0;
  UINT savedOutputCodePage = 0;
  bool handlersInstalled = false;
  // Set by the control handler after it changed `ended` or `interrupts`.
  HANDLE wakeEvent = nullptr;
  // Set once the modes are back, so that the control handler can let the program end its own
  // way before the system ends the process.
  HANDLE restoredEvent = nullptr;
  volatile LONG active = 0;      // `entered`, for the control handler, which takes no lock
  volatile LONG ended = 0;       // a close, logoff, shutdown or break event arrived
  volatile LONG interrupts = 0;  // Ctrl-C events not yet handed out as keys
  ConsoleKeyReader keys;
  int columns = 80;
};

ConsoleState state;

class Locked {
 public:
  Locked() { AcquireSRWLockExclusive(&state.lock); }
  ~Locked() { ReleaseSRWLockExclusive(&state.lock); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

void restoreModes() {
  Locked locked;
  if (!state.entered) return;
  SetConsoleMode(state.in, state.savedInMode);
  SetConsoleMode(state.out, state.savedOutMode);
  if (state.savedOutputCodePage != 0) SetConsoleOutputCP(state.savedOutputCodePage);
  state.entered = false;
  InterlockedExchange(&state.active, 0);
  SetEvent(state.restoredEvent);
}

void restoreAtExit() { restoreModes(); }

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI onConsoleEvent(DWORD event) {
  // Outside interactive mode the next handler, in the end the system's, decides.
  if (InterlockedCompareExchange(&state.active, 0, 0) == 0) return FALSE;
  if (event == CTRL_C_EVENT) {
    // Typed Ctrl-C is a key while we run (no ENABLE_PROCESSED_INPUT), but Wine's console in a
    // terminal still turns it into this event, and another program may send it: either way it
    // is the user's Ctrl-C.
    InterlockedIncrement(&state.interrupts);
    SetEvent(state.wakeEvent);
    return TRUE;
  }
  InterlockedExchange(&state.ended, 1);
  SetEvent(state.wakeEvent);
  switch (event) {
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The process ends as soon as this returns
      // (https://learn.microsoft.com/en-us/windows/console/handlerroutine): give the program a
      // moment to leave by its own way out, then put the console back here.
      WaitForSingleObject(state.restoredEvent, 2000);
      restoreModes();
      return TRUE;
    default:
      // Ctrl-Break: the program ends as if the console were closed.
      return TRUE;
  }
}

int queryColumns(HANDLE out, int fallback) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(out, &info)) return fallback;
  const int width = info.srWindow.Right - info.srWindow.Left + 1;
  return width > 0 ? width : fallback;
}

// Whether a console that took ENABLE_VIRTUAL_TERMINAL_PROCESSING does process the sequences.
// Wine's console (8.0 at least) accepts and reports the flag but stores ESC and the rest of a
// sequence in the screen buffer as characters: the cursor moves on by the sequence's length,
// and its terminal shows the sequence to the real terminal as the cells' text
// (programs/conhost/conhost.c, write_console, has no escape handling). An SGR reset moves no
// cursor where sequences are processed; where it moved it, the cells it took are put back.
bool processesVtSequences(HANDLE out) {
  CONSOLE_SCREEN_BUFFER_INFO before;
  if (!GetConsoleScreenBufferInfo(out, &before)) return false;
  const COORD at = before.dwCursorPosition;
  wchar_t saved[4] = {};
  DWORD savedCount = 0;
  ReadConsoleOutputCharacterW(out, saved, 4, at, &savedCount);
  DWORD written = 0;
  if (!WriteConsoleW(out, L"\x1b[0m", 4, &written, nullptr)) return false;
  CONSOLE_SCREEN_BUFFER_INFO after;
  if (!GetConsoleScreenBufferInfo(out, &after)) return false;
  if (after.dwCursorPosition.X == at.X && after.dwCursorPosition.Y == at.Y) return true;
  WriteConsoleOutputCharacterW(out, saved, savedCount, at, &written);
  SetConsoleCursorPosition(out, at);
  return false;
}

// Reads every queued input record; keys go to `keys`. False when the console can't be read.
bool readInput(std::vector<Key>& keys, bool& sizeEvent) {
  INPUT_RECORD records[128];
  DWORD queued = 0;
  if (!GetNumberOfConsoleInputEvents(state.in, &queued)) return false;
  while (queued > 0) {
    DWORD read = 0;
    const DWORD want = std::min<DWORD>(queued, sizeof records / sizeof records[0]);
    if (!ReadConsoleInputW(state.in, records, want, &read)) return false;
    for (DWORD i = 0; i < read; ++i) {
      const INPUT_RECORD& r = records[i];
      if (r.EventType == KEY_EVENT) {
        const KEY_EVENT_RECORD& k = r.Event.KeyEvent;
        state.keys.feed({k.bKeyDown != FALSE, k.wRepeatCount, k.wVirtualKeyCode,
                         static_cast<char16_t>(k.uChar.UnicodeChar), k.dwControlKeyState},
                        keys);
      } else if (r.EventType == WINDOW_BUFFER_SIZE_EVENT) {
        sizeEvent = true;
      }
      // Focus and menu events (and mouse events, which we do not ask for) mean nothing here.
    }
    queued = queued > read ? queued - read : 0;
  }
  return true;
}

}  // namespace

bool Terminal::isInteractive() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) &&
         GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode);
}

bool Terminal::outputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode);
}

Status Terminal::enter() {
  Locked locked;
  if (state.entered) return Status::success();
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD inMode = 0;
  DWORD outMode = 0;
  if (!GetConsoleMode(in, &inMode) || !GetConsoleMode(out, &outMode)) {
    return Status::failure("standard input or output is not a console");
  }
  if (state.wakeEvent == nullptr) state.wakeEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (state.restoredEvent == nullptr) {
    state.restoredEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  if (state.wakeEvent == nullptr || state.restoredEvent == nullptr) {
    return Status::failure("no event for the console's wait");
  }

  // VT sequences for the input row. DISABLE_NEWLINE_AUTO_RETURN gives a terminal's behaviour
  // at the right edge (the cursor waits there instead of wrapping at once) and LF without CR,
  // as a POSIX terminal in raw mode has them; consoles that refuse it get VT without it. See
  // https://learn.microsoft.com/en-us/windows/console/setconsolemode. A console without VT
  // processing (before Windows 10 1511) refuses the flag: the caller then takes plain mode.
  const DWORD vt =
      ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
  if (!SetConsoleMode(out, vt | DISABLE_NEWLINE_AUTO_RETURN) && !SetConsoleMode(out, vt)) {
    return Status::failure("the console does not process VT sequences");
  }
  DWORD nowOut = 0;
  if (!GetConsoleMode(out, &nowOut) || (nowOut & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0 ||
      !processesVtSequences(out)) {
    SetConsoleMode(out, outMode);
    return Status::failure("the console does not process VT sequences");
  }

  // Keys one by one, Ctrl-C as a key (no ENABLE_PROCESSED_INPUT), no echo, size changes as
  // records; ENABLE_EXTENDED_FLAGS without ENABLE_QUICK_EDIT_MODE, so that a click in the window
  // does not start a selection, which would stop our output until it ends.
  if (!SetConsoleMode(in, ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS)) {
    SetConsoleMode(out, outMode);
    return Status::failure("the console's input mode can't be set");
  }
  // Our output goes out as UTF-16 (write()), so the code page only matters to anything else
  // that writes to this console while we run.
  state.savedOutputCodePage = GetConsoleOutputCP();
  SetConsoleOutputCP(CP_UTF8);

  state.in = in;
  state.out = out;
  state.savedInMode = inMode;
  state.savedOutMode = outMode;
  state.columns = queryColumns(out, 80);
  ResetEvent(state.restoredEvent);
  state.entered = true;
  InterlockedExchange(&state.active, 1);
  if (!state.handlersInstalled) {
    state.handlersInstalled = true;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    std::atexit(restoreAtExit);
  }
  return Status::success();
}

void Terminal::restore() { restoreModes(); }

int Terminal::columns() const { return state.columns; }

void Terminal::write(std::string_view utf8) {
  const std::wstring wide = wideFromUtf8(utf8);
  std::wstring_view rest = wide;
  // WriteConsoleW takes a bounded amount per call (older systems refused 64 KB). A piece ends
  // after a line feed where it can, so that no escape sequence is cut, and never between the
  // halves of a surrogate pair.
  constexpr size_t kPiece = 16 * 1024;
  while (!rest.empty()) {
    size_t n = std::min(rest.size(), kPiece);
    if (n < rest.size()) {
      const size_t lineEnd = rest.substr(0, n).rfind(L'\n');
      if (lineEnd != std::wstring_view::npos) {
        n = lineEnd + 1;
      } else if (rest[n - 1] >= 0xD800 && rest[n - 1] <= 0xDBFF) {
        --n;
      }
    }
    DWORD written = 0;
    if (!WriteConsoleW(state.out, rest.data(), static_cast<DWORD>(n), &written, nullptr) ||
        written == 0) {
      return;  // the console is gone; wait() reports that
    }
    rest.remove_prefix(std::min<size_t>(written, rest.size()));
  }
}

WaitResult Terminal::wait(Waitable other, std::chrono::milliseconds timeout,
                          std::vector<Key>& keys) {
  WaitResult result;
  const size_t keysBefore = keys.size();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Reset before the flags are read: a change made after this sets the event again.
    ResetEvent(state.wakeEvent);
    if (state.ended != 0) {
      result.closed = true;
      return result;
    }
    for (LONG n = InterlockedExchange(&state.interrupts, 0); n > 0; --n) {
      keys.push_back({KeyCode::interrupt, {}});
    }
    if (keys.size() != keysBefore) return result;
    const auto otherEvent = reinterpret_cast<HANDLE>(other.handle);
    HANDLE handles[3] = {state.wakeEvent, state.in, otherEvent};
    const DWORD count = other.valid() ? 3 : 2;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const DWORD ms = static_cast<DWORD>(std::clamp<long long>(left.count(), 0, 0x7FFFFFFF));
    const DWORD rc = WaitForMultipleObjects(count, handles, FALSE, ms);
    if (rc == WAIT_TIMEOUT) break;
    if (rc == WAIT_FAILED) {
      result.closed = true;  // nothing left to wait on
      return result;
    }
    if (rc == WAIT_OBJECT_0) continue;  // the handler's news: taken at the top
    // The wait names the first signalled handle only; look at both.
    if (count == 3 && WaitForSingleObject(otherEvent, 0) == WAIT_OBJECT_0) result.otherReady = true;
    bool sizeEvent = false;
    if (WaitForSingleObject(state.in, 0) == WAIT_OBJECT_0 && !readInput(keys, sizeEvent)) {
      result.closed = true;
      return result;
    }
    if (sizeEvent) {
      const int columns = queryColumns(state.out, state.columns);
      if (columns != state.columns) {
        state.columns = columns;
        result.resized = true;
      }
    }
    // Records that gave nothing (a modifier key, a release, focus) wait on.
    if (result.otherReady || result.resized || keys.size() != keysBefore) return result;
  }
  // Some consoles resize the window without a size record: look once per timeout.
  const int columns = queryColumns(state.out, state.columns);
  if (columns != state.columns) {
    state.columns = columns;
    result.resized = true;
  }
  return result;
}
