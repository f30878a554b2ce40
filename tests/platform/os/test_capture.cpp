// The capture's writer and the Value Change Dump it writes, read back by
// the replay's reader.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/os/capture.h"
#include "platform/os/vcd.h"

namespace {

using pc::CaptureEvent;

// Stands in for the time source that each CaptureSetup from setup() carries. Pushed events bring
// their own times, so this clock only decides when a time limit is reached and which time the end
// line gets. It is atomic because a test moves it while the capture's writer may be reading it.
std::atomic<uint64_t> g_clock{0};
uint64_t virtual_clock() { return g_clock.load(); }

// The index is the data bit: kWires[0] is bit 0 and kWires[7] is bit 7. The dump's one-character
// ids follow the same order from '!', so Z_A (bit 4) is '%', D7 is '(' and a ninth wire gets ')'.
// Reordering the names breaks the expected texts below.
const char* const kWires[8] = {"X_A", "X_B", "Y_A", "Y_B", "Z_A", "Z_B", "D6", "D7"};

class Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir_ = std::filesystem::temp_directory_path() / ("capture-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "lines.vcd").string();
    // The same value the tests hand to capture_go as the start, so times in the file count from
    // zero: an event at 1'000'500 is written as #500.
    g_clock = 1'000'000;
  }
  void TearDown() override {
    // A failed ASSERT leaves its test early with the capture still open. Only one can be open at a
    // time, so it is ended here, before its folder goes, or the next test's capture_open would be
    // refused.
    pc::capture_stop();
    std::filesystem::remove_all(dir_);
  }
  pc::CaptureSetup setup(bool status = false) const {
    pc::CaptureSetup s;
    s.path = path_;
    s.wires.assign(kWires, kWires + 8);
    // Status wires come after the eight data wires, and status_bits names the bit each one shows.
    // Bit 6 is the 0x40 that the tests pass to capture_go as the initial status.
    if (status) {
      s.wires.push_back("nAck");
      s.status_bits.push_back(6);
    }
    s.version = "vantor test";
    s.clock = virtual_clock;
    return s;
  }
  std::string file() const {
    std::ifstream in(path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The lines after the header's $dumpvars block.
  std::string body() const {
    const std::string text = file();
    // The search starts at $dumpvars because header entries end in $end too. The 5 skips "$end\n"
    // itself. Without a $dumpvars the inner find gives npos, the outer one finds nothing from
    // there, and the result is empty.
    const size_t end = text.find("$end\n", text.find("$dumpvars"));
    return end == std::string::npos ? "" : text.substr(end + 5);
  }
  template <typename Pred>
  static bool soon(Pred pred) {
    // Real time, not g_clock, which stands still unless a test moves it: a condition that never
    // comes true then fails after 20 s instead of hanging.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  std::filesystem::path dir_;
  std::string path_;
};

TEST_F(Capture, WritesEveryChangeWithItsTime) {
  std::string why;
  ASSERT_TRUE(pc::capture_open(setup(true), why)) << why;
  pc::capture_go(1'000'000, 0x00, 0x40, "polling");
  pc::capture_push({1'000'500, 0, CaptureEvent::data, 0x01});
  pc::capture_push({1'002'000, 0, CaptureEvent::data, 0x03});
  // Same time as the data change before it, so both stand under a single #2000.
  pc::capture_push({1'002'000, 0, CaptureEvent::status, 0x00});
  pc::capture_push({1'003'000, 17, CaptureEvent::gap, 0});
  // From 0x03 to 0xC2 bit 0 falls, bits 6 and 7 rise and bit 1 stays, so just three wires are
  // written: 0!, 1' and 1(.
  pc::capture_push({1'020'000, 0, CaptureEvent::data, 0xC2});
  pc::capture_push({1'030'000, 3, CaptureEvent::merged, 0});
  pc::capture_push({1'030'000, 0, CaptureEvent::mode, 1});
  pc::capture_push({1'030'000, 0, CaptureEvent::data, 0xC2});  // no change: nothing
  g_clock = 1'040'000;
  const std::string summary = pc::capture_stop();
  // Changes are counted per event, not per wire: 0x01, 0x03, the status fall and 0xC2 make four,
  // although 0xC2 alone turns three wires. The repeated 0xC2 adds none.
  EXPECT_NE(summary.find("4 changes, 0 dropped"), std::string::npos) << summary;
  const std::string text = file();
  for (const char* line : {"$comment mode polling $end\n", "$comment data pins X_A X_B Y_A Y_B Z_A Z_B D6 D7 $end\n",
                           "$timescale 1 ns $end\n", "$var wire 1 ! X_A $end\n", "$var wire 1 ( D7 $end\n",
                           "$var wire 1 ) nAck $end\n", "$enddefinitions $end\n#0\n$dumpvars\n0!\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  EXPECT_NE(text.find("0(\n1)\n$end\n"), std::string::npos);  // nAck high at the start
  EXPECT_EQ(body(),
            "#500\n1!\n"
            "#2000\n1\"\n0)\n"
            "#3000\n$comment gap 17 us $end\n"
            "#20000\n0!\n1'\n1(\n"
            "#30000\n$comment merged 3 edges $end\n$comment mode interrupt $end\n"
            "#40000\n$comment end after 0.000 s: 4 changes, 0 dropped $end\n");
}

TEST_F(Capture, TheReplaysReaderTakesWhatTheWriterWrote) {
  std::string why;
  ASSERT_TRUE(pc::capture_open(setup(true), why)) << why;
  pc::capture_go(1'000'000, 0x02, 0x40, "interrupt");
  pc::capture_push({1'000'500, 0, CaptureEvent::data, 0x03});
  pc::capture_push({1'000'900, 0, CaptureEvent::status, 0x00});  // not a data pin: passed over
  pc::capture_push({1'003'000, 52, CaptureEvent::gap, 0});
  pc::capture_push({1'055'000, 24, CaptureEvent::merged, 0});
  pc::capture_push({1'055'000, 0, CaptureEvent::data, 0x00});
  g_clock = 1'060'000;
  pc::capture_stop();
  std::FILE* in = std::fopen(path_.c_str(), "r");
  ASSERT_NE(in, nullptr);
  pc::vcd::Capture c;
  ASSERT_TRUE(pc::vcd::read_capture(in, c, why)) << why;
  std::fclose(in);
  EXPECT_EQ(c.mode, "interrupt");
  EXPECT_EQ(c.initial, 0x02);
  EXPECT_EQ(c.end, 60'000u);
  // Five events were pushed; the status change yields none here.
  ASSERT_EQ(c.events.size(), 4u);
  using E = pc::vcd::Event;
  EXPECT_EQ(c.events[0].kind, E::lines);
  EXPECT_EQ(c.events[0].at, 500u);
  EXPECT_EQ(c.events[0].pins, 0x03);
  EXPECT_EQ(c.events[1].kind, E::gap);
  EXPECT_EQ(c.events[1].at, 3000u);
  // The file holds the gap in microseconds and the reader gives nanoseconds: 52 becomes 52'000.
  EXPECT_EQ(c.events[1].arg, 52'000u);
  EXPECT_EQ(c.events[2].kind, E::merged);
  EXPECT_EQ(c.events[2].arg, 24u);
  EXPECT_EQ(c.events[3].kind, E::lines);
  EXPECT_EQ(c.events[3].pins, 0x00);
}

// A full buffer drops what comes, says so at the next change it takes, and
// the file's end counts them all.
TEST_F(Capture, AFullBufferDropsAndSaysHowMany) {
  pc::CaptureSetup s = setup();
  s.look_ns = 3'000'000'000;  // the writer looks seldom: the buffer fills first
  std::string why;
  ASSERT_TRUE(pc::capture_open(s, why)) << why;
  pc::capture_go(1'000'000, 0, 0, "polling");
  const uint64_t fill = pc::capture_detail::kSlots + 5;
  // The values alternate so that each event differs from the one before. The first is 0, as the
  // initial pins are, and is no change, hence the kSlots - 1 awaited below.
  for (uint64_t i = 0; i < fill; ++i) pc::capture_push({1'000'000 + i, 0, CaptureEvent::data, uint8_t(i & 1 ? 1 : 0)});
  EXPECT_EQ(pc::capture_report().dropped, 5u);
  // The next push needs a free slot, so the writer must have emptied the buffer first.
  ASSERT_TRUE(soon([] { return pc::capture_report().changes >= pc::capture_detail::kSlots - 1; }));
  pc::capture_push({5'000'000, 0, CaptureEvent::data, 0x10});
  pc::capture_stop();
  const std::string text = file();
  EXPECT_NE(text.find("#4000000\n$comment dropped 5 changes $end\n0!\n1%\n"), std::string::npos);
  EXPECT_NE(text.find(", 5 dropped $end\n"), std::string::npos);
  std::FILE* in = std::fopen(path_.c_str(), "r");
  pc::vcd::Capture c;
  ASSERT_TRUE(pc::vcd::read_capture(in, c, why)) << why;
  std::fclose(in);
  // The file tells of the drops twice, at the next change and in its end line; the reader must
  // answer 5, not the sum.
  EXPECT_EQ(c.dropped, 5u);
}

TEST_F(Capture, EndsByItselfAtItsTimeOrItsFileLimit) {
  pc::CaptureSetup s = setup();
  s.seconds = 2;
  std::string why;
  ASSERT_TRUE(pc::capture_open(s, why)) << why;
  pc::capture_go(1'000'000, 0, 0, "polling");
  pc::capture_push({1'500'000, 0, CaptureEvent::data, 1});
  // Exactly two seconds after the start; no further event is pushed, so the writer has to notice
  // the time by itself.
  g_clock = 1'000'000 + 2'000'000'000ull;
  ASSERT_TRUE(soon([] { return !pc::capture_report().running; }));
  EXPECT_FALSE(pc::capture_on());
  EXPECT_EQ(pc::capture_report().ended, "time");
  EXPECT_NE(file().find("#2000000000\n$comment end after 2.000 s: 1 changes, 0 dropped $end\n"), std::string::npos);
  EXPECT_NE(pc::capture_stop().find("(ended at its time)"), std::string::npos);

  // The clock still stands two seconds past the start used again below, so a time limit left in
  // place would end this capture before its file limit could.
  s.seconds = 0;
  s.limit_bytes = 1500;
  ASSERT_TRUE(pc::capture_open(s, why)) << why;
  pc::capture_go(1'000'000, 0, 0, "polling");
  // Each change takes at least 9 bytes, as in "#1000\n1!\n", so 500 of them far exceed the limit.
  for (int i = 1; i <= 500; ++i) pc::capture_push({1'000'000 + uint64_t(i) * 1000, 0, CaptureEvent::data, uint8_t(i & 1)});
  ASSERT_TRUE(soon([] { return !pc::capture_report().running; }));
  EXPECT_EQ(pc::capture_report().ended, "limit");
  const std::string text = file();
  // The limit covers the closing comments as well, so the writer has to stop early enough to fit
  // them.
  EXPECT_LE(text.size(), 1500u);
  EXPECT_NE(text.find("$comment ended at the file limit of 1500 bytes $end\n"), std::string::npos);
}

TEST_F(Capture, RefusesAFileItCannotMakeAndASecondCapture) {
  pc::CaptureSetup s = setup();
  s.path = (dir_ / "no" / "such" / "folder.vcd").string();
  std::string why;
  EXPECT_FALSE(pc::capture_open(s, why));
  EXPECT_NE(why.find("cannot write"), std::string::npos) << why;
  // Succeeds only if the refused open above left no capture behind.
  ASSERT_TRUE(pc::capture_open(setup(), why)) << why;
  // capture_go has not been called yet: opening alone is enough to shut out a second capture.
  EXPECT_FALSE(pc::capture_open(setup(), why));
  EXPECT_NE(why.find("a capture is running"), std::string::npos) << why;
}

// Dumps of other tools: names instead of the pins comment; errors with
// their line.
TEST(VcdReader, ReadsForeignDumpsAndNamesWhatIsWrong) {
  struct Case {
    const char* name;
    const char* text;
    const char* why;  // empty: read
  } cases[] = {
      {"PlainNames",
       "$timescale 1ns $end\n$var wire 1 a D0 $end\n$var wire 1 b D1 $end\n$var wire 8 c bus $end\n"
       "$enddefinitions $end\n#0\n$dumpvars\n0a\n0b\nb0 c\n$end\n#10\n1a\nb101 c\n#20\n1b\n",
       ""},
      {"NoEnddefinitions", "$var wire 1 a D0 $end\n", "no $enddefinitions"},
      {"NoDataPin", "$var wire 1 a clk $end\n$enddefinitions $end\n", "line 2: no wire of a data pin"},
      {"TimeGoesBack", "$var wire 1 a D0 $end\n$enddefinitions $end\n#10\n1a\n#5\n", "line 5: time #5 goes back"},
      {"NotAChange", "$var wire 1 a D0 $end\n$enddefinitions $end\n#1\nq\n", "line 4: \"q\" is not a value change"},
      {"Unfinished", "$var wire 1 a D0 $end\n$enddefinitions $end\n$comment gap 5 us\n", "$comment without $end"},
  };
  for (const Case& c : cases) {
    // The const_cast is there for fmemopen's signature; mode "r" never writes to the literal.
    std::FILE* in = fmemopen(const_cast<char*>(c.text), std::strlen(c.text), "r");
    pc::vcd::Capture out;
    std::string why;
    const bool read = pc::vcd::read_capture(in, out, why);
    std::fclose(in);
    if (*c.why == 0) {
      ASSERT_TRUE(read) << c.name << ": " << why;
      // The changes of the 8-bit bus make no events; only D0 at #10 and D1 at #20 do, and the pins
      // add up from 0x01 to 0x03.
      ASSERT_EQ(out.events.size(), 2u) << c.name;
      EXPECT_EQ(out.events[0].pins, 0x01);
      EXPECT_EQ(out.events[1].pins, 0x03);
      // This dump has no end comment, so its last time serves as the end.
      EXPECT_EQ(out.end, 20u);
    } else {
      EXPECT_FALSE(read) << c.name;
      EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
    }
  }
}

}  // namespace
