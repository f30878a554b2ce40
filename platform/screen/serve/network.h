// The live view's side of the network, apart from HTTP: the listening
// socket and what its errors mean, the machine's addresses for a server on
// every interface, and which Host names a request may carry.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pc::serve {

// A listening TCP socket on `host` (an IPv4 or IPv6 literal) and `port`
// (0: any free one), or -1 with the reason in `error`. It takes only the
// reuse a restart needs (a port left in TIME_WAIT), never a port that
// another program listens on. IPv6 "::" also takes IPv4.
int listen_socket(const std::string& host, int port, std::string& error);
// The reason for a failed bind, as the operator reads it.
std::string bind_error_text(int error_number, const std::string& host, int port);
// The port a socket is bound to.
int bound_port(int fd);

// What a connected TCP socket holds: bytes sent and not yet acknowledged
// by the peer, and the bytes it has acknowledged in all. False when the
// system cannot tell.
bool socket_drain(int fd, size_t& unsent, uint64_t& acked);

// "0.0.0.0" or "::": every interface.
bool is_wildcard(const std::string& host);
// The machine's addresses that another device can reach: interfaces that
// are up, without loopback and IPv6 link-local ones; IPv4 only unless
// `ipv6` is set. In the order the system lists them.
std::vector<std::string> machine_addresses(bool ipv6);

// A request's Host (with or without a port) is acceptable when it names
// an IP literal, localhost or `machine_name`, the answer to a DNS name
// that a web page could have pointed at this machine being anything else.
bool host_allowed(const std::string& host_header, const std::string& machine_name);
std::string machine_name();

// "[::1]" for an IPv6 literal, the host itself otherwise.
std::string host_for_url(const std::string& host);

}  // namespace pc::serve
