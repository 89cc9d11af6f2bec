#include "server_console.h"

// A terminal's Ctrl-S (XON/XOFF) pauses output too, but it is the user's own keystroke, undone
// by Ctrl-Q: the terminal's settings stay the user's.
void prepareServerConsole() {}
