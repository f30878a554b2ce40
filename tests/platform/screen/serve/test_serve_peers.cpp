// The live view's server against hostile and careless peers on the loopback
// address, each bounded in what it sends and how long it waits: a head that
// never ends, slow heads holding connections, pipelined requests, malformed
// and oversized requests, foreign Host names, a port taken or privileged.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/screen/serve/http_peer.h"
#include "platform/screen/screen.h"
#include "platform/screen/serve/network.h"
#include "platform/screen/serve/serve.h"

namespace {

using namespace std::chrono_literals;
using peer::Raw;

// Resident memory of this process in kB, found by reading the file word by word. The server runs
// in the same process, so its memory is included. Without the entry the result is 0.
long rss_kb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key)
    if (key == "VmRSS:" && status >> value) return value;
  return 0;
}

// Each test gets a server of its own with the default limits, on a port the system chooses. If the
// start fails, the assertion in SetUp keeps the test body from running.
class Peers : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::screen_reset();
    std::string error;
    ASSERT_TRUE(pc::serve_start({"127.0.0.1", 0}, error)) << error;
    port_ = pc::serve_port();
  }
  void TearDown() override {
    pc::serve_stop();
    pc::screen_reset();
  }
  int port_ = 0;
};

TEST_F(Peers, HeadThatNeverEndsIsCutOffWithinTheConnectionsMemory) {
  const long before = rss_kb();
  Raw flood(port_);
  ASSERT_TRUE(flood.send_all("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  // 8 + 100 + 2 = 110 bytes, so the block of a hundred lines is 11000 bytes. The blank line that
  // would end the head is never sent.
  const std::string line = "X-More: " + std::string(100, 'm') + "\r\n";
  std::string block;
  for (int i = 0; i < 100; ++i) block += line;
  // At most 100 MB: far past any sane head, and the server must have
  // stopped taking it long before.
  size_t sent = 0;
  while (sent < 100u * 1024 * 1024 && flood.send_all(block)) sent += block.size();
  const std::string answer = flood.read_head();
  // An empty answer is accepted because closing a socket with unread input resets the connection,
  // and the reset can discard the 431 on its way.
  EXPECT_TRUE(peer::status_of(answer) == 431 || answer.empty()) << answer.substr(0, 80);
  // sent also counts what the socket buffers of both sides took in, so the bound lies well above
  // what the server itself has read.
  EXPECT_LT(sent, 10u * 1024 * 1024) << "the server went on reading";
  // A server that kept the flood in memory would show it here.
  EXPECT_LT(rss_kb() - before, 8 * 1024) << "kB grown";
  EXPECT_EQ(peer::get(port_, "/screen.json").status, 200);
}

TEST_F(Peers, SlowHeadsFromOneAddressHoldNeitherOthersNorMoreThanTheirShare) {
  // A hundred connections from "another machine", each a head begun and
  // never finished.
  std::vector<std::unique_ptr<Raw>> slow;
  for (int i = 0; i < 100; ++i) {
    slow.push_back(std::make_unique<Raw>(port_, "127.0.0.2"));
    slow.back()->send_all("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
  }
  const auto asked = peer::Clock::now();
  const peer::Answer a = peer::get(port_, "/screen.json");
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(peer::Clock::now() - asked);
  EXPECT_EQ(a.status, 200);
  // The time is only printed; the test itself requires no more than the 200.
  std::printf("snapshot answered in %lld ms beside 100 slow heads\n", static_cast<long long>(waited.count()));
  // One address has no more than its share: the server closes those
  // beyond it at once, long before any would time out.
  int closed = 0;
  for (auto end = peer::Clock::now() + 5s; closed < 60 && peer::Clock::now() < end;) {
    // Counted anew in each pass: a closed connection stays closed, so adding to the old count
    // would take it twice.
    closed = 0;
    for (auto& s : slow) closed += s->closed_by_server();
    std::this_thread::sleep_for(10ms);
  }
  // 60 closed out of 100 means that one address keeps 40 at most.
  EXPECT_GE(closed, 60);
}

TEST_F(Peers, PipelinedRequestsAreAnsweredInOrder) {
  Raw conn(port_);
  // All three go out in one send, before any answer is read. The last one asks for the close that
  // ends read_to_close() ahead of its time limit, and the 404 in the middle must not end the
  // connection.
  conn.send_all(
      "GET /screen.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
      "GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  // The answers are split by their Content-Length, so a wrong length in one would spoil those
  // after it.
  const std::vector<peer::Answer> got = peer::answers_in(conn.read_to_close());
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].status, 200);
  EXPECT_EQ(got[0].body.substr(0, 9), "{\"mode\":\"");
  EXPECT_EQ(got[1].status, 404);
  EXPECT_EQ(got[2].status, 200);
  EXPECT_NE(got[2].body.find("<!DOCTYPE html>"), std::string::npos);
}

TEST_F(Peers, MalformedAndOversizedRequestsGetTheirStatusAndTheServerCarriesOn) {
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  // A line that cannot be parsed gives 400, a target that is too long 414, and headers too large
  // or too many 431.
  const Case cases[] = {
      {"garbage", "\x01\x02\xff garbage\r\n\r\n", 400},
      {"no version", "GET /\r\n\r\n", 400},
      {"a header without a colon", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nNoColon\r\n\r\n", 400},
      {"HTTP/1.1 without a Host", "GET / HTTP/1.1\r\n\r\n", 400},
      {"an unknown version", "GET / HTTP/7.0\r\nHost: 127.0.0.1\r\n\r\n", 505},
      {"a huge target", "GET /" + std::string(100000, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 414},
      {"a huge header", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + std::string(100000, 'b') + "\r\n\r\n", 431},
      {"many header lines", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + [] {
         std::string s;
         // 5000 lines of 8 bytes, 40000 in all: no single line is long, only their sum and number.
         for (int i = 0; i < 5000; ++i) s += "X-A: b\r\n";
         return s;
       }() + "\r\n", 431},
      // Within the limits, and not an error: 2000 ranges of the page are
      // answered with the page.
      {"an 8 KB header line", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + std::string(8000, 'b') + "\r\nConnection: close\r\n\r\n", 200},
      {"2000 ranges", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=" + [] {
         std::string s = "0-0";
         // Builds "0-0,1-1" and so on to "1999-1999". The expected status is 200 and not 206, so
         // the ranges are not acted on.
         for (int i = 1; i < 2000; ++i) s += "," + std::to_string(i) + "-" + std::to_string(i);
         return s;
       }() + "\r\nConnection: close\r\n\r\n", 200},
  };
  for (const Case& c : cases) {
    // A new connection for each case, since the server may close one it has refused.
    Raw conn(port_);
    conn.send_all(c.request);
    EXPECT_EQ(peer::status_of(conn.read_head()), c.status) << c.what;
    EXPECT_EQ(peer::get(port_, "/screen.json").status, 200) << "after " << c.what;
  }
}

TEST(ServeHost, OnlyIpLiteralsLocalhostAndTheMachinesNameAreTaken) {
  struct Case {
    const char* host;
    bool taken;
  };
  // With "shopfloor" as the machine's name, a name must match whole: letter case, one final dot
  // and a numeric port make no difference, but a further label does. Any IP literal passes, even
  // one of another machine, while IPv6 needs its brackets and brackets take nothing else. A
  // foreign name pointed at this machine is still refused, because the browser sends that name as
  // Host.
  const Case cases[] = {
      {"127.0.0.1", true},        {"127.0.0.1:8080", true},   {"192.168.1.20:80", true},
      {"[::1]:8080", true},       {"[fe80::1]", true},        {"localhost", true},
      {"LOCALHOST:8080", true},   {"localhost.", true},       {"shopfloor", true},
      {"ShopFloor:8080", true},   {"evil.example", false},    {"localhost.evil.example", false},
      {"shopfloor.evil", false},  {"127.0.0.1.evil", false},  {"", false},
      {"[::1", false},            {"[::1]x", false},          {"localhost:80x", false},
      {"[localhost]", false},     {"127.0.0.1:8080:1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(pc::serve::host_allowed(c.host, "shopfloor"), c.taken) << c.host;
}

TEST_F(Peers, ForeignHostIsAnswered421AndKeysAre403) {
  EXPECT_EQ(peer::get(port_, "/", "rebound.example.com").status, 421);
  // The port is right here, so only the name can be the reason for the 421.
  EXPECT_EQ(peer::get(port_, "/screen.json", "rebound.example.com:" + std::to_string(port_)).status, 421);
  EXPECT_EQ(peer::get(port_, "/screen.json", "localhost:" + std::to_string(port_)).status, 200);
  // The Host is an accepted one, so the 403 comes from the request for keys itself.
  EXPECT_EQ(peer::ask(port_, "POST /keys?key=f1 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n").status, 403);
}

TEST_F(Peers, PortInUseIsRefusedAlsoToAListenerThatSharesPorts) {
  std::string error;
  // The fixture's own server still holds the port.
  EXPECT_EQ(pc::serve::listen_socket("127.0.0.1", port_, error), -1);
  EXPECT_EQ(error, "port " + std::to_string(port_) + " is in use");
  pc::serve_stop();
  // Another program listening with SO_REUSEPORT, as some servers do.
  const int other = socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Linux lets sockets share a port when all of them set this option. A server that set it too
  // would start beside this one and get only part of the connections, so the start has to fail
  // instead.
  setsockopt(other, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
  // The port stays 0, so the system picks one, and bound_port() reads it back.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(other, 4), 0);
  const int taken = pc::serve::bound_port(other);
  EXPECT_FALSE(pc::serve_start({"127.0.0.1", taken}, error));
  EXPECT_EQ(error, "port " + std::to_string(taken) + " is in use");
  close(other);
}

// What a child process got from serve_start: 'y' started, 'n' refused with
// a reason; a child that ends any other way (an abort) fails the test.
char in_child(void (*prepare)(), const pc::ServeAddress& address, std::string& error) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return '?';
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    // Runs in the child alone, so privileges given up here are not lost to the test process.
    prepare();
    std::string why;
    const bool ok = pc::serve_start(address, why);
    // The first byte is the verdict and the rest the reason, as in "nport 80 needs privilege".
    const std::string out = (ok ? "y" : "n") + why;
    if (write(pipe_fds[1], out.data(), out.size()) < 0) _exit(3);
    // _exit leaves out the exit handlers and the flushing of buffers copied from the parent, which
    // would otherwise run or print a second time.
    _exit(0);
  }
  // The parent must close its copy of the writing end, or the read below would never see the end
  // of the data.
  close(pipe_fds[1]);
  std::string out;
  char buf[256];
  // Read to the end before waiting, so that the child cannot block on a full pipe while the parent
  // waits for it.
  for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Killed by a signal, a non-zero exit or no output all give '!'.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || out.empty()) return '!';
  error = out.substr(1);
  return out[0];
}

int unprivileged_port_start() {
  std::ifstream f("/proc/sys/net/ipv4/ip_unprivileged_port_start");
  // The usual limit, kept when the file cannot be opened.
  int n = 1024;
  f >> n;
  return n;
}

TEST(ServeStart, PrivilegedPortSaysItNeedsPrivilege) {
  if (unprivileged_port_start() <= 80) GTEST_SKIP() << "every port is open to every user here";
  // Stopped before the fork, since a child gets only the thread that forked and would find a
  // running server without its own.
  pc::serve_stop();
  std::string error;
  const char got = in_child([] {
    // Root could take the port, so the child first changes its real, effective and saved user ids,
    // which leaves no way back. If that fails, the exit code turns the result into '!'.
    if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) _exit(4);
  }, {"127.0.0.1", 80}, error);
  EXPECT_EQ(got, 'n');
  EXPECT_EQ(error, "port 80 needs privilege (ports below 1024 are for root), take one above 1023");
}

TEST(ServeStart, EveryInterfaceListsTheMachinesAddresses) {
  std::string error;
  ASSERT_TRUE(pc::serve_start({"0.0.0.0", 0}, error)) << error;
  const std::vector<std::string> addresses = pc::serve::machine_addresses(false);
  const std::vector<std::string> urls = pc::serve_urls();
  // Stopped before the assertions: there is no fixture here to do it if one of them ends the test.
  pc::serve_stop();
  ASSERT_FALSE(urls.empty());
  for (const std::string& url : urls) {
    EXPECT_EQ(url.find("0.0.0.0"), std::string::npos) << url;
    const std::string host = url.substr(7, url.rfind(':') - 7);
    const bool listed = std::find(addresses.begin(), addresses.end(), host) != addresses.end();
    // On a machine with no addresses to list, the loopback address is expected in their place.
    EXPECT_TRUE(listed || (addresses.empty() && host == "127.0.0.1")) << url;
  }
}

}  // namespace
