// The read-only live view of the screen over HTTP: the page at "/", its
// event stream at "/events" and a JSON snapshot at "/screen.json", to GET
// and HEAD (POST there is answered 405, a method other than these three
// 501, any other path 404). Nothing from the network reaches the keyboard
// or the screen but the touch keys, when they are served. The server runs
// on threads of its own and reads the cell buffer only through its
// snapshot.
#pragma once
#include <string>
#include <vector>

#include "platform/screen/serve/hub.h"

namespace pc {

// Where to listen: an IP address (IPv4 or IPv6) and a port.
// With `keys`, the page offers touch keys to whoever holds the address
// with its token (serve_keys_url()); without, /keys answers 403.
struct ServeAddress {
  std::string host = "127.0.0.1";
  int port = 0;
  bool keys = false;
};
// 127.x.x.x, ::1 or localhost: only this machine can reach it.
bool is_loopback(const std::string& host);

// Binds and starts serving; false, with the reason, when it cannot. Port 0
// takes a free port (tests); serve_port() tells which.
bool serve_start(const ServeAddress& address, std::string& error,
                 const serve::Limits& limits = serve::Limits());
void serve_stop();
int serve_port();
int serve_viewers();  // event streams open now
// The address to open, "http://127.0.0.1:8080/".
std::string serve_url();
// Every address it can be opened at: one, or for a server on every
// interface one for each of the machine's addresses.
std::vector<std::string> serve_urls();
// The address with the touch keys' token in its fragment ("#k=..."), which
// browsers never send nor log; empty without touch keys.
std::string serve_keys_url();
// The start-up notices: where the view is, and a warning when the address
// is not a loopback one.
std::string serve_notice();
// With touch keys on a loopback address, which no phone can reach, the
// warning that says so (without a program's name); else empty.
std::string serve_keys_warning();

}  // namespace pc
