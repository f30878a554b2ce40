// encsim end to end: the tool's entry point against a listener for an
// in-process simulated port, in a private runtime directory.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/lpt/encsim_listener.h"
#include "platform/lpt/encsim_protocol.h"
#include "platform/lpt/ports.h"
#include "platform/lpt/sim.h"
#include "platform/pc/cpu.h"
#include "platform/pc/health.h"
#include "platform/pc/io.h"
#include "platform/pc/lpt.h"
#include "platform/pc/pic.h"
#include "tools/encsim/client.h"
#include "tools/encsim/command_line.h"

namespace {

constexpr uint16_t kBase = 0x2BC;  // an address no other test uses

struct Result {
  int code;
  std::string out;
  std::string err;
};

// Runs the tool's entry point in this process and answers its exit code with what it printed. The
// arguments are copied so that argv can point at writable strings; the closing null pointer is not
// counted in argc. googletest holds one capture of each stream at a time, so two threads must not
// be in here together; a test that needs that calls encsim_main itself in one of them.
Result encsim(std::vector<std::string> args) {
  std::vector<char*> argv;
  std::string name = "encsim";
  argv.push_back(name.data());
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int code = encsim_main(int(argv.size() - 1), argv.data());
  Result r{code, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
  return r;
}

Result at_port(std::vector<std::string> args) {
  args.insert(args.begin(), {"--port", "2bc"});
  return encsim(std::move(args));
}

int lines_in(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

// Gives each test its own runtime directory, apart from the sockets of programs running on the
// machine. start() builds the chain from the tool to the port: encsim connects to listener_, which
// acts on device_, whose backend is the simulated port. sim_ is a plain pointer into device_ and
// stays null in tests that do not call start().
class Encsim : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the template is a writable array and then holds the
    // real name.
    char tmpl[] = "/tmp/encsim-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    runtime_ = tmpl;
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    had_runtime_ = old != nullptr;
    if (old) old_runtime_ = old;
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  void TearDown() override {
    // The order matters: the listener was made on *device_ and goes first, and sim_ is shut down
    // while device_ still owns the object it points to.
    listener_.reset();
    if (sim_) sim_->shutdown();
    device_.reset();
    if (had_runtime_) setenv("XDG_RUNTIME_DIR", old_runtime_.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
    std::string cmd = "rm -rf '" + runtime_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  void start() {
    auto backend = std::make_unique<pc::SimBackend>();
    // Taken before the move, as the unique_ptr is empty afterwards.
    sim_ = backend.get();
    device_ = std::make_unique<pc::LptDevice>(kBase, 7, std::move(backend));
    std::string why;
    listener_ = pc::encsim::listen(*device_, why);
    ASSERT_NE(listener_, nullptr) << why;
  }
  std::string dir() const { return runtime_ + "/vantor"; }
  std::string socket() const { return dir() + "/lpt-2bc.sock"; }

  std::string runtime_, old_runtime_;
  bool had_runtime_ = false;
  pc::SimBackend* sim_ = nullptr;
  std::unique_ptr<pc::LptDevice> device_;
  std::unique_ptr<pc::encsim::Listener> listener_;
};

TEST_F(Encsim, StatusListsPortAndBackend) {
  start();
  EXPECT_EQ(listener_->path(), socket());
  Result r = at_port({"status"});
  EXPECT_EQ(r.code, 0) << r.err;
  // rfind with position 0 finds the text only at the very start, so the first three lines are
  // checked for order too. The others are looked for with a newline on both sides, so that x=0 is
  // not found inside gaps_flagged_x=0.
  EXPECT_EQ(r.out.rfind("port=2bc\nbackend=sim\nlines=0x00\n", 0), 0u) << r.out;
  for (const char* line : {"\nx=0\n", "\ny=0\n", "\nz=0\n", "\nmoving=none\n", "\nack=lines\n",
                           "\nirq=7\n", "\ninterrupts=0\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out;
  EXPECT_EQ(r.err, "");
}

// Every answer that prints anything ends with a line end, so that the
// shell's prompt starts on a line of its own.
TEST_F(Encsim, EveryAnswerEndsItsLastLine) {
  start();
  const std::vector<std::vector<std::string>> verbs = {
      {"status"}, {"health"}, {"health", "reset"}, {"byte", "3"}, {"ack", "off"}, {"ack", "lines"},
      {"irq", "5"}, {"glitch", "x"}, {"move", "x", "2", "4000"}, {"status"}};
  for (const auto& v : verbs) {
    const Result r = at_port(v);
    EXPECT_EQ(r.code, 0) << v[0] << ": " << r.err;
    EXPECT_TRUE(r.out.empty() || r.out.back() == '\n') << v[0] << ": " << r.out;
    EXPECT_TRUE(r.err.empty() || r.err.back() == '\n') << v[0] << ": " << r.err;
  }
  EXPECT_FALSE(at_port({"status"}).out.empty());
}

// The figures the samplers publish, as health and status show them, and a
// reset that starts them again.
TEST_F(Encsim, HealthReportsAndResets) {
  start();
  pc::SamplingHealth& h = pc::sampling_health;
  // The figures are one global set for the process, and earlier tests may have raised them.
  ASSERT_EQ(at_port({"health", "reset"}).code, 0);
  pc::health_add(h.samples, 5000);
  // Kept in nanoseconds and shown in microseconds with one decimal: 2500 ns reads 2.5. The totals
  // and the figures of axis 1, shown as y, are set separately here.
  pc::health_raise(h.longest_gap_ns, 2500);
  pc::health_add(h.gaps_flagged, 3);
  pc::health_add(h.axis[1].gaps_flagged, 3);
  pc::health_raise(h.axis[1].longest_gap_ns, 1500);
  Result r = at_port({"health"});
  EXPECT_EQ(r.code, 0) << r.err;
  for (const char* line : {"\nsamples=5000\n", "\nlongest_gap_us=2.5\n", "\ngaps_flagged=3\n",
                           "\nedges_merged=0\n", "\nsamples_per_second="})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out;
  Result status = at_port({"status"});
  for (const char* line : {"\ngaps_flagged_x=0\n", "\ngaps_flagged_y=3\n", "\nlongest_gap_us_y=1.5\n"})
    EXPECT_NE(status.out.find(line), std::string::npos) << line << " in\n" << status.out;

  // An interrupt served 2 ms after its edge; only IRQ 7 unmasked, so that
  // the timer's IRQ 0, due every 55 ms, is not served with it.
  pc::set_delivery(pc::Delivery::step);
  pc::pic_reset();
  pc::out_byte(pc::kPicData, uint8_t(0xFF & ~0x80));
  pc::enable();
  pc::pic_raise(7);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // In step delivery the interrupt waits for this call, so the sleep counts in full as latency: at
  // least 2000 us.
  EXPECT_EQ(pc::deliver_pending(), 1);
  pc::pic_reset();
  r = at_port({"health"});
  // Answers the number after "key=" at the start of a line, skipping the newline and the equals
  // sign; a missing key gives -1, which fails the lower bounds below.
  auto figure = [&](const char* key) {
    const size_t at = r.out.find(std::string("\n") + key + "=");
    return at == std::string::npos ? -1.0 : std::atof(r.out.c_str() + at + std::strlen(key) + 2);
  };
  EXPECT_GE(figure("latency_max_us"), 2000.0) << r.out;
  // The median is that of a single sample. 2000 us less an eighth is 1750, which leaves a little
  // room above the 1700 asked for.
  EXPECT_GE(figure("latency_median_us"), 1700.0) << r.out;  // one bucket: within 1/8

  ASSERT_EQ(at_port({"health", "reset"}).code, 0);
  r = at_port({"health"});
  for (const char* line : {"\nsamples=0\n", "\nlongest_gap_us=0.0\n", "\ngaps_flagged=0\n",
                           "\nlatency_median_us=0.0\n", "\nlatency_max_us=0.0\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out;
  EXPECT_NE(at_port({"status"}).out.find("\ngaps_flagged_y=0\nlongest_gap_us_y=0.0\n"),
            std::string::npos);
}

TEST_F(Encsim, CommandsReachThePort) {
  start();
  EXPECT_EQ(at_port({"byte", "0x3C"}).code, 0);
  EXPECT_EQ(sim_->read_data_lines(), 0x3C);
  EXPECT_EQ(at_port({"byte", "255"}).code, 0);
  EXPECT_EQ(sim_->read_data_lines(), 0xFF);
  EXPECT_EQ(at_port({"byte", "0"}).code, 0);

  // A move returns when it is done.
  Result r = at_port({"move", "x", "20", "20000"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(sim_->position(0), 20);
  EXPECT_FALSE(sim_->moving());
  EXPECT_EQ(at_port({"move", "Y", "-8"}).code, 0);  // 1000 steps/s
  EXPECT_EQ(sim_->position(1), -8);

  // nAck pulsed by every change: three bytes, 28 steps, then a glitch's
  // two edges.
  auto edges_reach = [&](uint64_t n) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (sim_->ack_edges() < n && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return sim_->ack_edges();
  };
  EXPECT_EQ(edges_reach(31), 31u);
  EXPECT_EQ(at_port({"glitch", "z"}).code, 0);
  EXPECT_EQ(edges_reach(33), 33u);
  EXPECT_EQ(sim_->position(2), 0);

  EXPECT_EQ(at_port({"ack", "500"}).code, 0);
  EXPECT_NE(at_port({"status"}).out.find("\nack=clock\nack_hz=500\n"), std::string::npos);
  EXPECT_EQ(at_port({"ack", "off"}).code, 0);
  EXPECT_NE(at_port({"status"}).out.find("\nack=off\n"), std::string::npos);
  EXPECT_EQ(at_port({"ack", "lines"}).code, 0);

  // Reference marks and a probe, on their default lines and on others.
  EXPECT_EQ(at_port({"ref", "x", "2000", "4"}).code, 0);
  EXPECT_EQ(at_port({"ref", "z", "500", "-4", "nerror"}).code, 0);
  EXPECT_EQ(at_port({"probe", "y", "100"}).code, 0);
  EXPECT_EQ(at_port({"probe", "y", "100", "Busy"}).code, 0);
  EXPECT_EQ(at_port({"ref", "x", "off"}).code, 0);
  EXPECT_EQ(at_port({"probe", "y", "off"}).code, 0);
  EXPECT_EQ(at_port({"ref", "x", "3"}).code, 1) << "a mark every 3 counts is no mark";
  EXPECT_EQ(at_port({"ref", "x", "100", "0", "D2"}).code, 1) << "an encoder line";
  EXPECT_EQ(at_port({"probe", "x"}).code, 2);

  EXPECT_EQ(at_port({"irq", "5"}).code, 0);
  EXPECT_EQ(device_->irq(), 5);
  EXPECT_NE(at_port({"status"}).out.find("\nirq=5\n"), std::string::npos);
}

TEST_F(Encsim, MovesFromSeparateCommandsRunTogether) {
  start();
  // 300 steps at 1000 a second take about 0.3 s, against about 1 ms for y's 10 steps at 10000; the
  // check on x below relies on that margin.
  std::thread slow([] { EXPECT_EQ(at_port({"move", "x", "300", "1000"}).code, 0); });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!sim_->moving() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  // The thread is joined before FAIL returns, because destroying a std::thread that is still
  // joinable ends the process.
  if (!sim_->moving()) {
    slow.join();
    FAIL() << "the first move did not start";
  }
  // Y finishes while X is still on its way (output not captured: the
  // other thread holds the capture).
  std::vector<std::string> args = {"--port", "2bc", "move", "y", "10", "10000"};
  std::vector<char*> argv = {const_cast<char*>("encsim")};
  for (std::string& a : args) argv.push_back(a.data());
  EXPECT_EQ(encsim_main(int(argv.size()), argv.data()), 0);
  EXPECT_EQ(sim_->position(1), 10);
  EXPECT_LT(sim_->position(0), 300);
  slow.join();
  EXPECT_EQ(sim_->position(0), 300);
}

// Waits (up to 5 s) until the simulated port is moving.
bool starts_moving(const pc::SimBackend& sim) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!sim.moving() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return sim.moving();
}

// A stop ends the moves where they stand, and the commands that wait for
// them say so; without an axis it stops every axis.
// Pulses take their time: glitch with a width answers once they are over.
TEST_F(Encsim, GlitchPulsesReturnWhenDone) {
  start();
  Result r = at_port({"glitch", "y", "200", "5", "1000"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(sim_->moving());
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (sim_->ack_edges() < 10 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(sim_->ack_edges(), 10u);
  EXPECT_EQ(sim_->position(1), 0);
}

// A capture played into the port: the lines end as it left them, into the
// mode it was recorded in only, and a file that is no capture is named.
TEST_F(Encsim, ReplayPlaysACaptureIntoThePort) {
  start();
  const std::string file = runtime_ + "/run.vcd";
  auto write = [&](const std::string& mode) {
    std::ofstream(file) << "$comment mode " << mode << " $end\n$timescale 1 ns $end\n"
                        << "$var wire 1 ! X_A $end\n$var wire 1 \" X_B $end\n$var wire 1 ( D7 $end\n"
                        << "$enddefinitions $end\n#0\n$dumpvars\n0!\n0\"\n0(\n$end\n"
                        << "#1000000\n1\"\n#2000000\n1!\n$comment gap 3000 us $end\n#5000000\n1(\n#6000000\n";
  };
  write("polling");
  const auto t0 = std::chrono::steady_clock::now();
  Result r = at_port({"replay", file});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(6));
  EXPECT_EQ(sim_->read_data_lines(), 0x83);
  EXPECT_FALSE(sim_->replaying());
  r = at_port({"replay", file, "100"});  // a hundred times faster
  EXPECT_EQ(r.code, 0) << r.err;

  write("interrupt");
  r = at_port({"replay", file});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("the capture was made in interrupt mode, and the program samples port"), std::string::npos)
      << r.err;
  std::ofstream(file) << "not a dump\n";
  r = at_port({"replay", file});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("run.vcd: line 1:"), std::string::npos) << r.err;
}

// A stop ends the moves where they stand, and the commands that wait for
// them say so; without an axis it stops every axis.
TEST_F(Encsim, StopEndsMovesWhereTheyStand) {
  start();
  Result moved;
  // This move would last 100 s, so a join that returns soon shows that the stop took effect. It
  // calls encsim_main directly because the main thread captures the output meanwhile.
  std::thread mover([&] {
    std::vector<std::string> args = {"--port", "2bc", "move", "x", "100000", "1000"};
    std::vector<char*> argv = {const_cast<char*>("encsim")};
    for (std::string& a : args) argv.push_back(a.data());
    moved.code = encsim_main(int(argv.size()), argv.data());
  });
  ASSERT_TRUE(starts_moving(*sim_));
  // Lets x get at least 3 steps on, so that the position kept after the stop can be told from the
  // start.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (sim_->position(0) < 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(encsim({"--port", "2bc", "stop", "x"}).code, 0);
  mover.join();
  // The waiting command fails when its move is cut short; moved is read only after the join, which
  // orders it after the thread's write.
  EXPECT_EQ(moved.code, 1);
  EXPECT_FALSE(sim_->moving());
  const int64_t at = sim_->position(0);
  EXPECT_GE(at, 3);
  EXPECT_LT(at, 100000);
  // It stays there, and a later move goes on from there.
  EXPECT_EQ(at_port({"move", "x", "5", "100000"}).code, 0);
  EXPECT_EQ(sim_->position(0), at + 5);

  sim_->move(1, 100000, 1000);
  sim_->move(2, -100000, 1000);
  sim_->move(2, 7, 1000);  // waiting behind the first: dropped too
  Result all = at_port({"stop"});
  EXPECT_EQ(all.code, 0) << all.err;
  EXPECT_FALSE(sim_->moving());
  EXPECT_NE(at_port({"status"}).out.find("\nmoving=none\n"), std::string::npos);
  EXPECT_EQ(at_port({"stop", "w"}).code, 1);  // a bad axis
  // Too many words is a mistake of usage and gives 2, where a wrong value gives 1.
  EXPECT_EQ(at_port({"stop", "x", "y"}).code, 2);
}

// Interrupted, the encsim binary stops its own move before it ends by the
// signal.
TEST_F(Encsim, AnInterruptedMoveIsStopped) {
  start();
  char self[4096];
  // readlink adds no terminator, so one byte is kept free for it. The path gives the directory of
  // the test program, where the tool is looked for.
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  std::string tool = std::string(self).substr(0, std::string(self).rfind('/')) + "/encsim";
  if (::access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << tool;
  int err_pipe[2];
  ASSERT_EQ(::pipe(err_pipe), 0);
  // The child becomes the real tool and finds this process's listener through the inherited
  // XDG_RUNTIME_DIR, so the move runs on sim_ here.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(err_pipe[1], 2);
    ::execl(tool.c_str(), "encsim", "--port", "2bc", "move", "z", "-100000", "1000", nullptr);
    ::_exit(127);
  }
  ::close(err_pipe[1]);
  ASSERT_TRUE(starts_moving(*sim_));
  ::kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
  EXPECT_FALSE(sim_->moving());
  std::string err;
  char buf[256];
  // Reads to the end of the pipe, which comes because the child is gone and this process closed
  // its own write end.
  for (ssize_t got; (got = ::read(err_pipe[0], buf, sizeof buf)) > 0;) err.append(buf, size_t(got));
  ::close(err_pipe[0]);
  EXPECT_NE(err.find("interrupted: the move of z stopped"), std::string::npos) << err;
}

TEST_F(Encsim, RunCarriesOutAFileUntilAFailure) {
  start();
  std::string good = runtime_ + "/good.txt";
  std::ofstream(good) << "# set up\n\nbyte 0x40\nmove x 2 4000\n  status  \n";
  Result r = at_port({"run", good});
  EXPECT_EQ(r.code, 0) << r.err;
  // byte 0x40 sets bit 6 and two steps of x set bits 0 and 1: 40h + 3 = 43h. The comment, the
  // empty line and the indented status in the file are all accepted.
  EXPECT_NE(r.out.find("\nlines=0x43\n"), std::string::npos) << r.out;

  struct Case {
    const char* text;
    int code;
    const char* where;
  };
  const Case cases[] = {
      {"byte 1\nbyte 2\nmove w 3\nbyte 9\n", 1, "bad.txt:3: bad axis"},
      {"byte 1\nbyte 2\ndance\nbyte 9\n", 2, "bad.txt:3: unknown command"},
      {"byte 1\nbyte 2\njog\nbyte 9\n", 2, "bad.txt:3: jog cannot"},
  };
  for (const Case& c : cases) {
    std::string bad = runtime_ + "/bad.txt";
    std::ofstream(bad) << c.text;
    r = at_port({"run", bad});
    EXPECT_EQ(r.code, c.code) << c.text;
    EXPECT_NE(r.err.find(c.where), std::string::npos) << r.err;
    EXPECT_EQ(lines_in(r.err), 1) << r.err;
    EXPECT_EQ(sim_->read_data_lines(), 0x02) << "stops before the failing line";
  }
  // Files that cannot be read, or a line longer than a request may be.
  std::string long_line = runtime_ + "/long.txt";
  std::ofstream(long_line) << "status\n" << std::string(5000, ' ') << "status\n";
  // A missing file, a directory, a source without newline or end, and a file whose second line has
  // 5006 characters. Each must give one line of error; /dev/zero also shows that reading stops at
  // a limit.
  for (std::string file : {runtime_ + "/missing.txt", runtime_, std::string("/dev/zero"), long_line}) {
    r = at_port({"run", file});
    EXPECT_EQ(r.code, 1) << file;
    EXPECT_EQ(lines_in(r.err), 1) << file << ": " << r.err;
  }
}

// Stands in for a program at the socket: answers one request with `reply`.
class FakeServer {
 public:
  // Binds but does not listen, since who listens decides the peer the client sees. A file already
  // at the path is removed first, as bind would refuse it; the path must fit in sun_path.
  FakeServer(const std::string& path, std::string reply) : reply_(std::move(reply)) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    ::unlink(path.c_str());
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~FakeServer() {
    ::shutdown(fd_, SHUT_RDWR);  // ends an accept still waiting
    // Joinable only after answer_here(); the shutdown above lets the join return when no client
    // came.
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  bool bound() const { return bound_; }
  // Answers in this process, as the user running the test.
  void answer_here() {
    ::listen(fd_, 4);
    thread_ = std::thread([this] { answer(); });
  }
  // Answers from a child that listens as another user (peer credentials
  // are taken when listen is called).
  pid_t answer_as(uid_t uid) {
    // The pipe tells when the child is listening, so that the caller can connect as soon as this
    // returns.
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
      // The group goes first: once the user is switched, the right to change it is gone.
      if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(1);
      ::listen(fd_, 4);
      char c = 1;
      if (::write(ready[1], &c, 1) != 1) ::_exit(1);
      answer();
      ::_exit(0);
    }
    // This process's write end is closed before the read; with it open, a child that ended without
    // writing would leave the read waiting.
    char c;
    ::close(ready[1]);
    if (::read(ready[0], &c, 1) != 1) pid = -pid;  // the child could not switch
    ::close(ready[0]);
    return pid;
  }

 private:
  void answer() {
    int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    std::string request;
    pc::encsim::read_line(c, request, 2000);
    pc::encsim::send_all(c, reply_);
    ::close(c);
  }
  int fd_ = -1;
  bool bound_ = false;
  std::string reply_;
  std::thread thread_;
};

TEST_F(Encsim, ReplyIsShownAsPlainText) {
  std::string why;
  ASSERT_TRUE(pc::encsim::prepare_socket_dir(dir(), why)) << why;
  {
    // Lines beginning with = are printed without the mark, and ok ends the reply. ESC and 9Bh can
    // both start a terminal control sequence and each becomes a question mark. The ~ line leaves
    // nothing in the output, even with the largest signed 64-bit number.
    FakeServer server(socket(), "= \x1b[2Jcleared\x9b\n~ 9223372036854775807\nok\n");
    ASSERT_TRUE(server.bound());
    server.answer_here();
    Result r = at_port({"status"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "?[2Jcleared?\n");
  }
  {
    FakeServer server(socket(), "err \x1b]0;title\x07\n");
    server.answer_here();
    Result r = at_port({"status"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "encsim: ?]0;title?\n");
  }
}

// Without XDG_RUNTIME_DIR another user can make /tmp/vantor-<uid> first:
// a directory others may enter, or a socket another user serves, is not
// trusted, and nothing of what it would answer is shown.
TEST_F(Encsim, SocketOfAnotherUserIsNotTrusted) {
  std::string why;
  ASSERT_TRUE(pc::encsim::prepare_socket_dir(dir(), why)) << why;
  const std::string impostor = "= \x1b[2Jimpostor\nok\n";
  ASSERT_EQ(::chmod(dir().c_str(), 0777), 0);
  {
    FakeServer server(socket(), impostor);
    server.answer_here();
    Result r = at_port({"status"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("has mode 777"), std::string::npos) << r.err;
  }
  // With the mode put right, only the user serving the socket is left to object to.
  ASSERT_EQ(::chmod(dir().c_str(), 0700), 0);
  if (::geteuid() != 0) GTEST_SKIP() << "serving as another user needs root";
  // Bound by root inside the 0700 directory; the child needs only the inherited descriptor, not
  // access to the path.
  FakeServer server(socket(), impostor);
  pid_t child = server.answer_as(65534);
  ASSERT_GT(child, 0);
  Result r = at_port({"status"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("served by another user"), std::string::npos) << r.err;
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

// A connection that cannot get a thread (here: a process limit reached) is
// refused with a reply, and the listener serves again once threads can be
// had. Run in a child as a user without privileges, whom the limit binds.
TEST_F(Encsim, ServingSurvivesWhenNoThreadCanStart) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become a user bound by the process limit";
  // The child makes the socket directory in here after it has switched users.
  ASSERT_EQ(::chown(runtime_.c_str(), 65534, 65534), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    // Each exit code names a step: 10 the switch, 11 the listener, 12 no busy reply under the
    // limit, 13 no normal reply afterwards. _exit keeps the child from running the rest of the
    // test program.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    pc::LptDevice device(kBase, 7, std::make_unique<pc::SimBackend>());
    std::string why, out, err;
    auto listener = pc::encsim::listen(device, why);
    if (!listener) ::_exit(11);
    rlimit saved;
    ::getrlimit(RLIMIT_NPROC, &saved);
    // Only the soft limit is lowered, so it can be raised again without privileges. The limit
    // counts all of the user's threads, and those already running reach 1, so starting another
    // fails.
    rlimit none = saved;
    none.rlim_cur = 1;
    ::setrlimit(RLIMIT_NPROC, &none);
    int result = 0;
    int code = encsim_tool::transact(kBase, "status", out, err);
    if (code != encsim_tool::kExitFailed || err.find("busy") == std::string::npos) result = 12;
    ::setrlimit(RLIMIT_NPROC, &saved);
    if (encsim_tool::transact(kBase, "status", out, err) != encsim_tool::kExitDone) result = 13;
    listener.reset();  // its threads end before the child does
    ::_exit(result);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child was killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// More connections than are served at once: the rest are refused with a
// reply, and the program goes on answering once they are gone.
TEST_F(Encsim, AFloodOfConnectionsIsRefused) {
  start();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket().c_str());
  std::vector<int> idle;
  for (size_t i = 0; i < pc::encsim::kMaxClients; ++i) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    idle.push_back(fd);  // says nothing: its worker waits for the request
  }
  // Once every worker is taken, a further one is told so.
  std::string reply;
  // Tried again because the listener may still be taking in the idle connections, and an early try
  // could find a place.
  for (int attempt = 0; attempt < 200 && reply.rfind("err busy", 0) != 0; ++attempt) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    pc::encsim::send_all(fd, "status\n");
    pc::encsim::read_line(fd, reply, 2000);
    ::close(fd);
  }
  EXPECT_EQ(reply.rfind("err busy", 0), 0u) << reply;
  Result r = at_port({"status"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("busy"), std::string::npos) << r.err;
  for (int fd : idle) ::close(fd);
  // The workers may need a moment to notice the closed connections, so status is tried for about 2
  // s (100 times 20 ms).
  for (int attempt = 0; attempt < 100 && r.code != 0; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    r = at_port({"status"});
  }
  EXPECT_EQ(r.code, 0) << r.err;
}

// The program itself refuses rates and clocks the port cannot run, whoever
// sends them: requests straight to the socket, as another client would.
TEST_F(Encsim, RatesAndClocksOutOfRangeAreRefusedAtTheSocket) {
  start();
  // The bounds from both sides: 0.001 is accepted and 0.0009 is not; for ack 1000000 is accepted
  // and 1000001 is not; 10000001 is too fast for a move. 1e-400 is too small for a double. The
  // accepted move has 0 steps, so there is nothing to wait for.
  struct Case {
    const char* request;
    bool accepted;
  } cases[] = {
      {"ack 1e-300", false}, {"ack 0.0009", false}, {"ack -0", false},     {"ack 1000001", false},
      {"ack 1e308", false},  {"ack 1e-400", false}, {"ack 0.001", true},   {"ack 1000000", true},
      {"move x 0 1e-300", false}, {"queue x 0 1e-300", false}, {"move x 0 0.0009", false},
      {"move x 0 1e300", false},  {"queue y 0 10000001", false}, {"move z 0 0.001", true},
  };
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket().c_str());
  for (const Case& c : cases) {
    // Put back before each request, so that a refused one that changed the clock all the same
    // would show as something other than ack=lines.
    sim_->set_ack(pc::AckMode::lines);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    pc::encsim::send_all(fd, std::string(c.request) + "\n");
    std::string reply;
    // Passes over other lines until the closing ok or err; a read that fails ends the loop as
    // well.
    while (pc::encsim::read_line(fd, reply, 2000) && reply != "ok" && reply.rfind("err ", 0) != 0) {
    }
    ::close(fd);
    EXPECT_EQ(reply == "ok", c.accepted) << c.request << ": " << reply;
    if (!c.accepted) {
      EXPECT_NE(sim_->status().find("\nack=lines\n"), std::string::npos) << c.request;
    }
  }
  // Set on the port directly, a clock it cannot run is off.
  sim_->set_ack(pc::AckMode::clock, 1e-300);
  EXPECT_NE(sim_->status().find("\nack=off\n"), std::string::npos);
}

TEST_F(Encsim, JogStepsFromKeys) {
  start();
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  // 3 makes a step 100 long, so x goes to +100; 1 makes it 1 and the upper-case X goes back by it:
  // 99. + brings the rate to 2000. y adds 1, z and Z cancel out, and q ends the command.
  const char typed[] = "3x1X+yzZsq";
  ASSERT_EQ(write(keys[1], typed, sizeof typed - 1), ssize_t(sizeof typed - 1));
  close(keys[1]);
  // jog reads descriptor 0, so the pipe takes its place for the call and the saved one is put back
  // before the results are checked.
  int saved = dup(0);
  dup2(keys[0], 0);
  Result r = at_port({"jog"});
  dup2(saved, 0);
  close(saved);
  close(keys[0]);
  EXPECT_EQ(r.code, 0) << r.err;
  // The command may return with steps still to run, so the positions are read once the port is
  // idle.
  sim_->wait_all_idle();
  EXPECT_EQ(sim_->position(0), 99);
  EXPECT_EQ(sim_->position(1), 1);
  EXPECT_EQ(sim_->position(2), 0);
  EXPECT_NE(r.out.find("X +100\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("rate 2000 steps/s\n"), std::string::npos) << r.out;
}

TEST_F(Encsim, NoListenerSaysSoPlainly) {
  Result r = at_port({"status"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "encsim: no program is listening on port 2BCh\n");
  EXPECT_EQ(r.out, "");
}

TEST_F(Encsim, BadAxisOrNumberFailsWithOneLine) {
  start();
  const std::vector<std::vector<std::string>> cases = {
      {"move", "w", "10"},       {"move", "x", "ten"},   {"move", "x", "10", "0"},
      {"move", "x", "10", "-5"}, {"move", "x", "1.5"},   {"move", "x", "5000000000"},
      {"byte", "256"},           {"byte", "0x1G"},       {"byte", "-1"},
      {"ack", "-3"},             {"ack", "fast"},        {"irq", "6"},
      {"glitch", "q"},           {"health", "soon"},
      {"glitch", "x", "0", "5"}, {"glitch", "x", "10", "0"}, {"glitch", "x", "10", "5", "0"},
      {"glitch", "x", "5000", "3", "500"},  // 5 ms pulses 500 times a second run together
      {"replay", "/no/such/file.vcd"}, {"replay", "x.vcd", "0"}, {"replay", "x.vcd", "fast"},
      // Moves that would last more than a day.
      {"move", "x", "1", "1e-10"}, {"move", "x", "100000000"}, {"move", "z", "-90000", "1"},
  };
  for (const auto& c : cases) {
    Result r = at_port(c);
    EXPECT_EQ(r.code, 1) << c[0] << " " << c[1];
    EXPECT_EQ(lines_in(r.err), 1) << r.err;
    EXPECT_EQ(r.err.rfind("encsim: ", 0), 0u) << r.err;
  }
  Result r = encsim({"--port", "zz", "status"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(lines_in(r.err), 1);
  EXPECT_EQ(sim_->read_data_lines(), 0) << "nothing was carried out";
}

// Output that is lost (a full disk, a closed standard output, which the
// program finds as /dev/null opened for reading) is a failure with its
// reason, even though the command was carried out.
TEST_F(Encsim, LostOutputIsAFailure) {
  start();
  // /dev/full refuses each write for lack of space; a descriptor opened for reading only refuses
  // it as bad, also on /dev/null.
  struct Case {
    std::vector<std::string> args;
    const char* out;  // what standard output is
    int flags;
    const char* reason;
  } cases[] = {
      {{"status"}, "/dev/full", O_WRONLY, "No space left on device"},
      {{"health"}, "/dev/null", O_RDONLY, "Bad file descriptor"},
      {{"--help"}, "/dev/full", O_WRONLY, "No space left on device"},
      {{"--version"}, "/dev/null", O_RDONLY, "Bad file descriptor"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {"encsim", "--port", "2bc"});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Empties the test program's own buffered output first, or it would go to the replaced
    // descriptor.
    std::fflush(stdout);
    int saved = ::dup(1), target = ::open(c.out, c.flags | O_CLOEXEC);
    ASSERT_GE(target, 0);
    ::dup2(target, 1);
    testing::internal::CaptureStderr();
    int code = encsim_main(int(argv.size() - 1), argv.data());
    std::string err = testing::internal::GetCapturedStderr();
    ::dup2(saved, 1);
    ::close(saved);
    ::close(target);
    EXPECT_EQ(code, 1) << c.args[0];
    EXPECT_EQ(err, std::string("encsim: cannot write standard output: ") + c.reason + "\n") << c.args[0];
  }
  // These calls share one stdout in this process, so neither an error flag nor unwritten text may
  // stay behind in it.
  EXPECT_EQ(at_port({"status"}).code, 0) << "a later command writes again";
}

// What a message echoes (an argument, a line of a file) reaches the terminal
// with every byte that could act on it replaced.
TEST_F(Encsim, EchoedTextIsShownAsPlainText) {
  start();
  // Each ESC, the BEL and 9Bh becomes one question mark, which gives the text searched for below.
  // The literal is split before 1m because a hex escape takes in every hex digit that follows, and
  // the 1 would become part of the number.
  const std::string hostile = "\x1b]0;title\x07\x1b[2J\x9b" "1m";
  std::string file = runtime_ + "/bad.txt";
  std::ofstream(file) << "move " << hostile << " 10\n";
  const std::vector<std::vector<std::string>> cases = {
      {"run", file}, {"move", hostile, "10"}, {hostile}, {"--" + hostile},
      {"ack", hostile}, {"--port", hostile, "status"}, {"run", runtime_ + "/" + hostile},
  };
  for (const auto& c : cases) {
    Result r = c[0] == "--port" ? encsim(c) : at_port(c);
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.err.find("?]0;title??[2J?1m"), std::string::npos) << r.err;
    for (char ch : r.err) EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch <= 0x7E)) << r.err;
  }
}

TEST_F(Encsim, UsageErrorsExit2) {
  start();
  const std::vector<std::vector<std::string>> cases = {
      {}, {"dance"}, {"move", "x"}, {"status", "now"}, {"byte"}, {"run"}, {"--port"}, {"--bogus", "status"},
      {"health", "reset", "now"},
      {"glitch", "x", "10"}, {"glitch", "x", "10", "5", "100", "more"}, {"replay"},
  };
  for (const auto& c : cases) {
    Result r = encsim(c);
    EXPECT_EQ(r.code, 2) << (c.empty() ? "(nothing)" : c[0]);
    EXPECT_NE(r.err.find("usage: encsim"), std::string::npos) << r.err;
  }
  Result help = encsim({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("jog"), std::string::npos);
}

TEST_F(Encsim, SecondListenerAtTheSameAddressIsRefused) {
  start();
  pc::LptDevice other(kBase, 5, std::make_unique<pc::SimBackend>());
  std::string why;
  EXPECT_EQ(pc::encsim::listen(other, why), nullptr);
  EXPECT_NE(why.find("another program already answers encsim for port 2BCh"), std::string::npos) << why;
  // The first one still answers.
  EXPECT_EQ(at_port({"status"}).code, 0);
}

TEST_F(Encsim, StaleSocketIsReplacedAndRemovedAtTheEnd) {
  std::string why;
  ASSERT_TRUE(pc::encsim::prepare_socket_dir(dir(), why)) << why;
  // A socket left behind by a program that ended without removing it.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket().c_str());
  // Closing a bound socket leaves its file in place, though nothing answers there any more;
  // listen() must tell this from the live socket of the test above and take the path over.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  start();
  EXPECT_EQ(at_port({"status"}).code, 0);
  listener_.reset();
  EXPECT_NE(::access(socket().c_str(), F_OK), 0) << "socket removed";
  EXPECT_EQ(at_port({"status"}).code, 1);
}

TEST_F(Encsim, SocketDirectoryIsPrivate) {
  start();
  struct stat st;
  ASSERT_EQ(::stat(dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Without this the next calls could fail because the address is taken rather than for the mode.
  listener_.reset();

  struct Case {
    mode_t mode;
    const char* why;
  };
  // One mode opens the directory to the group, the other to everyone else, so each half of the
  // check is needed on its own.
  for (const Case& c : {Case{0750, "has mode 750"}, Case{0707, "has mode 707"}}) {
    ASSERT_EQ(::chmod(dir().c_str(), c.mode), 0);
    std::string why;
    EXPECT_EQ(pc::encsim::listen(*device_, why), nullptr);
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
  // rmdir succeeds only on an empty directory, so this also shows that the listener left nothing
  // behind.
  ASSERT_EQ(::rmdir(dir().c_str()), 0);
  std::ofstream(dir()) << "not a directory";
  std::string why;
  EXPECT_EQ(pc::encsim::listen(*device_, why), nullptr);
  EXPECT_NE(why.find("is not a directory"), std::string::npos) << why;
  ::unlink(dir().c_str());
}

// A backend standing for a machine's own port.
class FakeRealPort : public pc::LptBackend {
 public:
  const char* kind() const override { return "ppdev"; }
  uint8_t read_data_lines() override { return 0; }
  bool data_lines_are_inputs() const override { return true; }
  void write_data(uint8_t) override {}
  uint8_t read_status() override { return 0x78; }
  void write_control(uint8_t) override {}
};

TEST_F(Encsim, RealPortAnswersOnlyStatus) {
  // sim_ stays null here, so TearDown skips its shutdown.
  device_ = std::make_unique<pc::LptDevice>(kBase, 7, std::make_unique<FakeRealPort>());
  std::string why;
  listener_ = pc::encsim::listen(*device_, why);
  ASSERT_NE(listener_, nullptr) << why;
  Result r = at_port({"status"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("backend=ppdev\n"), std::string::npos) << r.out;
  for (std::vector<std::string> c : {std::vector<std::string>{"byte", "1"}, {"move", "x", "1"}, {"irq", "5"}}) {
    r = at_port(c);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("is a real port (ppdev)"), std::string::npos) << r.err;
    EXPECT_EQ(lines_in(r.err), 1);
  }
  EXPECT_EQ(device_->irq(), 7);
}

// The ports registry: the three standard addresses, each told on standard
// error, each answering encsim while the ports are up.
TEST_F(Encsim, PortsStartAtTheStandardAddresses) {
  testing::internal::CaptureStderr();
  pc::ports_start({.listen = true, .real = false, .program = "vantor"});
  std::string notices = testing::internal::GetCapturedStderr();
  struct Case {
    uint16_t base;
    int irq;
    const char* hex;
  };
  for (const Case& c : {Case{0x378, 7, "378"}, Case{0x278, 5, "278"}, Case{0x3BC, 7, "3bc"}}) {
    pc::LptDevice* dev = pc::port_at(c.base);
    ASSERT_NE(dev, nullptr) << c.hex;
    EXPECT_EQ(dev->irq(), c.irq);
    EXPECT_STREQ(dev->backend().kind(), "sim");
    char want[160];
    std::snprintf(want, sizeof want, "vantor: port %Xh: simulated (real ports not looked for); encsim at %s/lpt-%s.sock\n",
                  unsigned(c.base), dir().c_str(), c.hex);
    EXPECT_NE(notices.find(want), std::string::npos) << want << " in\n" << notices;
    Result r = encsim({"--port", c.hex, "status"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.rfind(std::string("port=") + c.hex + "\n", 0), 0u) << r.out;
  }
  EXPECT_EQ(lines_in(notices), 3) << notices;
  EXPECT_EQ(pc::port_at(0x2BC), nullptr);
  pc::LptDevice* extra = pc::add_sim_port(0x2BC, 5);
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(pc::port_at(0x2BC), extra);
  // Asking again for an address in use gives the port already there, not a second one.
  EXPECT_EQ(pc::add_sim_port(0x2BC, 5), extra);

  pc::ports_stop();
  EXPECT_EQ(pc::port_at(0x378), nullptr);
  EXPECT_EQ(pc::port_at(0x2BC), nullptr);
  // Without --port the tool falls back on an address of its own, so this fails with 1, not with 2
  // for usage.
  EXPECT_EQ(encsim({"status"}).code, 1) << "sockets removed";
  EXPECT_NE(::access((dir() + "/lpt-378.sock").c_str(), F_OK), 0);
}

// The readout sets a simulated port's lines where a restart finds them as
// they were; a port that is not simulated, or none, is left alone.
TEST_F(Encsim, SimulatedLinesAreSetOnASimulatedPortOnly) {
  testing::internal::CaptureStderr();
  pc::ports_start({.listen = false, .real = false, .program = "vantor"});
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(pc::port_simulated(0x378));
  EXPECT_TRUE(pc::set_simulated_lines(0x378, 0x3A));
  EXPECT_EQ(pc::in_byte(0x378) & 0x3F, 0x3A);
  EXPECT_FALSE(pc::port_simulated(0x2BC));
  EXPECT_FALSE(pc::set_simulated_lines(0x2BC, 0x3A));
  pc::ports_stop();
  EXPECT_FALSE(pc::set_simulated_lines(0x378, 0));
}

}  // namespace
