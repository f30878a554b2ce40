// The HTTP side of the live view: GNU libmicrohttpd with one network thread
// on epoll. Every connection is a small state machine there, so a slow or
// hostile peer costs memory and a socket, bounded per connection, per
// address and in all, but never the time of another. Event streams are
// responses read from a callback; a stream with nothing to send is
// suspended and resumed by the hub when there is. Which connections come
// in, and how long a head may take, is the table's (connections.h); what a
// request must be, the rules' (request_rules.h).
#include <microhttpd.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>

#include <arpa/inet.h>

#include <chrono>

#include "platform/os/descriptors.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/serve/connections.h"
#include "platform/screen/serve/network.h"
#include "platform/screen/serve/request_rules.h"
#include "platform/screen/serve/touch_keys.h"
#include "platform/screen/serve/page.h"
#include "platform/screen/serve/screen_text.h"
#include "platform/screen/serve/serve.h"
#include "platform/screen/vga/font.h"

namespace pc {
namespace {

// What a request may take. A request head beyond the memory limit is
// answered 431 (414 for its target alone) and the connection closed.
constexpr size_t kConnectionMemory = 32 * 1024;
constexpr unsigned kIdleSeconds = 10;
constexpr size_t kThreadStack = 256 * 1024;
constexpr size_t kStreamBlock = 8 * 1024;

struct Running {
  MHD_Daemon* daemon = nullptr;
  serve::Limits limits;  // as the open-file limit leaves them
  unsigned connections_wanted = 0;
  long open_file_limit = -1;
  std::unique_ptr<serve::Connections> connections;
  std::unique_ptr<serve::Hub> hub;
  const vga::Font* font = nullptr;
  ServeAddress address;
  std::vector<std::string> urls;
  std::string machine;
  int port = 0;
  std::string token;  // the touch keys', empty without them
  serve::KeyRate key_rate;  // only the network thread touches it
};

std::mutex g_mutex;
std::unique_ptr<Running> g_running;

ScreenSnapshot current_screen() {
  ScreenSnapshot s;
  uint64_t generation = 0;
  screen_snapshot(s, generation);
  return s;
}

MHD_Result answer(MHD_Connection* c, unsigned status, const std::string& body, const char* type,
                  const char* extra_header = nullptr, const char* extra_value = nullptr, bool close = false) {
  MHD_Response* r = MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
  if (!r) return MHD_NO;
  MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, type);
  MHD_add_response_header(r, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
  if (extra_header) MHD_add_response_header(r, extra_header, extra_value);
  // The library then reads nothing more on the connection: no request
  // that came behind a refused one is taken.
  if (close) MHD_add_response_header(r, MHD_HTTP_HEADER_CONNECTION, "close");
  const MHD_Result queued = MHD_queue_response(c, status, r);
  MHD_destroy_response(r);
  return queued;
}

MHD_Result plain(MHD_Connection* c, unsigned status, const char* text) { return answer(c, status, text, "text/plain"); }

MHD_Result refuse(MHD_Connection* c, const serve::Refusal& r) {
  return answer(c, r.status, r.text, "text/plain", r.allow ? MHD_HTTP_HEADER_ALLOW : nullptr, r.allow, true);
}

// The hub parks and wakes a stream through these, with its lock held.
void park(void* connection) { MHD_suspend_connection(static_cast<MHD_Connection*>(connection)); }
void wake(void* connection) { MHD_resume_connection(static_cast<MHD_Connection*>(connection)); }

struct Stream {
  serve::Hub* hub;
  std::shared_ptr<serve::Viewer> viewer;
  int fd = -1;
};

int socket_of(MHD_Connection* c) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
  return info ? info->connect_fd : -1;
}

// Called on the network thread while the connection lives, so its socket
// is its own. A stalled stream is cut off, not ended: the end of its
// chunks could not reach a peer that reads nothing either.
ssize_t stream_read(void* cls, uint64_t, char* buf, size_t max) {
  auto* s = static_cast<Stream*>(cls);
  serve::SocketDrain drain;
  if (s->fd >= 0 && serve::socket_drain(s->fd, drain.unsent, drain.acked) && s->hub->stalled(*s->viewer, drain))
    return MHD_CONTENT_READER_END_WITH_ERROR;
  const ssize_t n = s->hub->take(*s->viewer, buf, max);
  return n < 0 ? MHD_CONTENT_READER_END_OF_STREAM : n;
}

void stream_end(void* cls) {
  auto* s = static_cast<Stream*>(cls);
  s->hub->leave(s->viewer);
  delete s;
}

std::string peer_key(MHD_Connection* c) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  return info ? serve::address_key(info->client_addr) : std::string();
}

MHD_Result serve_events(Running& r, MHD_Connection* c) {
  auto* s = new (std::nothrow) Stream{r.hub.get(), nullptr, socket_of(c)};
  if (!s) return MHD_NO;
  const char* refusal = "too many viewers";
  s->viewer = r.hub->join({park, wake, c}, peer_key(c), &refusal);
  if (!s->viewer) {
    delete s;
    return answer(c, MHD_HTTP_SERVICE_UNAVAILABLE, std::string(refusal) + "\n", "text/plain",
                  MHD_HTTP_HEADER_RETRY_AFTER, "2");
  }
  MHD_Response* res = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, kStreamBlock, stream_read, s, stream_end);
  if (!res) {
    stream_end(s);
    return MHD_NO;
  }
  MHD_add_response_header(res, MHD_HTTP_HEADER_CONTENT_TYPE, "text/event-stream");
  MHD_add_response_header(res, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
  const MHD_Result queued = MHD_queue_response(c, MHD_HTTP_OK, res);
  MHD_destroy_response(res);
  return queued;
}

bool is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

std::string peer_address(MHD_Connection* c) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  char text[INET6_ADDRSTRLEN] = "";
  if (!info || !info->client_addr) return text;
  const sockaddr* a = info->client_addr;
  if (a->sa_family == AF_INET) inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a)->sin_addr, text, sizeof text);
  if (a->sa_family == AF_INET6) inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr, text, sizeof text);
  return text;
}

// A touch key: only with touch keys on and the token (403), within the
// address's rate (429), one of the readout's keys (400), while the readout
// shows its values with no question waiting for its answer and no form or
// setup screen open (409). The page shows the text of a refusal as it is.
MHD_Result serve_key(Running& r, MHD_Connection* c, bool post) {
  const char* token = MHD_lookup_connection_value(c, MHD_HEADER_KIND, "X-Vantor-Token");
  if (!post || r.token.empty() || !token || !serve::token_matches(token, r.token))
    return plain(c, MHD_HTTP_FORBIDDEN, "wrong secret: open the address the readout showed at its start\n");
  if (!r.key_rate.take(peer_address(c), std::chrono::steady_clock::now()))
    return plain(c, MHD_HTTP_TOO_MANY_REQUESTS, "too fast: at most 10 keys a second\n");
  const char* name = MHD_lookup_connection_value(c, MHD_GET_ARGUMENT_KIND, "key");
  const std::vector<int> codes = serve::touch_key_codes(name ? name : "");
  if (codes.empty()) return plain(c, MHD_HTTP_BAD_REQUEST, "not one of the readout's keys\n");
  const ScreenSnapshot now = current_screen();
  if (!now.model_shown) return plain(c, MHD_HTTP_CONFLICT, "the readout is not showing its values\n");
  if (now.model.asking) return plain(c, MHD_HTTP_CONFLICT, "the readout is asking a question at the PC\n");
  push_keys(codes.data(), static_cast<int>(codes.size()));
  return plain(c, MHD_HTTP_OK, "taken\n");
}

// A request with a body: nothing served here takes one.
bool has_body(MHD_Connection* c) {
  const char* length = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
  return (length && std::strcmp(length, "0") != 0) ||
         MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING);
}

MHD_Result collect_header(void* cls, MHD_ValueKind, const char* name, const char* value) {
  static_cast<serve::RequestHead*>(cls)->headers.push_back({name ? name : "", value ? value : ""});
  return MHD_YES;
}

serve::RequestHead head_of(MHD_Connection* c, const char* method, const char* url, const char* version) {
  serve::RequestHead head{method, url, version, {}};
  MHD_get_connection_values(c, MHD_HEADER_KIND, collect_header, &head);
  return head;
}

bool served_by_get(const char* url) {
  return is(url, "/") || is(url, "/big") || is(url, "/screen.json") || is(url, "/events");
}

MHD_Result route(Running& r, MHD_Connection* c, const char* url, const char* method) {
  const char* host = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
  if (host && !serve::host_allowed(host, r.machine)) return plain(c, 421, "not a name of this machine\n");
  const serve::Refusal wrong_method = serve::method_refusal(method, served_by_get(url));
  if (wrong_method.status != 0) return refuse(c, wrong_method);
  const bool get = is(method, "GET") || is(method, "HEAD");
  if (get && (is(url, "/") || is(url, "/big")))
    return answer(c, MHD_HTTP_OK, serve::page_html(*r.font, current_screen(), is(url, "/big")), "text/html; charset=utf-8");
  if (get && is(url, "/screen.json")) return answer(c, MHD_HTTP_OK, serve::screen_json(current_screen()), "application/json");
  if (get && is(url, "/events")) return serve_events(r, c);
  if (is(url, "/keys")) return serve_key(r, c, is(method, "POST"));
  return plain(c, MHD_HTTP_NOT_FOUND, "not found\n");
}

MHD_Result on_request(void* cls, MHD_Connection* c, const char* url, const char* method, const char* version,
                      const char*, size_t* upload_size, void** state) {
  Running& r = *static_cast<Running*>(cls);
  static int seen;
  // The first call comes with the head. A head the rules refuse is
  // answered at once, and the connection closes behind it. A request
  // without a body is answered at the second call, once the library knows
  // it is complete, so that the connection stays open for the next
  // (pipelined) request. One with a body is answered at once, unread, and
  // the connection closes behind it.
  if (!*state) {
    // Named here, on the network thread's first request, for top -H.
    pthread_setname_np(pthread_self(), "vantor-http");
    *state = &seen;
    r.connections->head_arrived(c);
    const serve::Refusal refused = serve::refusal_of(head_of(c, method, url, version));
    if (refused.status != 0) return refuse(c, refused);
    if (!has_body(c)) return MHD_YES;
  }
  *upload_size = 0;
  return route(r, c, url, method);
}

// The library asks at every accept; the table answers from what each
// address holds.
MHD_Result on_accept(void* cls, const sockaddr* address, socklen_t) {
  Running& r = *static_cast<Running*>(cls);
  return r.connections->admit(serve::address_key(address)) ? MHD_YES : MHD_NO;
}

void on_connection(void* cls, MHD_Connection* c, void**, MHD_ConnectionNotificationCode code) {
  Running& r = *static_cast<Running*>(cls);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    r.connections->opened(c, peer_key(c), socket_of(c));
  } else {
    r.connections->closed(c);
  }
}

void on_completed(void* cls, MHD_Connection* c, void**, MHD_RequestTerminationCode) {
  static_cast<Running*>(cls)->connections->answered(c);
}

// Strictness 0: at 1 the library answers a missing Host itself, with its
// status line and headers sent twice; the rules answer it instead.
MHD_Daemon* start_daemon(Running& r, int fd) {
  unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME;
  if (r.address.host.find(':') != std::string::npos) flags |= MHD_USE_IPv6;
  return MHD_start_daemon(flags, 0, on_accept, &r, on_request, &r,
                          MHD_OPTION_LISTEN_SOCKET, fd,
                          MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
                          MHD_OPTION_CONNECTION_LIMIT, r.limits.connections,
                          MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,
                          MHD_OPTION_THREAD_STACK_SIZE, kThreadStack,
                          MHD_OPTION_NOTIFY_CONNECTION, on_connection, &r,
                          MHD_OPTION_NOTIFY_COMPLETED, on_completed, &r,
                          MHD_OPTION_STRICT_FOR_CLIENT, 0,
                          MHD_OPTION_END);
}

std::vector<std::string> urls_of(const std::string& host, int port) {
  std::vector<std::string> hosts;
  if (serve::is_wildcard(host)) hosts = serve::machine_addresses(host == "::");
  if (hosts.empty()) hosts.push_back(serve::is_wildcard(host) ? "127.0.0.1" : host);
  std::vector<std::string> out;
  for (const std::string& h : hosts) out.push_back("http://" + serve::host_for_url(h) + ":" + std::to_string(port) + "/");
  return out;
}

bool start_locked(const ServeAddress& address, std::string& error, const serve::Limits& limits) {
  // The port first: a port in use is the likeliest failure, and says the
  // most.
  const int fd = serve::listen_socket(address.host, address.port, error);
  if (fd < 0) return false;
  auto r = std::make_unique<Running>();
  r->font = vga::vga_font(&error);
  if (!r->font) {
    close(fd);
    return false;
  }
  r->address = address;
  r->machine = serve::machine_name();
  r->port = serve::bound_port(fd);
  // The connections take what descriptors the program does not need.
  r->open_file_limit = open_file_limit();
  r->limits = serve::fit_open_files(limits, r->open_file_limit, descriptors_open());
  r->connections_wanted = limits.connections;
  if (r->limits.connections == 0) {
    close(fd);
    error = "too few descriptors to spare (open files are limited to " + std::to_string(r->open_file_limit) +
            ": ulimit -n)";
    return false;
  }
  try {
    r->connections = std::make_unique<serve::Connections>(r->limits);
    r->hub = std::make_unique<serve::Hub>(r->limits);
  } catch (const std::system_error&) {
    close(fd);
    error = "no thread can be had for the live view";
    return false;
  }
  r->daemon = start_daemon(*r, fd);
  if (!r->daemon) {
    // The library may have closed the socket already: leave it, the
    // program ends.
    error = "the live view's server cannot start (no thread or memory for it)";
    return false;
  }
  r->urls = urls_of(address.host, r->port);
  if (address.keys) {
    r->token = serve::make_token();
    if (r->token.empty()) {
      MHD_stop_daemon(r->daemon);
      error = "no random numbers for the touch keys' secret";
      return false;
    }
  }
  g_running = std::move(r);
  return true;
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
  try {
    return start_locked(address, error, limits);
  } catch (const std::bad_alloc&) {
    error = "not enough memory for the live view";
    return false;
  }
}

void serve_stop() {
  std::unique_ptr<Running> r;
  {
    std::lock_guard lock(g_mutex);
    r = std::move(g_running);
  }
  if (!r) return;
  // No new connections; then every parked stream is woken to end, as the
  // library must find none suspended when it stops.
  const MHD_socket fd = MHD_quiesce_daemon(r->daemon);
  r->hub->stop();
  MHD_stop_daemon(r->daemon);
  if (fd != MHD_INVALID_SOCKET) close(fd);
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
  return g_running ? g_running->urls.front() : std::string();
}

std::vector<std::string> serve_urls() {
  std::lock_guard lock(g_mutex);
  return g_running ? g_running->urls : std::vector<std::string>();
}

std::string serve_keys_url() {
  std::lock_guard lock(g_mutex);
  if (!g_running || g_running->token.empty()) return {};
  return g_running->urls.front() + "#k=" + g_running->token;
}

std::string serve_notice() {
  std::string host;
  std::vector<std::string> urls;
  unsigned connections = 0, wanted = 0;
  long open_files = -1;
  {
    std::lock_guard lock(g_mutex);
    if (!g_running) return {};
    host = g_running->address.host;
    urls = g_running->urls;
    connections = g_running->limits.connections;
    wanted = g_running->connections_wanted;
    open_files = g_running->open_file_limit;
  }
  std::string notice;
  for (const std::string& url : urls) notice += "vantor: live view of the screen at " + url + "\n";
  if (connections < wanted)
    notice += "vantor: live view: at most " + std::to_string(connections) + " connections at once, as open files are limited to " +
              std::to_string(open_files) + " (ulimit -n)\n";
  if (!is_loopback(host))
    notice += "vantor: warning: served on " + host + ", so anyone on that network can see the readout\n";
  const std::string unreachable = serve_keys_warning();
  if (!unreachable.empty()) notice += "vantor: " + unreachable + "\n";
  return notice;
}

std::string serve_keys_warning() {
  std::string host;
  {
    std::lock_guard lock(g_mutex);
    if (!g_running || g_running->token.empty()) return {};
    host = g_running->address.host;
  }
  if (!is_loopback(host)) return {};
  return "touch keys: served on " + host + ", which a phone cannot reach (serve on the PC's address)";
}

}  // namespace pc
