// The editing keys that control characters stand for, as Ctrl+letter types them: one table for
// the POSIX terminal's bytes (key_decoder) and the Windows console's records (console_keys).
#pragma once

#include "key.h"

// Ctrl-A home, Ctrl-B left, Ctrl-C interrupt, Ctrl-D eof, Ctrl-E end, Ctrl-F right, Ctrl-H and
// DEL backspace, Ctrl-J and Ctrl-M enter, Ctrl-K kill to the end, Ctrl-L redraw, Ctrl-N down,
// Ctrl-P up, Ctrl-U kill to the start, Ctrl-W kill the word before; `ignored` for every other
// character.
KeyCode controlKey(char32_t c);
