// Terminal byte sequences to PC key codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/screen/term/keys.h"

namespace {

using pc::term::key_feed;
using pc::term::key_pending;
using pc::term::key_timeout;
using pc::term::KeyDecoder;
using pc::term::kKeyShutdown;

// Feeds the bytes, then lets the Esc timeout pass.
std::vector<int> decode(const std::string& bytes, bool utf8 = true) {
  // Byte strings go through a KeyDecoder and the codes that come out are compared with what a PC
  // keyboard would give. The table's cases use this helper, which takes a fresh decoder, feeds it
  // all the bytes at once and then lets the timeout settle whatever is still open. Split input and
  // the wait after Esc depend on state kept between calls, so the last tests drive the decoder
  // step by step.
  KeyDecoder d;
  d.utf8_input = utf8;
  std::vector<int> out;
  key_feed(d, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), out);
  key_timeout(d, out);
  // Checked for each case: after a timeout nothing may stay open, not even a cut-off "\x1b[", or
  // it would swallow the next key typed.
  EXPECT_FALSE(key_pending(d));
  return out;
}

// An extended key is expected as 0 followed by its code. Empty codes mean the bytes must be
// consumed without producing a key.
struct Case {
  const char* name;
  std::string bytes;
  std::vector<int> codes;
};

// Keeps the literal's length, so "\0"_s is one NUL byte. Built from a plain pointer the string
// would end at that NUL and the case would feed nothing.
std::string operator""_s(const char* s, size_t n) { return std::string(s, n); }

// The rows with broken input show where decoding resumes. In "\x1b\x1b[A" the second Esc settles
// the first as 27 and opens the sequence that gives 0, 72. In "\x1b[1\x1b[B" the unfinished part
// is dropped and Down still arrives. An over-long sequence is swallowed up to its final "~", so
// only the x after it counts, and a UTF-8 lead byte without its continuation is lost while the z
// behind it is kept.
const Case kCases[] = {
    // Function keys: xterm SS3, vt220 CSI ~, Linux console CSI [.
    {"F1 xterm", "\x1bOP", {0, 59}},
    {"F2 xterm", "\x1bOQ", {0, 60}},
    {"F3 xterm", "\x1bOR", {0, 61}},
    {"F4 xterm", "\x1bOS", {0, 62}},
    {"F1 vt220", "\x1b[11~", {0, 59}},
    {"F4 vt220", "\x1b[14~", {0, 62}},
    {"F5", "\x1b[15~", {0, 63}},
    {"F6", "\x1b[17~", {0, 64}},
    {"F7", "\x1b[18~", {0, 65}},
    {"F8", "\x1b[19~", {0, 66}},
    {"F9", "\x1b[20~", {0, 67}},
    {"F10", "\x1b[21~", {0, 68}},
    {"F1 console", "\x1b[[A", {0, 59}},
    {"F5 console", "\x1b[[E", {0, 63}},
    {"F1 CSI letter", "\x1b[P", {0, 59}},
    // Cursor keys, normal and application mode.
    {"Up", "\x1b[A", {0, 72}},
    {"Down", "\x1b[B", {0, 80}},
    {"Right", "\x1b[C", {0, 77}},
    {"Left", "\x1b[D", {0, 75}},
    {"Up app", "\x1bOA", {0, 72}},
    {"Down app", "\x1bOB", {0, 80}},
    {"Right app", "\x1bOC", {0, 77}},
    {"Left app", "\x1bOD", {0, 75}},
    {"Up with 1 param", "\x1b[1A", {0, 72}},
    // Editing keys in their several spellings.
    {"Home xterm", "\x1b[H", {0, 71}},
    {"End xterm", "\x1b[F", {0, 79}},
    {"Home app", "\x1bOH", {0, 71}},
    {"End app", "\x1bOF", {0, 79}},
    {"Home vt220", "\x1b[1~", {0, 71}},
    {"End vt220", "\x1b[4~", {0, 79}},
    {"Home rxvt", "\x1b[7~", {0, 71}},
    {"End rxvt", "\x1b[8~", {0, 79}},
    {"Ins", "\x1b[2~", {0, 82}},
    {"Del", "\x1b[3~", {0, 83}},
    {"PgUp", "\x1b[5~", {0, 73}},
    {"PgDn", "\x1b[6~", {0, 81}},
    // Plain keys.
    {"Enter", "\r", {13}},
    {"Backspace DEL", "\x7f", {8}},
    {"Backspace BS", "\b", {8}},
    {"Tab", "\t", {9}},
    {"Ctrl+A", "\x01", {1}},
    {"Ctrl+J", "\n", {10}},
    {"Ctrl+S Ctrl+Q", "\x13\x11", {19, 17}},
    {"Ctrl+Z", "\x1a", {26}},
    {"letters", "ay;", {'a', 'y', ';'}},
    {"keypad Enter", "\x1bOM", {13}},
    {"keypad digit", "\x1bOq", {'1'}},
    {"keypad minus", "\x1bOm", {'-'}},
    // Esc on its own, twice, and followed by a key.
    {"lone Esc", "\x1b", {27}},
    {"Esc Esc", "\x1b\x1b", {27, 27}},
    {"Esc then Up", "\x1b\x1b[A", {27, 0, 72}},
    {"Ctrl+C", "\x03", {kKeyShutdown}},
    {"Ctrl+C inside a sequence", "\x1b[1\x03", {kKeyShutdown}},
    // Typed text beyond ASCII, as CP437 where it exists.
    {"degree sign", "\xc2\xb0", {0xF8}},
    {"e acute", "\xc3\xa9", {0x82}},
    {"no CP437 glyph", "\xe2\x82\xac", {}},
    {"truncated UTF-8", "\xc3z", {'z'}},
    // Unknown or modified sequences are dropped whole.
    {"Ctrl+Up", "\x1b[1;5A", {}},
    {"Shift+F1", "\x1b[1;2P", {}},
    {"old xterm Shift+F1", "\x1bO2P", {}},
    {"F11", "\x1b[23~", {}},
    {"F12", "\x1b[24~", {}},
    {"Shift+Tab", "\x1b[Z", {}},
    {"keypad 5", "\x1b[E", {}},
    {"focus in", "\x1b[I", {}},
    {"SGR mouse", "\x1b[<0;12;5M", {}},
    {"private mode reply", "\x1b[?1;2c", {}},
    {"over-long sequence", "\x1b[1111111111111111111111111~x", {'x'}},
    {"three fields", "\x1b[1;2;3~", {}},
    {"Alt+x", "\x1bx", {}},
    {"unfinished CSI", "\x1b[", {}},
    {"console bracket unknown", "\x1b[[Z", {}},
    {"paste markers", "\x1b[200~ab\x1b[201~", {'a', 'b'}},
    {"NUL", "\0"_s, {}},
    {"sequence broken by Esc", "\x1b[1\x1b[B", {0, 80}},
};

// Each row runs as a test of its own, so one failing sequence does not hide the others.
class KeyTable : public ::testing::TestWithParam<Case> {};

TEST_P(KeyTable, Decodes) { EXPECT_EQ(decode(GetParam().bytes), GetParam().codes); }

INSTANTIATE_TEST_SUITE_P(Sequences, KeyTable, ::testing::ValuesIn(kCases),
                         [](const auto& p) {
                           std::string n;
                           // Test names may hold only letters, digits and underscores: "Esc then
                           // Up" becomes Esc_then_Up. Names must also stay unique, so two rows may
                           // not differ in punctuation alone.
                           for (char c : std::string(p.param.name)) n += isalnum(c) ? c : '_';
                           return n;
                         });

TEST(KeyDecoder, SequenceSplitAcrossReadsCompletes) {
  KeyDecoder d;
  std::vector<int> out;
  // Three single-byte calls leave "\x1b[2" open with no code given out; the "~" fed later
  // completes it as Ins, 0 and 82.
  for (uint8_t b : std::string("\x1b[2")) key_feed(d, b, out);
  EXPECT_TRUE(key_pending(d));
  EXPECT_TRUE(out.empty());
  key_feed(d, '~', out);
  EXPECT_EQ(out, (std::vector<int>{0, 82}));
  EXPECT_FALSE(key_pending(d));
}

TEST(KeyDecoder, EscWaitsForTimeoutBeforeItCounts) {
  KeyDecoder d;
  std::vector<int> out;
  // Esc may be the first byte of a sequence, so it is held back until the timeout shows that
  // nothing follows.
  key_feed(d, 0x1b, out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(key_pending(d));
  key_timeout(d, out);
  EXPECT_EQ(out, std::vector<int>{27});
  // Nothing pending: a timeout does nothing.
  key_timeout(d, out);
  EXPECT_EQ(out, std::vector<int>{27});
}

TEST(KeyDecoder, HighBytesDroppedWithoutUtf8) {
  // Without UTF-8 input the two bytes of the accented letter are dropped one by one instead of
  // becoming 0x82, and the x is still read.
  EXPECT_EQ(decode("\xc3\xa9x", false), std::vector<int>{'x'});
}

}  // namespace
