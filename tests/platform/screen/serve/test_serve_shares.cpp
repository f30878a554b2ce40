// The live view's shares and bounds against peers on several loopback
// addresses (each 127.x address standing for another machine): viewers and
// connections per address, streams that take nothing, heads that trickle,
// the open-file limit, and the one answer each odd request gets.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/screen/screen.h"
#include "platform/screen/serve/connections.h"
#include "platform/screen/serve/http_peer.h"
#include "platform/screen/serve/limits.h"
#include "platform/screen/serve/serve.h"

namespace {

using namespace std::chrono_literals;
using peer::Clock;
using peer::Raw;

// Whole milliseconds since t, with the fraction cut off: 999.9 ms gives 999. The clock is steady,
// so a change of the system's time cannot bend a measured wait.
long long ms_since(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Asks done() about every 10 ms and once more when the limit has passed, so a condition that came
// true during the last sleep still counts. done() runs at least once even with a limit of zero,
// and callers may do work in it, such as emptying a socket.
template <class Done>
bool wait_until(Done done, std::chrono::milliseconds limit) {
  for (auto end = Clock::now() + limit; Clock::now() < end; std::this_thread::sleep_for(10ms))
    if (done()) return true;
  return done();
}

class Shares : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::screen_reset();
    // A full screen, so that a whole frame is more than a small receive
    // window holds.
    pc::set_video_mode(pc::VideoMode::text80);
    // Row r holds 79 copies of one letter, 'B' in row 1 to 'Z' in row 25. The colour r % 15 + 1
    // stays within 1 to 15 and so is never 0: row 14 gets 15, row 15 gets 1.
    for (int r = 1; r <= 25; ++r) {
      pc::text_color(r % 15 + 1);
      pc::set_position(r, 1);
      pc::write_text(std::string(79, static_cast<char>('A' + r)).c_str());
    }
  }
  // Runs after the test's own peers are gone, and also when an ASSERT ended the test early, so no
  // server is left running for the next test. The server stops before the screen it shows is
  // reset.
  void TearDown() override {
    pc::serve_stop();
    pc::screen_reset();
  }
  // Port 0 lets the system pick a free port, so tests running side by side do not collide. The
  // port really taken is read back afterwards, and the peers connect to that.
  void start(const pc::serve::Limits& limits = pc::serve::Limits()) {
    std::string error;
    ASSERT_TRUE(pc::serve_start({"127.0.0.1", 0}, error, limits)) << error;
    port_ = pc::serve_port();
  }
  int port_ = 0;
};

// Asked in HTTP/1.1, so the stream may come in chunks. The tests here look only for marks in the
// text and for its growth, so the chunk framing does not matter to them.
const char* const kEvents = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// By default there is room for 32 viewers, 8 of them from one address. The 32 streams asked for
// here would fill every place if the share did not hold, and the newcomer would then be refused.
// They stay under the 40 connections an address may hold, so it is the viewer share alone that
// refuses them.
TEST_F(Shares, OneAddressGetsItsShareOfViewersAndAnotherStillGetsIn) {
  start();
  // The connections must stay open to keep their places, so they are held until the test ends. A
  // Raw can be neither copied nor moved, hence the pointers.
  std::vector<std::unique_ptr<Raw>> parked;
  int taken = 0, refused = 0;
  for (int i = 0; i < 32; ++i) {
    parked.push_back(std::make_unique<Raw>(port_, "127.0.0.2", 4096));
    parked.back()->send_all(kEvents);
    // Waiting for each head before the next request settles the requests one at a time, so the
    // counts do not depend on a race between them.
    const std::string head = parked.back()->read_head();
    const int status = peer::status_of(head);
    taken += status == 200;
    if (status == 503) {
      // The head may arrive before its body, so reading goes on until the message's end.
      // read_until returns all the text received so far, head included.
      ++refused;
      EXPECT_NE(parked.back()->read_until([](const std::string& t) { return t.find("address\n") != std::string::npos; })
                    .find("too many viewers from this address\n"),
                std::string::npos);
    }
  }
  EXPECT_EQ(taken, 8);
  EXPECT_EQ(refused, 24);
  const auto asked = Clock::now();
  Raw newcomer(port_, "127.0.0.3");
  newcomer.send_all(kEvents);
  const std::string got = newcomer.read_until(
      [](const std::string& t) { return t.find("event: frame") != std::string::npos; }, 1000ms);
  EXPECT_EQ(peer::status_of(got), 200);
  EXPECT_NE(got.find("event: frame"), std::string::npos);
  std::printf("another address's viewer had its first frame in %lld ms\n", ms_since(asked));
}

TEST_F(Shares, StreamThatTakesNothingIsDroppedAndAReaderKeepsItsStream) {
  pc::serve::Limits limits;
  limits.keep_alive = 200ms;
  limits.drain_bound = 1000ms;
  start(limits);
  std::vector<std::unique_ptr<Raw>> deaf;
  for (int i = 0; i < 4; ++i) {
    deaf.push_back(std::make_unique<Raw>(port_, "127.0.0.2", 2048));
    deaf.back()->send_all(kEvents);
  }
  Raw reader(port_, "127.0.0.3");
  reader.send_all(kEvents);
  // All five streams must be counted before the clock starts, or a count of 1 could mean that the
  // others had not yet joined rather than that they were dropped.
  ASSERT_TRUE(wait_until([] { return pc::serve_viewers() == 5; }, 2000ms));
  const auto began = Clock::now();
  // The reader takes everything as it comes; the others nothing at all.
  EXPECT_TRUE(wait_until([&] {
    // Called for what it does, not for its answer: it takes whatever has arrived without waiting.
    // Without it the reader would take nothing either, and would be dropped like the others.
    reader.closed_by_server();
    return pc::serve_viewers() == 1;
  }, 4000ms));
  std::printf("streams that took nothing dropped after %lld ms\n", ms_since(began));
  const size_t had = reader.text().size();
  // With a keep-alive every 200 ms, a second leaves time for several comments, so a stream still
  // alive must grow even though the screen does not change.
  reader.read_until([&](const std::string& t) { return t.size() > had + 10; }, 1000ms);
  EXPECT_GT(reader.text().size(), had) << "the reader's stream ended too";
}

TEST_F(Shares, TrickledHeadsNeitherLastNorFillTheTable) {
  pc::serve::Limits limits;
  limits.head_time = 1500ms;
  start(limits);
  // Four addresses, 40 heads each, one header line every 300 ms: the idle
  // timeout alone would never end them.
  std::vector<std::unique_ptr<Raw>> slow;
  // 160 connections against a default table of 128, with 40 per address and 16 in reserve. While
  // all stay open, the first two addresses fill their 40 each, the third gets 32, which reaches
  // the 112 outside the reserve, and the fourth gets one from the reserve. That leaves room for
  // the address that asks below.
  for (int a = 0; a < 4; ++a)
    for (int i = 0; i < 40; ++i) {
      const std::string source = "127.0.0." + std::to_string(10 + a);
      slow.push_back(std::make_unique<Raw>(port_, source.c_str()));
      // The blank line that ends a head is left out here and in the trickle, so none of these
      // requests ever becomes whole.
      slow.back()->send_all("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    }
  const auto began = Clock::now();
  std::atomic<bool> trickling{true};
  // This thread only sends while the test's thread only reads, and sending touches none of the
  // fields that reading changes, so the peers need no lock. The vector must not grow or shrink
  // while it runs. Sends to connections already closed just return false, and the loop goes on to
  // the rest.
  std::thread trickle([&] {
    for (int n = 0; trickling; ++n) {
      for (auto& s : slow) s->send_all("X-Line-" + std::to_string(n) + ": a\r\n");
      std::this_thread::sleep_for(300ms);
    }
  });
  const auto asked = Clock::now();
  const peer::Answer other = peer::ask(port_, "GET /screen.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "127.0.0.20");
  const long long waited = ms_since(asked);
  EXPECT_EQ(other.status, 200);
  EXPECT_LT(waited, 1000);
  // Every trickler is ended: at once where its address held its share or
  // the table was down to its reserve, else with 408 once its time is up.
  int cut = 0;
  const bool all = wait_until([&] {
    // Counted anew on each poll, as a closed peer goes on answering true. The call also keeps the
    // bytes it reads, which is where the 408s counted below are found.
    int closed = 0;
    for (auto& s : slow) closed += s->closed_by_server();
    return closed == static_cast<int>(slow.size());
  }, 4000ms);
  const long long ended = ms_since(began);
  trickling = false;
  // Until this join only EXPECT is used: an ASSERT would return from the test with the thread
  // still joinable, and destroying such a thread ends the program.
  trickle.join();
  for (auto& s : slow) cut += peer::status_of(s->text()) == 408;
  EXPECT_TRUE(all);
  EXPECT_GT(cut, 0);
  EXPECT_LT(ended, 3500);
  std::printf("another address answered in %lld ms; %d trickled heads cut with 408, all ended by %lld ms\n", waited,
              cut, ended);
}

// One raw request on its own connection: everything that comes back, and
// whether the server closed.
struct Got {
  std::string text;
  bool closed;
};
// Reads until the server closes or 1.5 s have passed. An answer that leaves the connection open
// therefore costs the whole wait and gives closed as false.
Got exchange(int port, const std::string& request) {
  Raw conn(port);
  conn.send_all(request);
  Got g;
  g.text = conn.read_to_close(1500ms);
  g.closed = conn.closed_by_server();
  return g;
}

// The Date header's value, which changes, as "*".
std::string without_date(std::string text) {
  // The 8 skipped is the length of the line break and "Date: ", so only the value is replaced and
  // the search goes on behind it. Text without the header comes back unchanged.
  for (size_t at = 0; (at = text.find("\r\nDate: ", at)) != std::string::npos; at += 8) {
    const size_t end = text.find("\r\n", at + 8);
    text.replace(at + 8, end - at - 8, "*");
  }
  return text;
}

// The expected answer byte for byte, so the order of the headers counts; Allow appears only when
// given. The length is taken from the body: "not implemented\n" gives 16.
std::string refusal(const char* status, const std::string& body, const char* allow = nullptr) {
  return std::string("HTTP/1.1 ") + status + "\r\nDate: *\r\nConnection: close\r\nContent-Type: text/plain\r\n" +
         "Cache-Control: no-store\r\n" + (allow ? std::string("Allow: ") + allow + "\r\n" : "") +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST_F(Shares, OddRequestsGetOneExactAnswer) {
  start();
  const std::string h = "Host: 127.0.0.1\r\n";
  // A second request sent right behind some of the odd ones. If the server went on to read it, its
  // 404 would follow the refusal, and the comparison of the whole text would fail.
  const std::string next = "GET /nothing HTTP/1.1\r\n" + h + "\r\n";
  struct Case {
    const char* what;
    std::string request;
    std::string answer;
  };
  const Case cases[] = {
      {"no Host", "GET / HTTP/1.1\r\n\r\n", refusal("400 Bad Request", "a Host header is required\n")},
      {"two Hosts", "GET / HTTP/1.1\r\n" + h + "Host: evil.example\r\n\r\n",
       refusal("400 Bad Request", "Host is given more than once\n")},
      {"two Hosts in HTTP/1.0", "GET / HTTP/1.0\r\n" + h + h + "\r\n",
       refusal("400 Bad Request", "Host is given more than once\n")},
      // Whichever length a reader took, the request behind would be read
      // differently: neither is taken.
      {"lengths 0 and 5", "GET / HTTP/1.1\r\n" + h + "Content-Length: 0\r\nContent-Length: 5\r\n\r\n" + next,
       refusal("400 Bad Request", "Content-Length is given more than once\n")},
      {"lengths 5 and 0", "GET / HTTP/1.1\r\n" + h + "Content-Length: 5\r\nContent-Length: 0\r\n\r\n" + next,
       refusal("400 Bad Request", "Content-Length is given more than once\n")},
      {"a length and chunks", "GET / HTTP/1.1\r\n" + h + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       refusal("400 Bad Request", "Content-Length is given with Transfer-Encoding\n")},
      {"a space before the colon", "GET / HTTP/1.1\r\n" + h + "Host : evil.example\r\n\r\n",
       refusal("400 Bad Request", "a header name holds a space or a mark no name may\n")},
      {"a control character in a value", "GET / HTTP/1.1\r\n" + h + "X-A: a\x01z\r\n\r\n",
       refusal("400 Bad Request", "a header value holds a control character\n")},
      {"an unknown method", "FOO / HTTP/1.1\r\n" + h + "\r\n" + next, refusal("501 Not Implemented", "not implemented\n")},
      {"a method in lower case", "get / HTTP/1.1\r\n" + h + "\r\n", refusal("501 Not Implemented", "not implemented\n")},
      {"DELETE", "DELETE /screen.json HTTP/1.1\r\n" + h + "\r\n", refusal("501 Not Implemented", "not implemented\n")},
      {"OPTIONS", "OPTIONS * HTTP/1.1\r\n" + h + "\r\n", refusal("501 Not Implemented", "not implemented\n")},
      {"POST to the snapshot", "POST /screen.json HTTP/1.1\r\n" + h + "Content-Length: 0\r\n\r\n",
       refusal("405 Method Not Allowed", "only GET and HEAD here\n", "GET, HEAD")},
  };
  for (const Case& c : cases) {
    const Got g = exchange(port_, c.request);
    EXPECT_EQ(without_date(g.text), c.answer) << c.what;
    EXPECT_TRUE(g.closed) << c.what;
  }
  // HTTP/1.0 needs no Host.
  const Got old = exchange(port_, "GET /screen.json HTTP/1.0\r\n\r\n");
  EXPECT_EQ(peer::status_of(old.text), 200);
}

// The library's own refusals, which it makes before the program sees the
// request (it frames some of them oddly, its status line and headers
// twice): refused and closed, with nothing behind them answered.
TEST_F(Shares, WhatTheLibraryRefusesItselfEndsTheConnection) {
  start();
  const std::string h = "Host: 127.0.0.1\r\n";
  const std::string next = "GET /nothing HTTP/1.1\r\n" + h + "\r\n";
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  const Case cases[] = {
      {"a negative length", "GET / HTTP/1.1\r\n" + h + "Content-Length: -1\r\n\r\n" + next, 400},
      {"a length that is no number", "GET / HTTP/1.1\r\n" + h + "Content-Length: 12abc\r\n\r\n" + next, 400},
      {"a list of lengths", "GET / HTTP/1.1\r\n" + h + "Content-Length: 0, 5\r\n\r\n" + next, 400},
      {"a huge length", "GET / HTTP/1.1\r\n" + h + "Content-Length: 99999999999999999999999\r\n\r\n" + next, 413},
      {"another version", "GET / HTTP/2.0\r\n" + h + "\r\n" + next, 505},
  };
  for (const Case& c : cases) {
    const Got g = exchange(port_, c.request);
    EXPECT_EQ(peer::status_of(g.text), c.status) << c.what;
    // Searched for in the whole text rather than in answers split by their lengths, since a status
    // line and headers sent twice would mislead such a split.
    EXPECT_EQ(g.text.find("404"), std::string::npos) << c.what << ": the request behind it was answered";
    EXPECT_TRUE(g.closed) << c.what;
  }
}

TEST_F(Shares, HeadNotWholeInItsTimeIsAnswered408) {
  pc::serve::Limits limits;
  limits.head_time = 500ms;
  start(limits);
  Raw conn(port_);
  conn.send_all("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  const auto began = Clock::now();
  const std::string got = conn.read_to_close(3000ms);
  const long long took = ms_since(began);
  // The limit of 500 ms is told in whole seconds, as 1 s.
  const std::string body = "the request did not arrive within 1 s\n";
  // This answer carries no Date header, unlike the refusals above, so it is compared as it came.
  EXPECT_EQ(got, "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Type: text/plain\r\n"
                 "Cache-Control: no-store\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  // The clock here starts after the connection was made and the head sent, when the server's time
  // may already be running, so the lower bound is under 500 ms.
  EXPECT_GE(took, 400);
  EXPECT_LT(took, 2000);
  // A keep-alive connection's next head has its own time, from the answer
  // before it: three requests 300 ms apart are all answered.
  Raw again(port_);
  // The third request goes out at least 600 ms after the first, past the 500 ms limit. One clock
  // for the whole connection would have cut it off.
  for (size_t n = 1; n <= 3; ++n) {
    if (n > 1) std::this_thread::sleep_for(300ms);
    again.send_all("GET /screen.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const auto answered = [&](const std::string& t) {
      const auto a = peer::answers_in(t);
      // answers_in lists an answer once its head is whole, however little of the body has come.
      // Asking for more than 100 bytes waits for the snapshot's body and rules out a short
      // refusal.
      return a.size() == n && a.back().body.size() > 100;
    };
    EXPECT_TRUE(answered(again.read_until(answered, 2000ms))) << "request " << n;
  }
}

TEST(ServeAddressKey, OneMachineIsOneKey) {
  auto v4 = [](const char* text) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, text, &a.sin_addr);
    return pc::serve::address_key(reinterpret_cast<sockaddr*>(&a));
  };
  auto v6 = [](const char* text) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    inet_pton(AF_INET6, text, &a.sin6_addr);
    return pc::serve::address_key(reinterpret_cast<sockaddr*>(&a));
  };
  // An IPv4 peer that reaches an IPv6 socket appears as a mapped address. Both forms must give one
  // key, or a machine could hold two shares.
  EXPECT_EQ(v4("192.168.1.20"), v6("::ffff:192.168.1.20"));
  EXPECT_NE(v4("192.168.1.20"), v4("192.168.1.21"));
  // Two spellings of the same 16 bytes, so the key follows the address and not how it was written.
  EXPECT_EQ(v6("2001:db8:1:2::1"), v6("2001:db8:1:2:0::1"));
  // Tablets on one network share its /64: each is a peer of its own.
  EXPECT_NE(v6("2001:db8:1:2::1"), v6("2001:db8:1:2::2"));
  EXPECT_EQ(pc::serve::address_key(nullptr), "");
}

TEST(ServeAdmission, AddressesHoldTheirShareAndTheReserveIsForNewcomers) {
  pc::serve::Limits limits;
  limits.connections = 10;
  limits.connections_per_address = 4;
  limits.reserve = 3;
  pc::serve::Connections table(limits);
  int id = 0;
  // Tries n times and returns how many got in. admit only decides; opened records the connection,
  // and later decisions count on that record.
  auto fill = [&](const std::string& address, int n) {
    int taken = 0;
    for (int i = 0; i < n; ++i)
      if (table.admit(address)) {
        // The running number serves as a distinct key for each connection across all the calls, so
        // key 1 is the first one of "a".
        table.opened(reinterpret_cast<const void*>(static_cast<intptr_t>(++id)), address, -1);
        ++taken;
      }
    return taken;
  };
  EXPECT_EQ(fill("a", 9), 4);  // its share
  EXPECT_EQ(fill("b", 9), 3);  // up to the reserve: 7 of 10 held
  EXPECT_EQ(fill("c", 9), 1);  // within the reserve, one each for an address that holds none
  EXPECT_EQ(fill("d", 9), 1);
  EXPECT_EQ(fill("e", 9), 1);
  EXPECT_EQ(fill("f", 9), 0);  // full
  EXPECT_EQ(table.held(), 10u);
  table.closed(reinterpret_cast<const void*>(static_cast<intptr_t>(1)));  // one of a's
  // Nine of ten are held, above the 7 open to all, so the last place is for an address holding
  // none. "a" still holds three and is refused; "f" holds none and takes it.
  EXPECT_EQ(fill("a", 1), 0);  // a holds some, and only the reserve is left
  EXPECT_EQ(fill("f", 1), 1);
}

TEST(ServeOpenFiles, TheConnectionsTakeWhatTheProgramDoesNotNeed) {
  using pc::serve::fit_open_files;
  const pc::serve::Limits wanted;
  struct Case {
    long limit;
    int open;
    unsigned connections, per_address, reserve;
    int viewers, viewers_per_address;
  };
  // In these rows 19 descriptors stay free beyond those already open: 64 - 14 - 19 = 31, and 167 -
  // 20 - 19 = 128, the full number. The other limits shrink in proportion, rounded down but not
  // below 1: with 31 connections the share is 40 * 31 / 128 = 9, and with 8 the viewers per
  // address come to a half and stay at 1. At 45 with 19 open only 7 would be left, which is given
  // as 0.
  const Case cases[] = {
      {-1, 20, 128, 40, 16, 32, 8},    // no limit
      {1024, 20, 128, 40, 16, 32, 8},  // plenty
      {167, 20, 128, 40, 16, 32, 8},   // just enough
      {64, 14, 31, 9, 3, 7, 1},
      {128, 14, 95, 29, 11, 23, 5},
      {46, 19, 8, 2, 1, 2, 1},         // the fewest that serve
      {45, 19, 0, 40, 16, 32, 8},      // too few: nothing else matters
  };
  for (const Case& c : cases) {
    const pc::serve::Limits got = fit_open_files(wanted, c.limit, c.open);
    EXPECT_EQ(got.connections, c.connections) << c.limit << " " << c.open;
    if (got.connections == 0) continue;
    EXPECT_EQ(got.connections_per_address, c.per_address) << c.limit;
    EXPECT_EQ(got.reserve, c.reserve) << c.limit;
    EXPECT_EQ(got.max_viewers, c.viewers) << c.limit;
    EXPECT_EQ(got.max_viewers_per_address, c.viewers_per_address) << c.limit;
  }
}

// serve_start in a child under an open-file limit: its answer, its error
// or notice, and how many descriptors it held with 100 peers connected.
std::string start_under_limit(long limit) {
  int out[2];
  if (pipe(out) != 0) return "?";
  // The limit belongs to a process, so it is lowered in a child and the test program keeps its
  // own.
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    rlimit r{};
    getrlimit(RLIMIT_NOFILE, &r);
    // Only the soft limit is set. Asking for more than the hard limit allows fails, and the child
    // then leaves with 3.
    r.rlim_cur = static_cast<rlim_t>(limit);
    if (setrlimit(RLIMIT_NOFILE, &r) != 0) _exit(3);
    std::string error;
    // The first letter carries the result, y or n, and the notice or the error follows it
    // directly. That is why the refusal expected below begins with "ntoo few".
    std::string text = pc::serve_start({"127.0.0.1", 0}, error) ? "y" + pc::serve_notice() : "n" + error;
    if (write(out[1], text.data(), text.size()) < 0) _exit(4);
    // Leaves without the exit handlers and buffered output inherited from the test program, which
    // would otherwise run or be printed a second time.
    _exit(0);
  }
  // The parent's copy of the write end must go first, or the read loop would never see the end of
  // the pipe.
  close(out[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  // Waited for only after the pipe is read to its end, so a child with much to write cannot block
  // on a full pipe while the parent waits for it.
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "!";
}

TEST(ServeOpenFiles, ALowLimitIsToldAtStartAndTooLowRefuses) {
  const std::string low = start_under_limit(64);
  ASSERT_EQ(low.substr(0, 1), "y") << low;
  EXPECT_NE(low.find("vantor: live view: at most "), std::string::npos) << low;
  EXPECT_NE(low.find(" connections at once, as open files are limited to 64 (ulimit -n)\n"), std::string::npos) << low;
  // 24 less the 19 kept free leaves 5, under the 8 connections needed at least, even before the
  // descriptors already open are counted.
  const std::string none = start_under_limit(24);
  EXPECT_EQ(none, "ntoo few descriptors to spare (open files are limited to 24: ulimit -n)");
  const std::string plenty = start_under_limit(4096);
  EXPECT_EQ(plenty.find("at most"), std::string::npos) << plenty;
}

}  // namespace
