// The HTTP side of the live view: cpp-httplib on its own listener thread and
// worker pool. Each open event stream holds one worker for as long as it
// stays, so the pool has room for every viewer and a few page requests.
#include <httplib.h>
#include <pthread.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/screen/serve/page.h"
#include "platform/screen/serve/screen_text.h"
#include "platform/screen/serve/serve.h"
#include "platform/screen/vga/font.h"

namespace pc {
namespace {

constexpr int kSpareWorkers = 8;  // page, snapshot and refused requests
constexpr size_t kRequestBodyLimit = 0;  // nothing is ever written to us
constexpr time_t kReadTimeoutS = 5;
constexpr time_t kKeepAliveS = 2;

struct Running {
  httplib::Server http;
  std::unique_ptr<serve::Hub> hub;
  const vga::Font* font = nullptr;
  std::thread listener;
  std::atomic<bool> listen_ended{false};
  ServeAddress address;
  int port = 0;
};

std::mutex g_mutex;
std::unique_ptr<Running> g_running;

// The server's threads by name, so that top -H and the benchmarks tell
// them from the sampler. The pool's workers are named at their first request.
void name_thread(const char* name) {
  thread_local bool named = false;
  if (!named) pthread_setname_np(pthread_self(), name);
  named = true;
}

bool is_served_method(const std::string& method) { return method == "GET" || method == "HEAD"; }

// A well-formed request line with a method the library does not know (it
// answers those 400): not one of ours either, so 404 as for any other.
bool unknown_method(const httplib::Request& req) {
  if (req.method.empty() || req.target.empty() || req.version.rfind("HTTP/1.", 0) != 0) return false;
  for (char c : req.method)
    if (!std::isalpha(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  return true;
}

void not_found(httplib::Response& res) {
  res.status = 404;
  res.set_content("not found\n", "text/plain");
}

ScreenSnapshot current_screen() {
  ScreenSnapshot s;
  uint64_t generation = 0;
  screen_snapshot(s, generation);
  return s;
}

void serve_events(serve::Hub& hub, httplib::Response& res) {
  std::shared_ptr<serve::Viewer> viewer = hub.join();
  if (!viewer) {
    res.status = 503;
    res.set_header("Retry-After", "2");
    res.set_content("too many viewers\n", "text/plain");
    return;
  }
  res.set_header("Cache-Control", "no-store");
  auto first = std::make_shared<bool>(true);
  res.set_chunked_content_provider(
      "text/event-stream",
      [&hub, viewer, first](size_t, httplib::DataSink& sink) {
        std::string text;
        if (*first) {
          // The page tries again this soon after the program restarts.
          text = "retry: 2000\n\n";
          *first = false;
          return sink.write(text.data(), text.size());
        }
        if (!hub.next(*viewer, text)) return false;
        return sink.write(text.data(), text.size());
      },
      [&hub, viewer](bool) { hub.leave(viewer); });
}

void set_routes(Running& r) {
  httplib::Server& http = r.http;
  serve::Hub& hub = *r.hub;
  const vga::Font& font = *r.font;
  http.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    name_thread("vantor-http");
    if (is_served_method(req.method)) return httplib::Server::HandlerResponse::Unhandled;
    not_found(res);
    return httplib::Server::HandlerResponse::Handled;
  });
  http.Get("/", [&font](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_content(serve::page_html(font, current_screen()), "text/html; charset=utf-8");
  });
  http.Get("/screen.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_content(serve::screen_json(current_screen()), "application/json");
  });
  http.Get("/events", [&hub](const httplib::Request&, httplib::Response& res) { serve_events(hub, res); });
  http.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    if (res.status == 404 || (res.status == 400 && unknown_method(req))) not_found(res);
  });
}

void configure(Running& r, const serve::Limits& limits) {
  const size_t workers = static_cast<size_t>(limits.max_viewers + kSpareWorkers);
  r.http.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
  r.http.set_payload_max_length(kRequestBodyLimit);
  r.http.set_read_timeout(kReadTimeoutS, 0);
  r.http.set_write_timeout(limits.write_timeout);
  r.http.set_keep_alive_timeout(kKeepAliveS);
  r.http.set_tcp_nodelay(true);
}

std::string host_for_url(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

}  // namespace

bool is_loopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

bool serve_start(const ServeAddress& address, std::string& error, const serve::Limits& limits) {
  std::lock_guard lock(g_mutex);
  if (g_running) {
    error = "the live view is already being served";
    return false;
  }
  auto r = std::make_unique<Running>();
  r->font = vga::vga_font(&error);
  if (!r->font) return false;
  r->address = address;
  configure(*r, limits);
  r->hub = std::make_unique<serve::Hub>(limits);
  set_routes(*r);
  if (address.port == 0) {
    r->port = r->http.bind_to_any_port(address.host);
  } else if (r->http.bind_to_port(address.host, address.port)) {
    r->port = address.port;
  }
  if (r->port <= 0) {
    error = "cannot listen on " + host_for_url(address.host) + ":" + std::to_string(address.port) +
            " (address in use, or not one of this machine's)";
    return false;
  }
  r->listener = std::thread([&http = r->http, &ended = r->listen_ended] {
    name_thread("vantor-listen");
    http.listen_after_bind();
    ended = true;
  });
  // Stopping a server that has not begun to listen does nothing; wait for
  // it, so that serve_stop() always finds it running.
  while (!r->http.is_running() && !r->listen_ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  g_running = std::move(r);
  return true;
}

void serve_stop() {
  std::unique_ptr<Running> r;
  {
    std::lock_guard lock(g_mutex);
    r = std::move(g_running);
  }
  if (!r) return;
  // Wake the streams first, so that the workers they hold come back.
  r->hub->stop();
  r->http.stop();
  if (r->listener.joinable()) r->listener.join();
}

int serve_port() {
  std::lock_guard lock(g_mutex);
  return g_running ? g_running->port : 0;
}

int serve_viewers() {
  std::lock_guard lock(g_mutex);
  return g_running ? g_running->hub->viewers() : 0;
}

std::string serve_url() {
  std::lock_guard lock(g_mutex);
  if (!g_running) return {};
  return "http://" + host_for_url(g_running->address.host) + ":" + std::to_string(g_running->port) + "/";
}

std::string serve_notice() {
  std::string host;
  {
    std::lock_guard lock(g_mutex);
    if (!g_running) return {};
    host = g_running->address.host;
  }
  std::string notice = "vantor: live view of the screen at " + serve_url() + "\n";
  if (!is_loopback(host))
    notice += "vantor: warning: served on " + host + ", so anyone on that network can see the readout\n";
  return notice;
}

}  // namespace pc
