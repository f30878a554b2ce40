// Touch keys by invitation: the token and its comparison, the keys a page
// may send, the rate per address, and the server refusing every key it
// must (no token, a wrong one, touch keys off, a menu key, a screen other
// than the readout's values, the eleventh in a second) with nothing queued.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "platform/screen/serve/http_peer.h"
#include "platform/screen/serve/qr.h"
#include "platform/screen/serve/serve.h"
#include "platform/screen/serve/touch_keys.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Each of the 32 hex digits carries 4 bits, which makes 128. The set drops duplicates, so 20
// entries after 20 calls means that no token came twice.
TEST(TouchKeys, TokenIs128RandomBitsComparedWhole) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const std::string t = pc::serve::make_token();
    ASSERT_EQ(t.size(), 32u);
    EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos) << t;
    seen.insert(t);
  }
  EXPECT_EQ(seen.size(), 20u);
  const std::string token = "00112233445566778899aabbccddeeff";
  struct Case {
    std::string given;
    bool matches;
  };
  // Each wrong token fails in its own way: empty, one digit short, one too many, only the first
  // digit changed, only the last. A comparison that stops early or looks at a common prefix would
  // let one of them through.
  for (const Case& c : {Case{token, true}, Case{"", false}, Case{token.substr(0, 31), false},
                        Case{token + "0", false}, Case{"10112233445566778899aabbccddeeff", false},
                        Case{"00112233445566778899aabbccddeef0", false}})
    EXPECT_EQ(pc::serve::token_matches(c.given, token), c.matches) << c.given;
  // Plain equality would say true here, so an empty token has to be ruled out separately.
  EXPECT_FALSE(pc::serve::token_matches("", "")) << "no token, no keys";
}

TEST(TouchKeys, OnlyTheReadoutsKeysHaveCodes) {
  struct Case {
    const char* name;
    std::vector<int> codes;
  };
  // An empty list means the name is refused. A leading 0 announces an extended key, so {0, 59} is
  // F1 in two codes, while {'>', 'x'} is two ordinary keys. Names are matched with their case:
  // ZERO-X gives nothing.
  const Case cases[] = {
      {"zero-x", {0, 59}},      {"zero-y", {0, 60}},         {"zero-z", {0, 61}}, {"next-set", {' '}},
      // A half with its answer: F4 alone would leave the readout asking.
      {"half-x", {'>', 'x'}},   {"half-y", {'>', 'y'}},      {"half-z", {'>', 'z'}}, {"half", {}},
      {"next-hole", {0, 81}},   {"previous-hole", {0, 73}},
      {"inch-mm", {'i'}},       {"esc", {}},                 {"zero-all", {}},    {"lpt-port", {}},
      {"x", {}},                {"", {}},                    {"ZERO-X", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(pc::serve::touch_key_codes(c.name), c.codes) << c.name;
  // Catches a table row without codes, even one the cases above do not list.
  for (int i = 0; i < pc::serve::kTouchKeyCount; ++i)
    EXPECT_FALSE(pc::serve::touch_key_codes(pc::serve::kTouchKeys[i].name).empty()) << pc::serve::kTouchKeys[i].name;
}

TEST(TouchKeys, TenKeysASecondFromEachAddress) {
  pc::serve::KeyRate rate;
  // Times are passed in, so the test steps through a second without sleeping.
  const Clock::time_point t0{};
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(rate.take("192.168.1.7", t0 + i * 10ms)) << i;
  EXPECT_FALSE(rate.take("192.168.1.7", t0 + 100ms)) << "the eleventh within a second";
  EXPECT_TRUE(rate.take("192.168.1.8", t0 + 100ms)) << "another address";
  EXPECT_FALSE(rate.take("192.168.1.7", t0 + 999ms));
  // The keys at 10 to 90 ms still count, nine in all, which leaves room for one. The refused tries
  // at 100 and 999 ms must not have been recorded: with them there would be eleven and this key
  // would be refused too.
  EXPECT_TRUE(rate.take("192.168.1.7", t0 + 1001ms)) << "the first has left the second";
}

TEST(TouchKeys, QrCodeIsASquareWithItsQuietZone) {
  const std::vector<std::string> lines = pc::serve::qr_lines("http://192.168.1.20:8080/#k=00112233445566778899aabbccddeeff");
  ASSERT_GE(lines.size(), 10u);
  for (const std::string& line : lines) EXPECT_EQ(line.size(), lines[0].size());
  // Two modules a line: as many lines as half the side, rounded up.
  EXPECT_EQ(lines.size(), (lines[0].size() + 1) / 2);
  EXPECT_EQ(lines[0], std::string(lines[0].size(), '\xDB')) << "the quiet zone, light";
  EXPECT_NE(lines[3].find(' '), std::string::npos) << "dark modules";
}

// Runs a real server on the loopback address and sends it HTTP requests, then looks at what
// reached the key queue. Screen, queue and server belong to the whole process, so they are reset
// around each test.
class Keys : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::screen_reset();
    pc::keyboard_clear();
  }
  void TearDown() override {
    // The server stops before the queue is cleared, so that a late request has no chance to leave
    // a key for the next test.
    pc::serve_stop();
    pc::screen_reset();
    pc::keyboard_clear();
  }
  void start(bool keys) {
    std::string error;
    // Port 0 lets the system choose a free port, which serve_port then reports. A failed ASSERT
    // leaves only this helper, not the test that called it.
    ASSERT_TRUE(pc::serve_start({"127.0.0.1", 0, keys}, error)) << error;
    port_ = pc::serve_port();
    const std::string url = pc::serve_keys_url();
    // Without touch keys the URL is empty: find would give npos, adding 3 wraps to 2, and
    // substr(2) of an empty string throws.
    token_ = keys ? url.substr(url.find("#k=") + 3) : "";
  }
  // As the readout does while it shows its values.
  void readout_shown() {
    // Needed before any post that should get 200, since keys are refused with 409 while no model
    // is set.
    pc::set_video_mode(pc::VideoMode::text40);
    pc::ReadoutModel m{};
    m.axes[0].letter = 'X';
    pc::readout_model_set(m);
  }
  // A null token leaves the header out, while "" sends it with no value. The key goes into the
  // address unescaped, so it must be a plain name.
  int post(const std::string& key, const char* token) {
    std::string request = "POST /keys?key=" + key + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n";
    if (token) request += std::string("X-Vantor-Token: ") + token + "\r\n";
    return peer::ask(port_, request + "\r\n").status;
  }
  std::vector<int> queued() {
    std::vector<int> out;
    while (pc::key_waiting()) out.push_back(pc::read_key());
    return out;
  }
  int port_ = 0;
  std::string token_;
};

TEST_F(Keys, WithTheTokenAZeroArrivesInTheKeyQueue) {
  start(true);
  // 17 characters reach up to the colon; the port after it differs from run to run.
  EXPECT_EQ(pc::serve_keys_url().substr(0, 17), "http://127.0.0.1:");
  EXPECT_NE(pc::serve_notice().find("a phone cannot reach"), std::string::npos);
  readout_shown();
  EXPECT_EQ(post("zero-x", token_.c_str()), 200);
  EXPECT_EQ(queued(), (std::vector<int>{0, 59}));
  EXPECT_EQ(post("next-set", token_.c_str()), 200);
  EXPECT_EQ(queued(), (std::vector<int>{' '}));
  EXPECT_EQ(post("half-y", token_.c_str()), 200);
  EXPECT_EQ(queued(), (std::vector<int>{'>', 'y'}));
}

TEST_F(Keys, EveryRefusalQueuesNothing) {
  start(true);
  readout_shown();
  // The reversed token has the right length and the same digits, so only their order gives it
  // away.
  const std::string wrong(token_.rbegin(), token_.rend()), short_token = token_.substr(0, 16);
  struct Case {
    const char* what;
    std::string key;
    const char* token;
    int status;
  };
  const Case cases[] = {
      {"no token", "zero-x", nullptr, 403},
      {"a wrong token", "zero-x", wrong.c_str(), 403},
      {"a token cut short", "zero-x", short_token.c_str(), 403},
      {"a menu key", "esc", token_.c_str(), 400},
      {"no key", "", token_.c_str(), 400},
  };
  // This test sends eight requests in all, below the ten a second that would bring 429 in place of
  // the expected status.
  for (const Case& c : cases) {
    EXPECT_EQ(post(c.key, c.token), c.status) << c.what;
    EXPECT_TRUE(queued().empty()) << c.what;
  }
  EXPECT_EQ(peer::get(port_, "/keys?key=zero-x").status, 403) << "not a POST";
  // A question on the readout's own screen waits for its answer from the
  // keyboard; a setup screen or form shows no model at all.
  pc::ReadoutModel asking{};
  asking.axes[0].letter = 'X';
  asking.asking = true;
  // Token and key are both good from here on, so the 409 can come only from the state of the
  // screen.
  pc::readout_model_set(asking);
  EXPECT_EQ(post("half-x", token_.c_str()), 409);
  EXPECT_TRUE(queued().empty());
  pc::readout_model_clear();
  EXPECT_EQ(post("zero-x", token_.c_str()), 409);
  EXPECT_TRUE(queued().empty());
}

// Each refusal says why in words the page shows as they are.
TEST_F(Keys, RefusalsSayWhy) {
  start(true);
  readout_shown();
  auto text = [&](const std::string& key, const char* token) {
    std::string request = "POST /keys?key=" + key + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n";
    if (token) request += std::string("X-Vantor-Token: ") + token + "\r\n";
    return peer::ask(port_, request + "\r\n").body;
  };
  EXPECT_EQ(text("zero-x", "00112233445566778899aabbccddeeff"),
            "wrong secret: open the address the readout showed at its start\n");
  EXPECT_EQ(text("esc", token_.c_str()), "not one of the readout's keys\n");
  pc::ReadoutModel asking{};
  asking.asking = true;
  pc::readout_model_set(asking);
  EXPECT_EQ(text("zero-x", token_.c_str()), "the readout is asking a question at the PC\n");
  pc::readout_model_clear();
  EXPECT_EQ(text("zero-x", token_.c_str()), "the readout is not showing its values\n");
  EXPECT_TRUE(queued().empty());
}

TEST_F(Keys, WithoutTouchKeysEveryKeyIs403) {
  start(false);
  readout_shown();
  EXPECT_EQ(pc::serve_keys_url(), "");
  EXPECT_EQ(post("zero-x", "00112233445566778899aabbccddeeff"), 403);
  // An empty header must not match the missing token of a server started without touch keys.
  EXPECT_EQ(post("zero-x", ""), 403);
  EXPECT_TRUE(queued().empty());
}

TEST_F(Keys, TheEleventhKeyInASecondIsRefused) {
  start(true);
  readout_shown();
  // Taken before the first request, so if the whole loop fits in a second, the server saw all
  // eleven keys within one.
  const auto began = Clock::now();
  std::vector<int> statuses;
  for (int i = 0; i < 11; ++i) statuses.push_back(post("next-set", token_.c_str()));
  // Eleven keys that took the machine more than a second to send are
  // within the rate: nothing to judge then.
  if (Clock::now() - began >= 1s) GTEST_SKIP() << "the keys took more than a second to send";
  EXPECT_EQ(statuses, (std::vector<int>{200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 429}));
  // next-set queues a single code, so ten codes are ten keys; zero-x would have left twenty.
  EXPECT_EQ(queued().size(), 10u);
}

}  // namespace
