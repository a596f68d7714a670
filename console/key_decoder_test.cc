#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tovrin {
namespace {

using std::chrono::milliseconds;

// A key without a character: 0, then the scan code.
std::string Scan(int code) { return std::string{'\0', static_cast<char>(code)}; }

struct Case {
  std::string bytes;
  std::string keys;
};

const Case kCases[] = {
    // Cursor keys, CSI and SS3 forms.
    {"\x1b[A", Scan(72)},
    {"\x1bOA", Scan(72)},
    {"\x1b[B", Scan(80)},
    {"\x1bOB", Scan(80)},
    {"\x1b[C", Scan(77)},
    {"\x1bOC", Scan(77)},
    {"\x1b[D", Scan(75)},
    {"\x1bOD", Scan(75)},
    // Home and End as VT220, xterm, SS3 and rxvt send them.
    {"\x1b[1~", Scan(71)},
    {"\x1b[H", Scan(71)},
    {"\x1bOH", Scan(71)},
    {"\x1b[7~", Scan(71)},
    {"\x1b[4~", Scan(79)},
    {"\x1b[F", Scan(79)},
    {"\x1bOF", Scan(79)},
    {"\x1b[8~", Scan(79)},
    {"\x1b[5~", Scan(73)},
    {"\x1b[6~", Scan(81)},
    {"\x1b[2~", Scan(82)},
    {"\x1b[3~", Scan(83)},
    // Function keys.
    {"\x1bOP", Scan(59)},
    {"\x1bOQ", Scan(60)},
    {"\x1bOR", Scan(61)},
    {"\x1bOS", Scan(62)},
    {"\x1b[11~", Scan(59)},
    {"\x1b[12~", Scan(60)},
    {"\x1b[13~", Scan(61)},
    {"\x1b[14~", Scan(62)},
    {"\x1b[15~", Scan(63)},
    {"\x1b[17~", Scan(64)},
    {"\x1b[18~", Scan(65)},
    {"\x1b[19~", Scan(66)},
    {"\x1b[20~", Scan(67)},
    {"\x1b[21~", Scan(68)},
    {"\x1b[23~", Scan(133)},
    {"\x1b[24~", Scan(134)},
    {"\x1b[[A", Scan(59)},  // Linux console
    {"\x1b[[B", Scan(60)},
    {"\x1b[[C", Scan(61)},
    {"\x1b[[D", Scan(62)},
    {"\x1b[[E", Scan(63)},
    // Modifiers give the PC's code of the modified key where it has one.
    {"\x1b[1;5A", Scan(141)},      // Ctrl-Up
    {"\x1b[1;2A", Scan(72)},       // Shift-Up is Up on the PC
    {"\x1b[1;3A", Scan(152)},      // Alt-Up
    {"\x1b[1;5C", Scan(116)},      // Ctrl-Right
    {"\x1b[1;5D", Scan(115)},      // Ctrl-Left
    {"\x1bO5D", Scan(115)},        // Ctrl-Left, old SS3 form
    {"\x1b[5;5~", Scan(132)},      // Ctrl-PgUp
    {"\x1b[1;2P", Scan(84)},       // Shift-F1
    {"\x1b[15;5~", Scan(98)},      // Ctrl-F5
    {"\x1b[21;7~", Scan(113)},     // Ctrl-Alt-F10: Alt wins, as on the PC
    {"\x1b[24;2~", Scan(136)},     // Shift-F12
    {"\x1b[11^", Scan(94)},        // rxvt Ctrl-F1
    {"\x1b[2$", Scan(82)},         // rxvt Shift-Insert is Insert on the PC
    {"\x1b[3$x", Scan(83) + "x"},  // rxvt Shift-Delete, and what follows
    {"\x1b[23$", Scan(135)},       // rxvt Shift-F11
    {"\x1b[2;5$", Scan(146)},      // a modifier as well: Ctrl-Insert
    {"\x1b[?2$p"
     "x",
     "x"},                 // "$" after a private marker: an intermediate byte
    {"\x1b[Z", Scan(15)},  // Shift-Tab
    // Keypad in application mode.
    {"\x1bOM", "\r"},
    {"\x1bOp\x1bOy\x1bOk", "09+"},
    // Unknown or foreign sequences are swallowed whole; what follows is kept.
    {"\x1b[E"
     "x",
     "x"},
    {"\x1b[99~"
     "x",
     "x"},
    {"\x1b[?1;2c"
     "x",
     "x"},
    {"\x1b[200~"
     "x",
     "x"},
    {"\x1b[1;2;3;4;5;6;7;8;9;10;11;12A"
     "x",
     "x"},
    // A control byte cuts a sequence off and counts on its own.
    {"\x1b[1\x03", "\x03"},
    // Esc before a byte that cannot continue a sequence is the Esc key.
    {"\x1bx", "\x1bx"},
    {"\x1b\x1b[A", "\x1b" + Scan(72)},
    // Characters and control keys.
    {"aZ 9~", "aZ 9~"},
    {"\x08\x7f\x01\x13", "\x08\x7f\x01\x13"},
    {"\r", "\r"},
    {"\n", "\r"},
    {"\r\n", "\r"},
    {"\r\r", "\r\r"},
    {std::string(1, '\0'), Scan(3)},  // Ctrl-@
    // UTF-8 back to code page 437.
    {"\xc3\x9f", "\xe1"},      // ß
    {"\xc3\xa9", "\x82"},      // é
    {"\xe2\x94\x80", "\xc4"},  // ─
    {"\xe2\x82\xac"
     "a",
     "a"},  // € has no CP437 glyph
    {"\xe2\x98\xba"
     "a",
     "a"},  // ☺ would be Ctrl-A
    {"\xc3"
     "x",
     "x"},  // cut short
    {"\xff\x80\xc0\xaf"
     "a",
     "a"},  // malformed
    {"\xe0\x80\xa0"
     "a",
     "a"},  // overlong blank
};

TEST(KeyDecoderTest, DecodesWholeAndSplitInput) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    KeyDecoder whole;
    whole.Feed(c.bytes);
    EXPECT_EQ(whole.TakeKeys(), c.keys);
    EXPECT_FALSE(whole.WaitingForPause());

    KeyDecoder split;  // bytes arriving one by one, quickly
    std::string keys;
    for (char byte : c.bytes) {
      split.Feed(std::string(1, byte), milliseconds(2));
      keys += split.TakeKeys();
    }
    EXPECT_EQ(keys, c.keys);
  }
}

// What the terminals of each family send for the cursor, editing and
// function keys alone and with Shift, Ctrl and Alt, and the PC's keys they
// give: rxvt's own forms give what xterm's forms of the same keys give.
TEST(KeyDecoderTest, EachTerminalFamilysKeysGiveThePcsKeys) {
  struct FamilyCase {
    const char* term;
    std::vector<Case> cases;
  };
  const FamilyCase kFamilies[] = {
      {"xterm", {{"\x1b[A", Scan(72)},     {"\x1bOA", Scan(72)},     {"\x1b[1;2A", Scan(72)},
                 {"\x1b[1;5A", Scan(141)}, {"\x1b[1;5B", Scan(145)}, {"\x1b[1;5C", Scan(116)},
                 {"\x1b[1;5D", Scan(115)}, {"\x1b[1;3A", Scan(152)}, {"\x1b[H", Scan(71)},
                 {"\x1bOH", Scan(71)},     {"\x1b[F", Scan(79)},     {"\x1b[1;2H", Scan(71)},
                 {"\x1b[1;2F", Scan(79)},  {"\x1b[1;5H", Scan(119)}, {"\x1b[1;5F", Scan(117)},
                 {"\x1b[2;5~", Scan(146)}, {"\x1b[3;5~", Scan(147)}, {"\x1b[5;5~", Scan(132)},
                 {"\x1b[6;5~", Scan(118)}, {"\x1bOP", Scan(59)},     {"\x1b[1;2P", Scan(84)},
                 {"\x1b[1;2R", Scan(86)},  {"\x1b[21;2~", Scan(93)}, {"\x1b[23;2~", Scan(135)},
                 {"\x1b[25~x", "x"}}},  // its F13: no PC key
      {"rxvt-unicode", {{"\x1b[A", Scan(72)},   {"\x1b[a", Scan(72)},       {"\x1bOa", Scan(141)},
                        {"\x1b[b", Scan(80)},   {"\x1bOb", Scan(145)},      {"\x1b[c", Scan(77)},
                        {"\x1bOc", Scan(116)},  {"\x1b[d", Scan(75)},       {"\x1bOd", Scan(115)},
                        {"\x1b[7~", Scan(71)},  {"\x1b[8~", Scan(79)},      {"\x1b[7$", Scan(71)},
                        {"\x1b[8$", Scan(79)},  {"\x1b[7^", Scan(119)},     {"\x1b[8^", Scan(117)},
                        {"\x1b[7@", Scan(119)}, {"\x1b[8@", Scan(117)},     {"\x1b[2^", Scan(146)},
                        {"\x1b[3^", Scan(147)}, {"\x1b[5^", Scan(132)},     {"\x1b[6^", Scan(118)},
                        {"\x1b[11~", Scan(59)}, {"\x1b[11^", Scan(94)},     {"\x1b[25~", Scan(86)},
                        {"\x1b[34~", Scan(93)}, {"\x1b[25^", Scan(96)},     {"\x1b[23$", Scan(135)},
                        {"\x1bOw", "7"},        {"\x1b[ax", Scan(72) + "x"}}},
      {"rxvt-unicode-256color", {{"\x1bOd", Scan(115)}, {"\x1b[28~", Scan(88)}}},
      {"screen",
       {{"\x1bOA", Scan(72)},
        {"\x1b[1~", Scan(71)},
        {"\x1b[4~", Scan(79)},
        {"\x1bOP", Scan(59)},
        {"\x1b[1;5A", Scan(141)},
        {"\x1b[3~", Scan(83)},
        {"\x1b[25~x", "x"}}},
      {"tmux-256color",
       {{"\x1b[A", Scan(72)},
        {"\x1b[1~", Scan(71)},
        {"\x1b[4~", Scan(79)},
        {"\x1b[1;2A", Scan(72)},
        {"\x1b[1;5C", Scan(116)},
        {"\x1b[1;3A", Scan(152)},
        {"\x1b[24~", Scan(134)},
        {"\x1b[24;2~", Scan(136)}}},
      {"linux",
       {{"\x1b[A", Scan(72)},
        {"\x1b[1~", Scan(71)},
        {"\x1b[4~", Scan(79)},
        {"\x1b[2~", Scan(82)},
        {"\x1b[5~", Scan(73)},
        {"\x1b[[A", Scan(59)},
        {"\x1b[[E", Scan(63)},
        {"\x1b[17~", Scan(64)},
        {"\x1b[25~", Scan(84)},    // Shift-F1
        {"\x1b[34~", Scan(91)}}},  // Shift-F8
  };
  for (const FamilyCase& family : kFamilies) {
    for (const Case& c : family.cases) {
      SCOPED_TRACE(std::string(family.term) + " " + testing::PrintToString(c.bytes));
      KeyDecoder whole(kPcBackspace, KeyFamilyOf(family.term));
      whole.Feed(c.bytes);
      EXPECT_EQ(whole.TakeKeys(), c.keys);
      KeyDecoder split(kPcBackspace, KeyFamilyOf(family.term));
      std::string keys;
      for (char byte : c.bytes) {
        split.Feed(std::string(1, byte), milliseconds(2));
        keys += split.TakeKeys();
      }
      EXPECT_EQ(keys, c.keys);
    }
  }
  EXPECT_EQ(KeyFamilyOf("rxvt"), KeyFamily::kRxvt);
  EXPECT_EQ(KeyFamilyOf("linux-16color"), KeyFamily::kLinux);
  EXPECT_EQ(KeyFamilyOf("xterm-256color"), KeyFamily::kXterm);
  EXPECT_EQ(KeyFamilyOf(""), KeyFamily::kXterm);
}

// The terminal's answers to the console's queries are no keys, whenever
// they come and however they are cut into reads; what they tell is kept.
TEST(KeyDecoderTest, TheTerminalsAnswersAreNoKeys) {
  struct AnswerCase {
    std::string bytes;
    std::string keys;
    std::optional<std::string> background;
    bool device_attributes;
  };
  const AnswerCase kCases[] = {
      {"\x1b]11;rgb:ffff/ffff/ffff\x07x", "x", "rgb:ffff/ffff/ffff", false},
      {"a\x1b]11;rgb:0000/0000/0000\x1b\\b", "ab", "rgb:0000/0000/0000", false},  // ended by ST
      {"\x1b]11;rgb:ffff/ffff/ffff\x07\x1b[?62;22cq", "q", "rgb:ffff/ffff/ffff", true},
      {"\x1b[?1;2cq", "q", std::nullopt, true},
      {"\x1b]10;rgb:ffff/ffff/ffff\x07q", "q", std::nullopt, false},  // another colour
      {"\x1b]11;rgb:ffff/ffff/ffff\x1b[A", Scan(72), "rgb:ffff/ffff/ffff", false},
      {"\x1b]11;rgb:ff\x03", "\x03", std::nullopt, false},  // Ctrl-C cuts it off
      {"\x1b]11;" + std::string(100, 'f') + "\x07q", "q", std::nullopt, false},  // too long
  };
  for (const AnswerCase& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    KeyDecoder whole;
    whole.Feed(c.bytes);
    EXPECT_EQ(whole.TakeKeys(), c.keys);
    EXPECT_EQ(whole.background_report(), c.background);
    EXPECT_EQ(whole.device_attributes_reported(), c.device_attributes);
    KeyDecoder split;
    std::string keys;
    for (char byte : c.bytes) {
      split.Feed(std::string(1, byte), milliseconds(2));
      keys += split.TakeKeys();
    }
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(split.background_report(), c.background);
  }
  // An answer cut into reads far apart, as on a slow line: still no key.
  KeyDecoder slow;
  slow.Feed("\x1b]11;rgb:ffff/");
  EXPECT_FALSE(slow.WaitingForPause());
  slow.Feed("ffff/ffff\x07x", milliseconds(500));
  EXPECT_EQ(slow.TakeKeys(), "x");
  EXPECT_EQ(slow.background_report(), "rgb:ffff/ffff/ffff");

  // Esc and "]" that stop there are Alt-] on a terminal that sends Alt as
  // an Esc prefix: both keys, after the pause.
  KeyDecoder decoder;
  decoder.Feed("\x1b]");
  EXPECT_TRUE(decoder.WaitingForPause());
  decoder.Pause(KeyDecoder::kEscPause);
  EXPECT_EQ(decoder.TakeKeys(), "\x1b]");
}

TEST(KeyDecoderTest, LoneEscWaitsForThePause) {
  KeyDecoder decoder;
  decoder.Feed("\x1b");
  EXPECT_TRUE(decoder.WaitingForPause());
  decoder.Pause(KeyDecoder::kEscPause - milliseconds(1));
  EXPECT_FALSE(decoder.HasKey());
  EXPECT_EQ(decoder.NextKey(), -1);
  decoder.Pause(KeyDecoder::kEscPause);
  EXPECT_EQ(decoder.NextKey(), 0x1B);
  EXPECT_FALSE(decoder.WaitingForPause());

  // A byte that comes after the pause no longer belongs to the Esc.
  decoder.Feed("\x1b");
  decoder.Feed("[", milliseconds(200));
  decoder.Feed("A");
  EXPECT_EQ(decoder.TakeKeys(), "\x1b[A");
}

TEST(KeyDecoderTest, SequencesThatStopShort) {
  struct PauseCase {
    std::string bytes;
    std::string keys;
  };
  const PauseCase cases[] = {
      {"\x1b[", "\x1b["},  // Alt-[ on a terminal that sends Alt as Esc
      {"\x1bO", "\x1bO"},
      {"\x1b[1;", ""},  // a broken sequence is dropped
      {"\x1b[[", ""},
  };
  for (const PauseCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    KeyDecoder decoder;
    decoder.Feed(c.bytes);
    EXPECT_TRUE(decoder.WaitingForPause());
    decoder.Feed("A", milliseconds(100));
    EXPECT_EQ(decoder.TakeKeys(), c.keys + "A");
  }
}

TEST(KeyDecoderTest, TheTerminalsEraseCharacterIsThePcBackspace) {
  struct EraseCase {
    std::uint8_t erase;
    std::string bytes;
    std::string keys;
  };
  const EraseCase cases[] = {
      // Most terminals: Backspace sends DEL; Ctrl-Backspace sends BS.
      {0x7F, "ABCD\x7f", "ABCD\x08"},
      {0x7F, "\x08", "\x7f"},
      {0x7F, "\x1b\x7f", "\x1b\x08"},            // Esc (or Alt) before Backspace
      {0x7F, "\x1b[1\x7f", "\x08"},              // cutting a sequence off
      {0x7F, "\x1b[3~\x7f", Scan(83) + "\x08"},  // Delete stays Delete
      // Terminals whose Backspace sends BS: both as they are.
      {0x08, "\x08\x7f", "\x08\x7f"},
      // An erase character that is neither: both as they are, it too.
      {'#', "\x08\x7f#", "\x08\x7f#"},
      {0x15, "\x08\x7f\x15", "\x08\x7f\x15"},
  };
  for (const EraseCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes) + " erase " + std::to_string(c.erase));
    KeyDecoder decoder(c.erase);
    decoder.Feed(c.bytes);
    decoder.Pause(KeyDecoder::kEscPause);
    EXPECT_EQ(decoder.TakeKeys(), c.keys);
  }
}

TEST(KeyDecoderTest, LineFeedAfterAPauseIsAnotherEnter) {
  KeyDecoder decoder;
  decoder.Feed("\r");
  decoder.Feed("\n", milliseconds(500));
  EXPECT_EQ(decoder.TakeKeys(), "\r\r");
}

}  // namespace
}  // namespace tovrin
