// A peer of the live view's server on the loopback address, written with
// plain sockets: it sends what no HTTP client would (floods, slow heads,
// pipelined requests, a stream it never reads) and reads answers whole.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace peer {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class Raw {
 public:
  // From `source` (any 127.x.y.z), so that tests can stand for another
  // machine; `receive_buffer` small for a viewer that never reads.
  explicit Raw(int port, const char* source = "127.0.0.1", int receive_buffer = 0) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receive_buffer) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Raw() {
    if (fd_ >= 0) close(fd_);
  }
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;
  bool connected() const { return connected_; }
  // False once the server has stopped taking it (closed, or reset).
  bool send_all(const std::string& text) {
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = ::send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  // What arrives within `limit`, until `enough` says it is all or the
  // server closes.
  template <class Enough>
  std::string read_until(Enough enough, std::chrono::milliseconds limit = 5000ms) {
    const auto end = Clock::now() + limit;
    char buf[8192];
    while (!closed_ && !enough(text_) && Clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      text_.append(buf, static_cast<size_t>(n));
    }
    return text_;
  }
  std::string read_head(std::chrono::milliseconds limit = 5000ms) {
    return read_until([](const std::string& t) { return t.find("\r\n\r\n") != std::string::npos; }, limit);
  }
  std::string read_to_close(std::chrono::milliseconds limit = 5000ms) {
    return read_until([](const std::string&) { return false; }, limit);
  }
  // Whether the server has closed the connection by now.
  bool closed_by_server() {
    char buf[8192];
    for (pollfd p{fd_, POLLIN, 0}; !closed_ && poll(&p, 1, 0) > 0;) {
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) closed_ = true;
      else text_.append(buf, static_cast<size_t>(n));
    }
    return closed_;
  }
  std::string& text() { return text_; }
  // Ends the connection from this side, waking a reader of it.
  void hang_up() { shutdown(fd_, SHUT_RDWR); }

 private:
  int fd_ = -1;
  bool connected_ = false, closed_ = false;
  std::string text_;
};

inline int status_of(const std::string& response) {
  return response.rfind("HTTP/1.", 0) == 0 && response.size() > 12 ? std::stoi(response.substr(9, 3)) : 0;
}

struct Answer {
  int status = 0;
  std::string head, body;
};

// The answers in `text`, in order: each head and its Content-Length body.
inline std::vector<Answer> answers_in(const std::string& text) {
  std::vector<Answer> out;
  for (size_t at = 0; at < text.size();) {
    const size_t head_end = text.find("\r\n\r\n", at);
    if (head_end == std::string::npos) break;
    Answer a;
    a.head = text.substr(at, head_end + 4 - at);
    a.status = status_of(a.head);
    size_t length = 0;
    const size_t cl = a.head.find("Content-Length: ");
    if (cl != std::string::npos) length = std::stoul(a.head.substr(cl + 16));
    a.body = text.substr(head_end + 4, length);
    out.push_back(a);
    at = head_end + 4 + length;
  }
  return out;
}

// One request on its own connection, answered whole.
inline Answer ask(int port, const std::string& request, const char* source = "127.0.0.1") {
  Raw conn(port, source);
  conn.send_all(request);
  std::vector<Answer> got = answers_in(conn.read_until([](const std::string& t) {
    std::vector<Answer> a = answers_in(t);
    return !a.empty() && a[0].head.find("Content-Length: ") != std::string::npos &&
           a[0].body.size() == std::stoul(a[0].head.substr(a[0].head.find("Content-Length: ") + 16));
  }));
  return got.empty() ? Answer{} : got[0];
}

inline Answer get(int port, const std::string& path, const std::string& host = "127.0.0.1") {
  return ask(port, "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
}

}  // namespace peer
