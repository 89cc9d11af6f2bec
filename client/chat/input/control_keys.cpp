#include "control_keys.h"

KeyCode controlKey(char32_t c) {
  switch (c) {
    case 0x01:
      return KeyCode::home;
    case 0x02:
      return KeyCode::left;
    case 0x03:
      return KeyCode::interrupt;
    case 0x04:
      return KeyCode::eof;
    case 0x05:
      return KeyCode::end;
    case 0x06:
      return KeyCode::right;
    case 0x08:
    case 0x7F:
      return KeyCode::backspace;
    case 0x0A:
    case 0x0D:
      return KeyCode::enter;
    case 0x0B:
      return KeyCode::killToEnd;
    case 0x0C:
      return KeyCode::redraw;
    case 0x0E:
      return KeyCode::down;
    case 0x10:
      return KeyCode::up;
    case 0x15:
      return KeyCode::killToStart;
    case 0x17:
      return KeyCode::killWord;
    default:
      return KeyCode::ignored;
  }
}
