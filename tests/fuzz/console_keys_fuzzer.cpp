// The Windows console's key records to keys (ConsoleKeyReader), on the records' own fields.
// Input: records of 7 bytes: flags (bit 0: key down; bits 1-3: the repeat count), the virtual
// key, the UTF-16 unit (2 bytes, little-endian), the control-key state (3 bytes: its bits 0-8
// and 16-23).
//
// Every text key is non-empty valid UTF-8 with no control but tab and DEL-free, text never
// follows text (a run of typed text is one key), a record gives at most its repeat count of
// keys, and the line editor fed the keys keeps a printable buffer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "input/console_keys.h"
#include "input/line_editor.h"
#include "utf8_reference.h"

namespace {

FUZZ_NO_COVERAGE bool typedText(const std::string& text) {
  return !text.empty() && reference::allScalars(text, [](char32_t c) {
    return c == '\t' || (c >= 0x20 && c != 0x7F);
  });
}

FUZZ_NO_COVERAGE bool printable(const std::string& text) {
  return reference::allScalars(
      text, [](char32_t c) { return c >= 0x20 && c != 0x7F && (c < 0x80 || c > 0x9F); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kRecord = 7;
  ConsoleKeyReader reader;
  LineEditor editor("> ", 256);
  std::vector<Key> keys;
  for (size_t at = 0; at + kRecord <= size; at += kRecord) {
    const uint8_t* r = data + at;
    ConsoleKeyRecord record;
    record.keyDown = (r[0] & 1) != 0;
    record.repeatCount = static_cast<uint16_t>(r[0] >> 1 & 7);
    record.virtualKey = r[1];
    record.unit = static_cast<char16_t>(r[2] | r[3] << 8);
    record.controlKeys = static_cast<uint32_t>(r[4] | (r[5] & 1) << 8 | r[6] << 16);

    const size_t before = keys.size();
    reader.feed(record, keys);
    // A pending high surrogate may become one U+FFFD beside what this record gives.
    const size_t most = (record.repeatCount == 0 ? 1 : record.repeatCount) + 1;
    FUZZ_CHECK(keys.size() - before <= most);
    for (size_t i = before == 0 ? 0 : before - 1; i < keys.size(); ++i) {
      if (keys[i].code != KeyCode::text) continue;
      FUZZ_CHECK(typedText(keys[i].text));
      FUZZ_CHECK(i + 1 >= keys.size() || keys[i + 1].code != KeyCode::text);
    }
  }
  std::string line;
  for (const Key& key : keys) {
    editor.apply(key, line);
    FUZZ_CHECK(printable(editor.buffer()));
    FUZZ_CHECK(editor.buffer().size() <= 256);
  }
  return 0;
}
