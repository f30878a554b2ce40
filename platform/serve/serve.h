// The read-only live view of the screen over HTTP: the page at "/", its
// event stream at "/events" and a JSON snapshot at "/screen.json"; every
// other request is answered 404, whatever its method. Nothing from the
// network reaches the keyboard or the screen. The server runs on threads of
// its own and reads the cell buffer only through its snapshot.
#pragma once
#include <string>

#include "platform/serve/hub.h"

namespace pc {

// "[ADDRESS:]PORT": the address defaults to 127.0.0.1; an IPv6 address is
// written in brackets ("[::1]:8080"). False, with the reason, when it is not
// one.
struct ServeAddress {
  std::string host = "127.0.0.1";
  int port = 0;
};
bool parse_serve_address(const std::string& text, ServeAddress& out, std::string& error);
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
// The start-up notices: where the view is, and a warning when the address
// is not a loopback one.
std::string serve_notice();

}  // namespace pc
