// The live view's server against a known cell buffer: the JSON snapshot,
// the event stream (a whole frame, then only the changed cells, silence but
// for keep-alives while idle), the viewer limit, a viewer too slow to read,
// and everything that is not one of the things served.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/screen/screen.h"
#include "platform/screen/serve/page.h"
#include "platform/screen/serve/screen_text.h"
#include "platform/screen/serve/serve.h"
#include "platform/screen/serve/http_peer.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Writes text at a screen position in the given colours.
void put(int row, int col, const char* text, uint8_t attr) {
  // The low four bits of attr are the text colour and the high four the background, so 0x1E gives
  // colour 14 on 1. The position is set here too, so a test that checks the cursor must place it
  // after its last put.
  pc::text_color(attr & 15);
  pc::text_background(attr >> 4);
  pc::set_position(row, col);
  pc::write_text(text);
}

using peer::Raw;
using peer::status_of;

// One named block of the stream, with its data field already parsed.
struct Event {
  std::string name;
  json data;
};

// One open event stream, read on a thread of its own. It asks in HTTP/1.0,
// so that the stream comes without chunks, as it is.
class Stream {
 public:
  explicit Stream(int port) : conn_(port) {
    conn_.send_all("GET /events HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    // Started in the body and not among the initialisers: the lambda uses the mutex, the condition
    // variable and the flags, which are declared after thread_ and would not exist yet.
    thread_ = std::thread([this] {
      std::string head;
      // read_until calls this before each poll, at least every 20 ms or so even when nothing
      // arrives, and passes everything received so far, head included.
      conn_.read_until([&](const std::string& t) {
        std::lock_guard lock(mutex_);
        // Until the blank line after the head is there, status_ stays 0 and nothing is copied.
        // Then the body begins: with 120 bytes of head and 30 of body, text_ gets the 30 and seen_
        // becomes 150.
        if (status_ == 0 && t.find("\r\n\r\n") != std::string::npos) {
          status_ = status_of(t);
          text_ = t.substr(t.find("\r\n\r\n") + 4);
          seen_ = t.size();
        } else if (status_ != 0) {
          // Only the part not copied before is added, since t grows from the start of the
          // connection: with seen_ at 150 and t at 200 bytes, the last 50.
          text_ += t.substr(seen_);
          seen_ = t.size();
        }
        changed_.notify_all();
        return leaving_;
      }, 60000ms);
      std::lock_guard lock(mutex_);
      // A connection that ended before a whole head gets -1, which tells it from one still waiting
      // at 0.
      if (status_ == 0) status_ = -1;
      ended_ = true;
      changed_.notify_all();
    });
  }
  ~Stream() {
    // The reader must be told to stop before the join, which could otherwise last until its 60
    // second limit. The members it uses are destroyed only after the join.
    leave();
    thread_.join();
  }
  // Stops reading and closes the connection.
  void leave() {
    {
      std::lock_guard lock(mutex_);
      leaving_ = true;
    }
    // The flag is set first, so the reader finds it when the shutdown wakes it. The descriptor
    // itself stays open until conn_ is destroyed, after the join, so the reader never polls a
    // closed one.
    conn_.hang_up();
  }
  // The next event (comments and the retry field skipped), within `limit`.
  std::optional<Event> next(std::chrono::milliseconds limit = 5000ms) {
    std::unique_lock lock(mutex_);
    std::optional<Event> event;
    // The condition takes the event as it tests for one; a take that succeeds ends the wait, so no
    // second event is lost. Taking comes before the look at ended_, so events that arrived before
    // the close are still handed out. Empty means the limit passed or the stream ended.
    changed_.wait_for(lock, limit, [&] { return (event = take_locked()).has_value() || ended_; });
    return event;
  }
  // Blocks are split only on demand, so what has arrived is split before the count is read. A
  // retry block counts as a comment here.
  int comments() {
    std::lock_guard lock(mutex_);
    take_all_locked();
    return comments_;
  }
  // Events waiting plus those already handed out by next(), so the count covers the stream from
  // its beginning.
  int events_seen() {
    std::lock_guard lock(mutex_);
    take_all_locked();
    return static_cast<int>(pending_.size()) + taken_;
  }
  // False if the stream is still open when the limit passes.
  bool wait_ended(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return ended_; });
  }
  // 0 before the whole head has come, -1 if the connection ended without one, otherwise the HTTP
  // status. Call wait_ended() or next() first to have a settled value.
  int status() {
    std::lock_guard lock(mutex_);
    return status_;
  }

 private:
  // Splits what has arrived into blocks ended by a blank line.
  void take_all_locked() {
    // The caller holds mutex_. A block whose blank line has not come yet stays in text_ until a
    // later call finds it whole.
    for (size_t end; (end = text_.find("\n\n")) != std::string::npos;) {
      const std::string block = text_.substr(0, end);
      text_.erase(0, end + 2);
      if (block.empty() || block[0] == ':' || block.rfind("retry:", 0) == 0) {
        ++comments_;
        continue;
      }
      const size_t name = block.find("event: "), data = block.find("data: ");
      if (name == std::string::npos || data == std::string::npos) continue;
      // 7 and 6 are the lengths of "event: " and "data: ". In "event: cells" the line ends at 12,
      // and 12 - 0 - 7 leaves the five letters of the name. The JSON runs to the end of the block,
      // so data has to be its last field.
      pending_.push_back({block.substr(name + 7, block.find('\n', name) - name - 7), json::parse(block.substr(data + 6))});
    }
  }
  // The caller holds mutex_. Events leave in the order they came, and taken_ keeps them in the
  // total of events_seen().
  std::optional<Event> take_locked() {
    take_all_locked();
    if (pending_.empty()) return std::nullopt;
    Event e = pending_.front();
    pending_.erase(pending_.begin());
    ++taken_;
    return e;
  }

  // Once the thread runs, it alone reads from the connection and touches its text; leave() does no
  // more than shut the socket down.
  Raw conn_;
  // How many bytes of the connection's text, head included, have been dealt with; used by the
  // reader thread alone.
  size_t seen_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Body text not yet split into blocks. This and the members below are guarded by mutex_.
  std::string text_;
  std::vector<Event> pending_;
  int comments_ = 0, taken_ = 0, status_ = 0;
  bool leaving_ = false, ended_ = false;
};

// The screen belongs to the process and not to a test, so it is reset before and after each one.
class Serve : public ::testing::Test {
 protected:
  void SetUp() override { pc::screen_reset(); }
  void TearDown() override {
    // The server goes first, so that it is not running while the screen is reset. This also runs
    // after tests that never started it.
    pc::serve_stop();
    pc::screen_reset();
  }
  void start(const pc::serve::Limits& limits = pc::serve::Limits()) {
    std::string error;
    // Port 0 lets the system choose a free port, which serve_port() then tells. A failure here
    // returns from this helper only, leaving port_ at 0.
    ASSERT_TRUE(pc::serve_start({"127.0.0.1", 0}, error, limits)) << error;
    port_ = pc::serve_port();
  }
  json get_json(const char* path) {
    peer::Answer a = peer::get(port_, path);
    EXPECT_EQ(a.status, 200) << path;
    // The body is parsed only on a 200; after another status the caller gets a null value and the
    // failure is already recorded.
    return a.status == 200 ? json::parse(a.body) : json();
  }
  std::string raw(const std::string& request) {
    Raw conn(port_);
    EXPECT_TRUE(conn.connected());
    // The result is not checked: the server may refuse and close while a long request is still
    // being sent, and the answer is what counts.
    conn.send_all(request);
    return conn.read_head();
  }
  int port_ = 0;
};

// Counts the code points of UTF-8 text.
size_t code_points(const std::string& text) {
  size_t n = 0;
  // Bytes of the form 10xxxxxx continue a character and are not counted, so the box line E2 95 91
  // adds one.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

TEST_F(Serve, SnapshotGivesModeTextColoursAndCursorOfEachMode) {
  start();
  json start_mode = get_json("/screen.json");
  EXPECT_EQ(start_mode["mode"], "start");
  EXPECT_EQ(start_mode["cols"], 80);

  struct Case {
    pc::VideoMode mode;
    const char* name;
    int cols;
  };
  // Both modes run the same checks, with the columns taken from the case, so the right edge is
  // tested at 80 and at 40.
  for (const Case& c : {Case{pc::VideoMode::text80, "80x25", 80}, Case{pc::VideoMode::text40, "40x25", 40}}) {
    SCOPED_TRACE(c.name);
    pc::set_video_mode(c.mode);
    // The quotes and the backslash must be escaped in the JSON to come back unchanged.
    put(1, 3, "X \"1\\2\"", 0x1E);
    // This fills the bottom right cell. Had that scrolled the screen, the check of row 1 below
    // would fail.
    put(25, c.cols - 1, "\xBA\xDB", 0x4F);  // the last two cells: a box line, a block
    pc::set_position(7, 9);
    json s = get_json("/screen.json");
    EXPECT_EQ(s["mode"], c.name);
    EXPECT_EQ(s["cols"], c.cols);
    ASSERT_EQ(s["text"].size(), 25u);
    ASSERT_EQ(s["attr"].size(), 25u);
    for (int r = 0; r < 25; ++r) {
      // Counted in characters and not in bytes: at 80 columns the bottom row has 78 blanks and two
      // characters of three bytes, 84 bytes in all.
      EXPECT_EQ(code_points(s["text"][r].get<std::string>()), static_cast<size_t>(c.cols)) << "row " << r + 1;
      EXPECT_EQ(s["attr"][r].size(), static_cast<size_t>(c.cols)) << "row " << r + 1;
    }
    const std::string top = s["text"][0];
    // Column 3 is index 2, so two blanks come first, then the seven characters written, then one
    // blank.
    EXPECT_EQ(top.substr(0, 10), "  X \"1\\2\" ");
    const std::string bottom = s["text"][24];
    EXPECT_EQ(bottom.substr(bottom.size() - 6), "\u2551\u2588");
    // Column 2 was never written and keeps the default colours; column 3 is the first one written.
    EXPECT_EQ(s["attr"][0][1], 0x07);
    EXPECT_EQ(s["attr"][0][2], 0x1E);
    EXPECT_EQ(s["attr"][24][c.cols - 1], 0x4F);
    EXPECT_EQ(s["cursor"], json({{"row", 7}, {"col", 9}, {"visible", true}}));
  }
}

TEST_F(Serve, StreamStartsWithTheWholeScreenThenSendsOnlyChangedCells) {
  pc::set_video_mode(pc::VideoMode::text80);
  // Drawn before the server starts, so only the whole first frame can bring it to the viewer.
  put(10, 5, "X 0.0000", 0x0F);
  pc::hide_cursor();
  start();
  Stream viewer(port_);
  auto first = viewer.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name, "frame");
  EXPECT_EQ(first->data["mode"], "80x25");
  ASSERT_EQ(first->data["rows"].size(), 25u);
  // Row 10 from column 5: 'X' (58h) then ' ' (20h), both bright white (0Fh).
  EXPECT_EQ(first->data["rows"][9].get<std::string>().substr(16, 8), "580f200f");
  EXPECT_EQ(first->data["cursor"]["visible"], false);

  // Two stretches of one row change, and a single cell on another.
  put(10, 7, "1", 0x0F);
  put(10, 10, "25", 0x0F);
  put(3, 80, "!", 0x1E);
  auto change = viewer.next();
  ASSERT_TRUE(change);
  EXPECT_EQ(change->name, "cells");
  // The three writes are expected in one event, ordered by row and column and not by time. Columns
  // 8 and 9 keep their old characters, which splits row 10 into two runs.
  EXPECT_EQ(change->data["runs"], json::parse(R"([[3,80,"211e"],[10,7,"310f"],[10,10,"320f350f"]])"));

  // The cursor alone.
  pc::show_cursor();
  change = viewer.next();
  ASSERT_TRUE(change);
  // A change of the cursor is still a "cells" event, with no runs in it.
  EXPECT_EQ(change->data["runs"], json::array());
  EXPECT_EQ(change->data["cursor"]["visible"], true);

  // A bell changes nothing drawn; a new mode is a whole frame again.
  pc::bell();
  pc::set_video_mode(pc::VideoMode::text40);
  change = viewer.next();
  ASSERT_TRUE(change);
  // Had the bell caused an event of its own, it would have come first and failed this check.
  EXPECT_EQ(change->name, "frame");
  EXPECT_EQ(change->data["cols"], 40);
  // 40 cells of four digits each.
  EXPECT_EQ(change->data["rows"][0].get<std::string>().size(), 160u);
  EXPECT_FALSE(viewer.next(300ms)) << "an event with nothing new";
}

TEST_F(Serve, IdleStreamCarriesOnlyKeepAliveComments) {
  pc::serve::Limits limits;
  limits.keep_alive = 200ms;
  pc::set_video_mode(pc::VideoMode::text80);
  start(limits);
  Stream viewer(port_);
  ASSERT_TRUE(viewer.next());
  // At 200 ms a comment, 1100 ms hold about five. The bounds of 3 and 6 leave room for a late
  // thread and for a retry block, which is counted too.
  std::this_thread::sleep_for(1100ms);
  EXPECT_EQ(viewer.events_seen(), 1);
  EXPECT_GE(viewer.comments(), 3);
  EXPECT_LE(viewer.comments(), 6);
}

TEST_F(Serve, ViewersBeyondTheLimitAreRefusedUntilOneLeaves) {
  pc::serve::Limits limits;
  limits.max_viewers = 2;
  limits.keep_alive = 100ms;  // how soon a viewer that left is noticed
  start(limits);
  Stream a(port_), b(port_);
  ASSERT_TRUE(a.next());
  ASSERT_TRUE(b.next());
  {
    Stream refused(port_);
    // The status is 0 until the head arrives, so it is read only after the stream has ended.
    ASSERT_TRUE(refused.wait_ended(5000ms));
    EXPECT_EQ(refused.status(), 503);
  }
  // The page and the snapshot are still served to the refused.
  EXPECT_EQ(get_json("/screen.json")["cols"], 80);

  a.leave();
  // The server learns of the departure by itself, so the count is polled, for at most five
  // seconds.
  for (auto end = Clock::now() + 5s; pc::serve_viewers() > 1 && Clock::now() < end;) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(pc::serve_viewers(), 1);
  Stream c(port_);
  auto frame = c.next();
  // The seat that came free is a full one: the newcomer starts with a whole frame.
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->name, "frame");
}

TEST_F(Serve, ViewerThatDoesNotReadIsDroppedWhileOthersKeepUp) {
  pc::serve::Limits limits;
  // Room for a third of a second of whole screens: the reader, on a busy
  // machine, may pause that long without being dropped itself.
  limits.queue_bytes = 256 * 1024;
  // A full update is at least 25 * 80 * 4 = 8000 bytes, so the 262144 bytes above hold about 32 of
  // them, one every 10 ms.
  limits.frame_interval = 10ms;
  pc::set_video_mode(pc::VideoMode::text80);
  start(limits);
  Stream reader(port_);
  ASSERT_TRUE(reader.next());
  // The small receive buffer lets little pile up in the kernel, so the backlog soon reaches the
  // server's own queue.
  Raw stalled(port_, "127.0.0.1", 4096);
  ASSERT_TRUE(stalled.connected());
  stalled.send_all("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  // The drawing loop below runs while there are two viewers and would end at once if the second
  // had not joined yet.
  for (auto end = Clock::now() + 5s; pc::serve_viewers() < 2 && Clock::now() < end;) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(pc::serve_viewers(), 2);

  // Every cell changes every few milliseconds: whole-screen updates, far more
  // than the stalled viewer's socket holds.
  const std::string line(80, 'a');
  int round = 0;
  // The letter differs from the one of the round before, so all 2000 cells change. The loop ends
  // when a viewer is dropped, or after 20 seconds.
  for (auto end = Clock::now() + 20s; pc::serve_viewers() == 2 && Clock::now() < end; ++round) {
    pc::set_position(1, 1);
    for (int r = 0; r < 25; ++r) put(r + 1, 1, std::string(80, static_cast<char>('a' + round % 26)).c_str(), 0x07);
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(pc::serve_viewers(), 1) << "the stalled viewer was not dropped";
  // The one that reads still gets the screen as it is now.
  put(1, 1, "done", 0x0E);
  bool seen = false;
  // Updates from the loop above may still be waiting, so events are read until the new text shows
  // up.
  for (auto end = Clock::now() + 5s; !seen && Clock::now() < end;) {
    auto e = reader.next(1000ms);
    if (!e) continue;
    // A frame has no runs, and the empty default lets the loop pass over it. The 16 digits are
    // "done" in colour 0E, and the run may go on beyond them.
    for (const auto& run : e->data.value("runs", json::array()))
      seen |= run[0] == 1 && run[1] == 1 && run[2].get<std::string>().substr(0, 16) == "640e6f0e6e0e650e";
    // The text counts as well if it comes in a whole frame.
    if (e->name == "frame") seen |= e->data["rows"][0].get<std::string>().substr(0, 16) == "640e6f0e6e0e650e";
  }
  EXPECT_TRUE(seen);
}

TEST_F(Serve, OnlyThePageItsStreamAndTheSnapshotAreServed) {
  start();
  struct Case {
    const char* request_line;
    int status;
  };
  const Case cases[] = {
      {"GET / HTTP/1.1", 200},
      {"HEAD / HTTP/1.1", 200},
      {"GET /?log HTTP/1.1", 200},
      {"GET /screen.json HTTP/1.1", 200},
      // The paths served take GET and HEAD; methods nothing here serves
      // are not implemented, whatever the path.
      {"POST / HTTP/1.1", 405},
      {"POST /events HTTP/1.1", 405},
      {"POST /nothing HTTP/1.1", 404},
      {"PUT /screen.json HTTP/1.1", 501},
      {"DELETE /events HTTP/1.1", 501},
      {"OPTIONS * HTTP/1.1", 501},
      {"PATCH / HTTP/1.1", 501},
      {"BREW /pot HTTP/1.1", 501},
      {"get / HTTP/1.1", 501},
      {"GET /index.html HTTP/1.1", 404},
      {"GET /screen.json/ HTTP/1.1", 404},
      {"GET /events/x HTTP/1.1", 404},
      {"GET /../etc/passwd HTTP/1.1", 404},
      {"GET /favicon.ico HTTP/1.1", 404},
  };
  for (const Case& c : cases) {
    const std::string response = raw(std::string(c.request_line) + "\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(status_of(response), c.status) << c.request_line;
  }
  // A body sent to the page is not taken.
  const std::string posted = raw("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
  EXPECT_EQ(status_of(posted), 405);
  EXPECT_NE(posted.find("\r\nAllow: GET, HEAD\r\n"), std::string::npos) << posted;
}

TEST_F(Serve, MalformedAndHugeRequestsAreRefusedAndTheServerCarriesOn) {
  start();
  struct Case {
    const char* what;
    std::string request;
  };
  const Case cases[] = {
      {"garbage", std::string("\x01\x02\xff garbage\r\n\r\n")},
      {"no version", "GET /\r\n\r\n"},
      {"huge target", "GET /" + std::string(100000, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
      {"huge header", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + std::string(100000, 'b') + "\r\n\r\n"},
      {"huge body", "POST /screen.json HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000000\r\n\r\n" +
                        std::string(100000, 'c')},
      {"NUL in the target", std::string("GET /\0 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 28)},
  };
  for (const Case& c : cases) {
    const std::string response = raw(c.request);
    const int status = status_of(response);
    // 0 stands for no readable answer, as when the server just closes; both that and a 4xx count
    // as a refusal.
    EXPECT_TRUE(status == 0 || (status >= 400 && status < 500)) << c.what << ": " << status;
    // A fresh connection after each case shows that the server still answers.
    EXPECT_EQ(get_json("/screen.json")["mode"], "start") << "after " << c.what;
  }
}

// A viewer's copy of the screen, kept from what the hub sends it.
struct Copy {
  int cols = 0;
  std::string cells[25];  // four hex digits a cell
  void apply(const std::string& text) {
    // Only blocks ended by a blank line are applied; the caller passes whole blocks and keeps the
    // rest for later.
    for (size_t at = 0, end; (end = text.find("\n\n", at)) != std::string::npos; at = end + 2) {
      const std::string block = text.substr(at, end - at);
      const size_t data = block.find("data: ");
      if (block[0] == ':' || data == std::string::npos) continue;
      const json d = json::parse(block.substr(data + 6));
      if (block.rfind("event: frame", 0) == 0) {
        // A frame replaces everything, the width too, so rows of another mode leave nothing
        // behind.
        cols = d["cols"];
        for (int r = 0; r < 25; ++r) cells[r] = d["rows"][r];
      } else {
        for (const auto& run : d["runs"]) {
          const std::string hex = run[2];
          // Rows and columns count from 1: the run [10,7,"310f"] overwrites four digits of
          // cells[9] at offset 24. The row must already have its full length, so a frame has to
          // come before the first run.
          cells[run[0].get<int>() - 1].replace((run[1].get<int>() - 1) * 4, hex.size(), hex);
        }
      }
    }
  }
};

std::string hex_row(const pc::ScreenSnapshot& s, int r) {
  std::string out;
  // Four digits and the closing NUL.
  char cell[5];
  for (int c = 0; c < s.columns; ++c) {
    std::snprintf(cell, sizeof cell, "%02x%02x", s.cells[r][c].ch, s.cells[r][c].attr);
    out += cell;
  }
  return out;
}

// On plain threads: viewers that join early and late, while the screen keeps
// changing, each end up with the screen exactly, from their whole frame and
// the changes after it.
TEST_F(Serve, EveryViewerRebuildsTheScreenFromItsFrameAndTheChanges) {
  pc::serve::Limits limits;
  limits.frame_interval = 1ms;
  limits.keep_alive = 20ms;
  pc::set_video_mode(pc::VideoMode::text80);
  // The hub is used directly, without a server or sockets between it and the viewers.
  pc::serve::Hub hub(limits);
  constexpr int kViewers = 4;
  Copy copies[kViewers];
  std::mutex copies_mutex;
  // Each viewer on a thread that takes its text and, when there is none,
  // sleeps until the hub wakes it, as the server's connections do.
  struct Bell {
    std::mutex mutex;
    std::condition_variable rung;
    // Remembers a wake that comes between an empty take and the wait; without it that wake would
    // be lost and the viewer could sleep on.
    bool woken = false;
  };
  Bell bells[kViewers];
  // Nothing to do here, since a watching thread puts itself to sleep.
  auto park = [](void*) {};
  auto wake = [](void* cls) {
    Bell& b = *static_cast<Bell*>(cls);
    std::lock_guard lock(b.mutex);
    b.woken = true;
    b.rung.notify_all();
  };
  auto watch = [&](int i) {
    auto viewer = hub.join({park, wake, &bells[i]});
    ASSERT_TRUE(viewer);
    char buf[1000];  // smaller than a frame: texts come in pieces
    std::string text;
    // Above 0 is a number of bytes, 0 means nothing to read for now, and a negative result ends
    // the viewer, as after hub.stop().
    for (ssize_t n; (n = hub.take(*viewer, buf, sizeof buf)) >= 0;) {
      if (n == 0) {
        std::unique_lock lock(bells[i].mutex);
        bells[i].rung.wait(lock, [&] { return bells[i].woken; });
        bells[i].woken = false;
        continue;
      }
      text.append(buf, static_cast<size_t>(n));
      // A piece may end inside a block, so everything up to the last blank line is applied and the
      // tail waits for the next piece.
      const size_t end = text.rfind("\n\n");
      if (end == std::string::npos) continue;
      std::lock_guard lock(copies_mutex);
      copies[i].apply(text.substr(0, end + 2));
      text.erase(0, end + 2);
    }
    hub.leave(viewer);
  };
  std::vector<std::thread> threads;
  // A fixed seed makes the same writes in each run; only the timing of the threads differs.
  unsigned seed = 12345;
  auto random = [&seed](int n) {
    seed = seed * 1103515245 + 12345;
    // The higher bits are taken and reduced to 0 to n - 1.
    return static_cast<int>((seed >> 16) % n);
  };
  for (int round = 0; round < 400; ++round) {
    // Viewers are started at rounds 0, 100, 200 and 300, so one is started only after the change
    // of mode at round 250.
    if (round % 100 == 0) threads.emplace_back(watch, round / 100);
    const std::string text(1 + random(30), static_cast<char>('A' + random(26)));
    put(1 + random(25), 1 + random(50), text.c_str(), static_cast<uint8_t>(random(128)));
    if (round == 250) pc::set_video_mode(pc::VideoMode::text40);
    // Short pauses let updates go out between the writes, each gathering a few of them.
    if (round % 7 == 0) std::this_thread::sleep_for(1ms);
  }
  pc::ScreenSnapshot now;
  uint64_t generation = 0;
  // Taken after the last write, so this is the state the copies must reach.
  pc::screen_snapshot(now, generation);
  auto all_caught_up = [&] {
    std::lock_guard lock(copies_mutex);
    for (const Copy& copy : copies) {
      // The width is compared first: a copy still in the old mode has rows of another length.
      if (copy.cols != now.columns) return false;
      for (int r = 0; r < 25; ++r)
        if (copy.cells[r] != hex_row(now, r)) return false;
    }
    return true;
  };
  for (auto end = Clock::now() + 10s; !all_caught_up() && Clock::now() < end;) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(all_caught_up());
  EXPECT_EQ(hub.viewers(), kViewers);
  // A dropped viewer would have missed changes, so none may have been dropped.
  EXPECT_EQ(hub.dropped(), 0u);
  // The stop must come before the joins, because a viewer with nothing to read sleeps until it is
  // woken.
  hub.stop();
  for (auto& t : threads) t.join();
  EXPECT_EQ(hub.viewers(), 0);
}

TEST(ServeAddress, LoopbackAddressesAreTold) {
  for (const char* host : {"127.0.0.1", "127.1.2.3", "::1", "localhost"}) EXPECT_TRUE(pc::is_loopback(host)) << host;
  for (const char* host : {"0.0.0.0", "::", "192.168.1.5", "10.0.0.1"}) EXPECT_FALSE(pc::is_loopback(host)) << host;
}

TEST_F(Serve, NoticeGivesTheAddressAndWarnsOffLoopback) {
  std::string error;
  ASSERT_TRUE(pc::serve_start({"127.0.0.1", 0}, error)) << error;
  const std::string url = "http://127.0.0.1:" + std::to_string(pc::serve_port()) + "/";
  EXPECT_EQ(pc::serve_url(), url);
  EXPECT_EQ(pc::serve_notice(), "vantor: live view of the screen at " + url + "\n");
  // Stopped so that the second start can take another address.
  pc::serve_stop();
  ASSERT_TRUE(pc::serve_start({"0.0.0.0", 0}, error)) << error;
  EXPECT_NE(pc::serve_notice().find("anyone on that network can see the readout"), std::string::npos);
}

TEST_F(Serve, PageCarriesFontPaletteAndScreenAndLoadsNothingElse) {
  pc::set_video_mode(pc::VideoMode::text40);
  put(1, 1, "Hi", 0x1E);
  pc::ScreenSnapshot s;
  uint64_t generation = 0;
  pc::screen_snapshot(s, generation);
  pc::vga::Font font{};
  // All other bytes are zero, so the end of the text shows whether the font was written to its
  // last byte.
  font.glyphs[255][15] = 0xA5;  // the font's last byte, the base64's last digits
  const std::string page = pc::serve::page_html(font, s);
  const size_t at = page.find("const FONT = \"");
  ASSERT_NE(at, std::string::npos);
  // 14 is the length of the text searched for, its opening quote included, so the search finds the
  // closing one.
  const size_t end = page.find('"', at + 14);
  // 4096 bytes are 1365 groups of three and one byte over: 5460 digits and a last group of four,
  // 5464.
  EXPECT_EQ(end - (at + 14), 4096u / 3 * 4 + 4) << "256 glyphs of 16 bytes in base64";
  EXPECT_EQ(page.substr(end - 4, 4), "pQ==");  // A5h alone
  EXPECT_NE(page.find("const PALETTE = [\"#000000\",\"#0000aa\""), std::string::npos);
  // The page holds the screen in the same JSON that frame_json() makes.
  EXPECT_NE(page.find(pc::serve::frame_json(s)), std::string::npos);
  EXPECT_NE(page.find(">disconnected: the readout is not running, the values shown are old<"), std::string::npos);
  EXPECT_EQ(page.find("://"), std::string::npos) << "a reference to somewhere else";
  EXPECT_EQ(page.find(" src="), std::string::npos);
  EXPECT_EQ(page.find(" href="), std::string::npos);
}

}  // namespace
