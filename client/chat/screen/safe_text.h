// Outside text made harmless for the terminal.
#pragma once

#include <string>
#include <string_view>

// C0 controls but tab, DEL and C1 controls become visible placeholders (never the byte
// itself, above all never ESC); invisible format characters become visible marks; invalid UTF-8
// becomes U+FFFD. Everything else unchanged.
//
// A C0 control c shows as its control picture U+2400 + c (ESC as U+241B "␛"), DEL as U+2421
// "␡", a C1 control (U+0080 to U+009F, encoded in UTF-8) as U+2426 "␦". The bidirectional
// controls (U+202A to U+202E, U+2066 to U+2069, the marks U+200E, U+200F and U+061C), which
// would let a line display reversed, and the other characters that take no room and show
// nothing (U+200B, U+2060 to U+2064, U+FEFF, the soft hyphen, the line and paragraph
// separators, and the like) show as their code in angle brackets, "<U+202E>": the list in
// common/invisible_characters.inc, which the web page shows alike. The joiners
// U+200C and U+200D stay (scripts and emoji need them), as do tag characters right after
// U+1F3F4 (the flags of England, Scotland and Wales). Invalid UTF-8 gives one U+FFFD per byte
// that does not begin a valid sequence, as the server's own decoding counts them. With
// `keepLineFeeds`, LF stays a line feed (for a stream of lines).
std::string safeForTerminal(std::string_view bytes, bool keepLineFeeds = false);

// The server's bytes made safe as they arrive, in pieces cut anywhere: line feeds kept, and a
// character cut between two pieces held back until its end comes.
class SafeTerminalStream {
 public:
  // The safe text of what `bytes` completes.
  std::string feed(std::string_view bytes);
  // What is still held back (the start of a character that never ended), made safe.
  std::string finish();

 private:
  std::string pending_;
};
