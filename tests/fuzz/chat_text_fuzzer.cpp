// The chat client's handling of outside bytes. Input: one byte of settings (bit 0: color on;
// bit 7: a line editor of 24 bytes; the rest picks the terminal's width and where reads are
// cut), then the bytes, read both as the server's lines and as keys from the terminal.
//
// Lines: every line, parsed, presented and made safe, is valid UTF-8 without a control but tab
// (no ESC, no DEL, no C1); with color on, the only escape sequences are SGR ones ("ESC [
// digits and semicolons m"). Keys: the bytes cut into reads anywhere give the same keys as in
// one read, and the line editor fed those keys draws only printable text and its own cursor
// sequences.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_reads.h"
#include "input/key_decoder.h"
#include "input/line_editor.h"
#include "protocol.h"
#include "screen/display_width.h"
#include "screen/presenter.h"
#include "screen/safe_text.h"
#include "utf8_reference.h"

namespace {

// Valid UTF-8 whose every code point is printable or tab.
FUZZ_NO_COVERAGE bool printable(std::string_view text) {
  return reference::allScalars(text, [](char32_t c) {
    return c == '\t' || (c >= 0x20 && c != 0x7F && (c < 0x80 || c > 0x9F));
  });
}

// `text` without its SGR sequences; false if it holds any other escape.
FUZZ_NO_COVERAGE bool stripSgr(std::string_view text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\x1b') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 1 >= text.size() || text[i + 1] != '[') return false;
    size_t j = i + 2;
    while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == ';')) ++j;
    if (j >= text.size() || text[j] != 'm') return false;
    i = j;
  }
  return true;
}

// What the editor may write: "\r", "\x1b[K", "\r\x1b[<n>C" around printable text.
FUZZ_NO_COVERAGE bool editorOutput(std::string_view text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') continue;
    if (text[i] != '\x1b') {
      plain.push_back(text[i]);
      continue;
    }
    if (text.substr(i, 3) == "\x1b[K") {
      i += 2;
      continue;
    }
    size_t j = i + 2;
    if (i + 1 >= text.size() || text[i + 1] != '[') return false;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
    if (j == i + 2 || j >= text.size() || text[j] != 'C') return false;
    i = j;
  }
  return printable(plain);
}

FUZZ_NO_COVERAGE std::vector<Key> joined(std::vector<Key> keys) {
  std::vector<Key> out;
  for (Key& k : keys) {
    if (k.code == KeyCode::text && !out.empty() && out.back().code == KeyCode::text) {
      out.back().text += k.text;
    } else {
      out.push_back(std::move(k));
    }
  }
  return out;
}

const std::string kMe = "\U0001F9EC\u03B4_6178";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t settings = data[0];
  const bool color = (settings & 1) != 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  std::string stripped;
  size_t begin = 0;
  while (begin <= bytes.size()) {
    size_t end = bytes.find('\n', begin);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view line = bytes.substr(begin, end - begin);
    begin = end + 1;

    const ChatLine parsed = parseChatLine(line);
    FUZZ_CHECK(parsed.name.empty() ||
               (parsed.name.data() >= line.data() &&
                parsed.name.data() + parsed.name.size() <= line.data() + line.size()));
    const Shown shown = present(parsed, kMe, color);
    FUZZ_CHECK(shown.visible || shown.text.empty());
    if (color) {
      FUZZ_CHECK(stripSgr(shown.text, stripped));
      FUZZ_CHECK(printable(stripped));
    } else {
      FUZZ_CHECK(printable(shown.text));
    }
    const std::string safe = safeForTerminal(line);
    FUZZ_CHECK(printable(safe));
    FUZZ_CHECK(displayWidth(line) <= 2 * line.size());
  }

  // Keys: all at once, then in reads cut where the settings say.
  std::vector<Key> whole;
  KeyDecoder once;
  once.feed(bytes, whole);
  once.flush(whole);
  FUZZ_CHECK(!once.pending());

  std::vector<Key> pieces;
  KeyDecoder cut;
  feedInReads(bytes, settings, 8, [&](std::string_view read) { cut.feed(read, pieces); });
  cut.flush(pieces);
  FUZZ_CHECK(joined(whole) == joined(pieces));

  // Every other input meets the editor's limit.
  const size_t maxBytes = (settings & 0x80) != 0 ? 24 : 1 << 20;
  LineEditor editor("> ", maxBytes);
  editor.setColumns(4 + (settings >> 1) % 60);
  std::string line;
  for (const Key& key : whole) {
    if (key.code == KeyCode::text)
      FUZZ_CHECK(reference::allScalars(key.text, [](char32_t) { return true; }));
    editor.apply(key, line);
    FUZZ_CHECK(editor.cursor() <= editor.buffer().size());
    FUZZ_CHECK(editor.buffer().size() <= maxBytes);
  }
  FUZZ_CHECK(printable(editor.buffer()));
  FUZZ_CHECK(editorOutput(editor.render()));
  return 0;
}
