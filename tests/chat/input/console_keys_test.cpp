#include "input/console_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace consolekeys;

constexpr uint32_t kAltGr = kRightAlt | kLeftCtrl;
constexpr uint16_t kVkShift = 0x10;
constexpr uint16_t kVkF1 = 0x70;
constexpr uint16_t kVkPacket = 0xE7;  // text injected with no key of its own

ConsoleKeyRecord down(uint16_t vk, char16_t unit, uint32_t modifiers = 0, uint16_t repeat = 1) {
  return {true, repeat, vk, unit, modifiers};
}
ConsoleKeyRecord up(uint16_t vk, char16_t unit, uint32_t modifiers = 0) {
  return {false, 1, vk, unit, modifiers};
}

// The keys as one line of text, so that a failure shows the whole sequence.
std::string describe(const std::vector<Key>& keys) {
  static const char* const names[] = {
      "text",     "enter", "backspace", "del",      "left",      "right",       "home",
      "end",      "up",    "down",      "wordLeft", "wordRight", "killToStart", "killToEnd",
      "killWord", "eof",   "interrupt", "redraw",   "ignored"};
  std::string out;
  for (const Key& key : keys) {
    if (!out.empty()) out += ' ';
    out += names[static_cast<int>(key.code)];
    if (key.code == KeyCode::text) out += "(" + key.text + ")";
  }
  return out;
}

struct Case {
  const char* name;
  std::vector<ConsoleKeyRecord> records;
  std::string expected;
};
// Its name, for the test's name in ctest (otherwise the bytes of the case, addresses included,
// which differ from build to build).
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ConsoleKeys : public testing::TestWithParam<Case> {};

TEST_P(ConsoleKeys, MapsRecordsToKeys) {
  ConsoleKeyReader reader;
  std::vector<Key> keys;
  for (const ConsoleKeyRecord& record : GetParam().records) reader.feed(record, keys);
  EXPECT_EQ(describe(keys), GetParam().expected);
}

const Case kCases[] = {
    {"TypedTextJoinsAndReleasesAreIgnored",
     {down('H', u'H', kShift), up('H', u'H', kShift), down('I', u'i'), up('I', u'i'),
      down(0xBE, u'.'), down(0x09, u'\t')},
     "text(Hi.\t)"},
    {"BmpTextBecomesUtf8", {down('D', u'δ'), down(0, u'∇'), down(0, u'中')}, "text(δ∇中)"},
    // U+1F9EC as Windows delivers it: two records, each unit in a press and a release.
    {"SurrogatePairIsOneCharacter",
     {down(kVkPacket, 0xD83E), up(kVkPacket, 0xD83E), down(kVkPacket, 0xDDEC),
      up(kVkPacket, 0xDDEC)},
     "text(\xF0\x9F\xA7\xAC)"},
    {"LoneSurrogatesBecomeReplacementCharacters",
     {down(0, 0xD83E), down('A', u'a'), down(0, 0xDDEC), down(kVkLeft, 0)},
     "text(\xEF\xBF\xBD"
     "a\xEF\xBF\xBD) left"},
    {"HighSurrogateThenAKeyWithoutText",
     {down(0, 0xD83E), down(kVkLeft, 0)},
     "text(\xEF\xBF\xBD) left"},
    {"CtrlLettersAreEditingKeys",
     {down('A', 0x01, kLeftCtrl), down('E', 0x05, kLeftCtrl), down('U', 0x15, kRightCtrl),
      down('K', 0x0B, kLeftCtrl), down('W', 0x17, kLeftCtrl), down('D', 0x04, kLeftCtrl),
      down('C', 0x03, kLeftCtrl), down('L', 0x0C, kLeftCtrl), down('B', 0x02, kLeftCtrl),
      down('F', 0x06, kLeftCtrl), down('H', 0x08, kLeftCtrl)},
     "home end killToStart killToEnd killWord eof interrupt redraw left right backspace"},
    {"CtrlLetterWithoutAControlCharacter",
     {down('C', 0, kLeftCtrl), down('Z', 0, kLeftCtrl), down('Q', 0x11, kLeftCtrl)},
     "interrupt"},
    {"ArrowsWithAndWithoutCtrlOrAlt",
     {down(kVkLeft, 0), down(kVkRight, 0, kShift), down(kVkLeft, 0, kLeftCtrl),
      down(kVkRight, 0, kRightCtrl | kEnhancedKey), down(kVkLeft, 0, kLeftAlt | kEnhancedKey),
      down(kVkUp, 0), down(kVkDown, 0, kLeftCtrl)},
     "left right wordLeft wordRight wordLeft up down"},
    {"EditingKeys",
     {down(kVkHome, 0), down(kVkEnd, 0), down(kVkDelete, 0), down(kVkBack, 0x08),
      down(kVkReturn, 0x0D), down(kVkReturn, 0x0A, kLeftCtrl)},
     "home end del backspace enter enter"},
    {"CtrlOrAltBackspaceDeletesAWord",
     {down(kVkBack, 0x7F, kLeftCtrl), down(kVkBack, 0x08, kLeftAlt)},
     "killWord killWord"},
    // German layout: AltGr+Q is @, AltGr+E is the euro sign, AltGr+7 a brace. Ctrl is down, but
    // the record carries text: text it is, not Ctrl-E.
    {"AltGrCharactersAreText",
     {down('Q', u'@', kAltGr), down('E', u'€', kAltGr), down('7', u'{', kAltGr),
      down('B', u'b', kAltGr)},
     "text(@€{b)"},
    {"AltBAndAltFMoveByWordsOtherAltKeysDoNothing",
     {down('B', u'b', kLeftAlt), down('F', u'f', kLeftAlt), down('X', u'x', kLeftAlt)},
     "wordLeft wordRight"},
    {"RepeatCounts",
     {down('X', u'x', 0, 3), down(kVkLeft, 0, 0, 2), down(kVkBack, 0x08, 0, 0)},
     "text(xxx) left left backspace"},
    // Alt+0233 on the numeric keypad: the presses carry no text, the Alt release carries é. With
    // Num Lock off the digits come as the keypad's Insert, End, Down and Page Down.
    {"AltNumpadTextArrivesWithTheAltRelease",
     {down(kVkMenu, 0, kLeftAlt), down(0x60, 0, kLeftAlt), up(0x60, 0, kLeftAlt),
      down(0x62, 0, kLeftAlt), down(0x63, 0, kLeftAlt), down(0x63, 0, kLeftAlt),
      up(kVkMenu, u'é', kLeftAlt), down(kVkMenu, 0, kLeftAlt), down(0x2D, 0, kLeftAlt),
      down(kVkDown, 0, kLeftAlt), down(0x22, 0, kLeftAlt), down(0x22, 0, kLeftAlt),
      up(kVkMenu, u'é')},
     "text(éé)"},
    {"KeysWithoutMeaningGiveNothing",
     {down(kVkShift, 0, kShift), down(kVkF1, 0), down(0x1B, 0x1B), up(kVkReturn, 0x0D)},
     ""},
};

INSTANTIATE_TEST_SUITE_P(Records, ConsoleKeys, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& param) {
                           return param.param.name;
                         });

}  // namespace
