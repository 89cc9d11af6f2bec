// Windows console key records to keys.
//
// The console hands keys over as KEY_EVENT records: a virtual key code, the modifier state and
// one UTF-16 unit of text. This turns them into the line editor's keys. It is plain logic on the
// record's fields, so both builds compile and test it; terminal_win.cpp copies each INPUT_RECORD
// into a ConsoleKeyRecord.
#pragma once

#include <cstdint>
#include <vector>

#include "key.h"

// The fields of a KEY_EVENT_RECORD that matter here, with the console's own values.
struct ConsoleKeyRecord {
  bool keyDown = true;       // bKeyDown
  uint16_t repeatCount = 1;  // wRepeatCount
  uint16_t virtualKey = 0;   // wVirtualKeyCode (VK_*)
  char16_t unit = 0;         // uChar.UnicodeChar: 0 for keys without text
  uint32_t controlKeys = 0;  // dwControlKeyState
};

// The values of winuser.h and wincon.h that the mapping uses.
namespace consolekeys {
inline constexpr uint16_t kVkBack = 0x08;
inline constexpr uint16_t kVkReturn = 0x0D;
inline constexpr uint16_t kVkMenu = 0x12;  // Alt
inline constexpr uint16_t kVkEnd = 0x23;
inline constexpr uint16_t kVkHome = 0x24;
inline constexpr uint16_t kVkLeft = 0x25;
inline constexpr uint16_t kVkUp = 0x26;
inline constexpr uint16_t kVkRight = 0x27;
inline constexpr uint16_t kVkDown = 0x28;
inline constexpr uint16_t kVkDelete = 0x2E;

inline constexpr uint32_t kRightAlt = 0x0001;
inline constexpr uint32_t kLeftAlt = 0x0002;
inline constexpr uint32_t kRightCtrl = 0x0004;
inline constexpr uint32_t kLeftCtrl = 0x0008;
inline constexpr uint32_t kShift = 0x0010;
inline constexpr uint32_t kEnhancedKey = 0x0100;  // the arrows and the rest beside the keypad
}  // namespace consolekeys

// Keeps the first half of a surrogate pair between records (an emoji arrives as two records,
// possibly in two reads).
class ConsoleKeyReader {
 public:
  // Appends the keys of one record to `out`, as KeyDecoder gives them for the same keys on a
  // POSIX terminal. Text right after text in `out` joins that key, so a pasted line becomes one
  // insertion. Key-up records give nothing, but for the text of an Alt+numpad entry; modifier
  // keys and keys without a meaning here give nothing either.
  void feed(const ConsoleKeyRecord& record, std::vector<Key>& out);

 private:
  char16_t pendingHigh_ = 0;  // a high surrogate waiting for its low one
};
