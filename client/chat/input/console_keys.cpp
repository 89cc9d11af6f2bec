#include "console_keys.h"

#include <string>

#include "control_keys.h"
#include "utf8.h"

namespace {

using namespace consolekeys;

void appendText(std::vector<Key>& out, char32_t c, unsigned count) {
  if (out.empty() || out.back().code != KeyCode::text) out.push_back({KeyCode::text, {}});
  for (unsigned i = 0; i < count; ++i) appendCodePoint(out.back().text, c);
}

void appendKey(std::vector<Key>& out, KeyCode code, unsigned count) {
  for (unsigned i = 0; i < count; ++i) out.push_back({code, {}});
}

// The key of a virtual key that carries no text; `ignored` when it is none of ours.
KeyCode navigationKey(uint16_t vk, bool word) {
  switch (vk) {
    case kVkLeft:
      return word ? KeyCode::wordLeft : KeyCode::left;
    case kVkRight:
      return word ? KeyCode::wordRight : KeyCode::right;
    case kVkUp:
      return KeyCode::up;
    case kVkDown:
      return KeyCode::down;
    case kVkHome:
      return KeyCode::home;
    case kVkEnd:
      return KeyCode::end;
    case kVkDelete:
      return KeyCode::del;
    case kVkBack:
      return word ? KeyCode::killWord : KeyCode::backspace;
    case kVkReturn:
      return KeyCode::enter;
    default:
      return KeyCode::ignored;
  }
}

// A keypad key pressed with Left Alt: a digit of an Alt+numpad character, whose text comes with
// the release of Alt. With Num Lock off the digits are the keypad's arrows, Home, End and so on,
// told from the keys beside the keypad by the missing ENHANCED_KEY flag. The console also types
// pasted characters that no key gives this way. As libuv's console reader does
// (https://github.com/libuv/libuv/blob/v1.x/src/win/tty.c, uv_process_tty_read_raw_req).
bool composingOnKeypad(const ConsoleKeyRecord& record) {
  if ((record.controlKeys & kLeftAlt) == 0 || (record.controlKeys & kEnhancedKey) != 0) {
    return false;
  }
  const uint16_t vk = record.virtualKey;
  constexpr uint16_t kVkClear = 0x0C;
  constexpr uint16_t kVkPrior = 0x21;  // Page Up; then Page Down, End, Home and the arrows
  constexpr uint16_t kVkInsert = 0x2D;
  constexpr uint16_t kVkNumpad0 = 0x60;
  constexpr uint16_t kVkNumpad9 = 0x69;
  return vk == kVkClear || (vk >= kVkPrior && vk <= kVkDown) || vk == kVkInsert ||
         (vk >= kVkNumpad0 && vk <= kVkNumpad9);
}

}  // namespace

void ConsoleKeyReader::feed(const ConsoleKeyRecord& record, std::vector<Key>& out) {
  char16_t unit = record.unit;
  // Alt+numpad entry, and text that a console pastes or injects with no key of its own, arrive
  // as the text of the Alt key's release; every other release is ignored. libuv's console
  // reader does the same:
  // https://github.com/libuv/libuv/blob/v1.x/src/win/tty.c (uv_process_tty_read_raw_req).
  if (!record.keyDown && !(record.virtualKey == kVkMenu && unit != 0)) return;
  const unsigned count = record.repeatCount == 0 ? 1 : record.repeatCount;

  if (pendingHigh_ != 0) {
    const char16_t high = pendingHigh_;
    pendingHigh_ = 0;
    if (isLowSurrogate(unit)) {
      appendText(out, 0x10000 + ((char32_t{high} - 0xD800) << 10) + (char32_t{unit} - 0xDC00),
                 count);
      return;
    }
    appendText(out, kReplacementChar, 1);  // a high surrogate with no low one after it
  }
  if (isHighSurrogate(unit)) {
    pendingHigh_ = unit;
    return;
  }
  if (isLowSurrogate(unit)) {
    appendText(out, kReplacementChar, count);
    return;
  }

  const bool ctrl = (record.controlKeys & (kLeftCtrl | kRightCtrl)) != 0;
  const bool alt = (record.controlKeys & (kLeftAlt | kRightAlt)) != 0;
  // AltGr reports itself as Right Alt with Left Ctrl; the text it types is text, never a
  // control key, so the modifiers alone decide nothing while the record carries text.
  const bool altOnly = alt && !ctrl;
  if (record.keyDown && composingOnKeypad(record)) return;

  if (const KeyCode nav = navigationKey(record.virtualKey, ctrl || alt); nav != KeyCode::ignored) {
    appendKey(out, nav, count);
    return;
  }
  if (unit == 0) {
    // Ctrl+letter on a layout that gives no control character for it.
    if (ctrl && !alt && record.virtualKey >= 'A' && record.virtualKey <= 'Z') {
      const KeyCode code = controlKey(static_cast<char16_t>(record.virtualKey - 'A' + 1));
      if (code != KeyCode::ignored) appendKey(out, code, count);
    }
    return;  // modifiers, function keys and the like
  }
  if (unit == u'\t') {
    appendText(out, unit, count);  // the line editor shows it as a space
    return;
  }
  if (unit < 0x20 || unit == 0x7F) {
    const KeyCode code = controlKey(unit);
    if (code != KeyCode::ignored) appendKey(out, code, count);
    return;
  }
  // Alt with a key: Alt-b and Alt-f move by words, as Readline has them (a POSIX terminal sends
  // ESC b and ESC f); the rest mean nothing, as on a POSIX terminal. The release of Alt that
  // carries an Alt+numpad character is no Alt chord.
  if (record.keyDown && altOnly) {
    if (unit == u'b' || unit == u'f') {
      appendKey(out, unit == u'b' ? KeyCode::wordLeft : KeyCode::wordRight, count);
    }
    return;
  }
  appendText(out, unit, count);
}
