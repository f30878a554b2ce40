/*
 * Opens the listening socket, reads back its port and a connection's send progress, lists the
 * machine's addresses and judges Host headers. The functions share no state: each works from its
 * arguments and asks the system afresh. Hosts travel as text and become binary addresses only
 * inside a call. listen_socket() comes first, and bound_port() then tells which port was given
 * when 0 was asked for.
 */
#include "platform/screen/serve/network.h"

#include <arpa/inet.h>
#include <errno.h>
#include <ifaddrs.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace pc::serve {
namespace {

constexpr int kBacklog = 64;

// A colon is enough to tell the two families apart, since no IPv4 literal has one. It proves
// nothing more, so listen_socket and host_allowed still have inet_pton check the text.
bool is_ipv6(const std::string& host) { return host.find(':') != std::string::npos; }

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool is_ip_literal(const std::string& host) {
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace

bool is_wildcard(const std::string& host) { return host == "0.0.0.0" || host == "::"; }

std::string host_for_url(const std::string& host) { return is_ipv6(host) ? "[" + host + "]" : host; }

std::string bind_error_text(int error_number, const std::string& host, int port) {
  const std::string p = std::to_string(port);
  switch (error_number) {
    case EADDRINUSE: return "port " + p + " is in use";
    case EACCES:
    case EPERM: return "port " + p + " needs privilege (ports below 1024 are for root), take one above 1023";
    case EADDRNOTAVAIL: return host + " is not an address of this machine";
    default: return "cannot listen on " + host_for_url(host) + ":" + p + ": " + std::strerror(error_number);
  }
}

int listen_socket(const std::string& host, int port, std::string& error) {
  sockaddr_storage address{};
  socklen_t length = 0;
  const bool v6 = is_ipv6(host);
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&address);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET6, host.c_str(), &a->sin6_addr) != 1) {
      error = host + " is not an IP address";
      return -1;
    }
    length = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&address);
    a->sin_family = AF_INET;
    a->sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &a->sin_addr) != 1) {
      error = host + " is not an IP address";
      return -1;
    }
    length = sizeof *a;
  }
  const int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = std::string("no socket for the live view: ") + std::strerror(errno);
    return -1;
  }
  // SO_REUSEADDR lets a restart bind past its last run's TIME_WAIT; on
  // Linux it never lets two listen on one port (SO_REUSEPORT would).
  const int on = 1, off = 0;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // A specific address such as ::1 is kept to IPv6. For "::" the option is turned off explicitly,
  // because its default is a system setting.
  if (v6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, host == "::" ? &off : &on, sizeof on);
  // listen() runs only once bind() has succeeded, and either failure leaves its cause in errno.
  // The text is made before close(), which may overwrite errno.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, kBacklog) != 0) {
    error = bind_error_text(errno, host, port);
    close(fd);
    return -1;
  }
  return fd;
}

// 0 means that the socket could not be asked; a bound TCP socket has a port above 0.
int bound_port(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

std::vector<std::string> machine_addresses(bool ipv6) {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    // An interface without an address has a null ifa_addr, so that is tested before the family is
    // read.
    if (!i->ifa_addr || !(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
    char text[INET6_ADDRSTRLEN] = "";
    if (i->ifa_addr->sa_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
    } else if (ipv6 && i->ifa_addr->sa_family == AF_INET6) {
      const in6_addr& a = reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr;
      if (IN6_IS_ADDR_LINKLOCAL(&a)) continue;  // needs a zone, which no address bar takes
      inet_ntop(AF_INET6, &a, text, sizeof text);
    }
    // The text is still empty for other families, and for IPv6 when it was not asked for; such
    // entries add nothing. An address listed twice is given once.
    if (*text && std::find(out.begin(), out.end(), text) == out.end()) out.push_back(text);
  }
  freeifaddrs(list);
  return out;
}

bool socket_drain(int fd, size_t& unsent, uint64_t& acked) {
  int queued = 0;
  tcp_info info{};
  socklen_t length = sizeof info;
  // Both calls must succeed before either output is written, so on false the caller's values are
  // as they were.
  if (ioctl(fd, SIOCOUTQ, &queued) != 0 || getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
    return false;
  unsent = static_cast<size_t>(queued);
  acked = info.tcpi_bytes_acked;
  return true;
}

std::string machine_name() {
  char name[256] = "";
  // The last byte is kept out of the size and stays zero, so even a truncated name is terminated.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// "[::1]:8080" leaves "::1" and is accepted; "Localhost.:80" loses its port, then its dot, and
// matches as "localhost". The port has to go first, or the dot would not be at the end. A bare
// "::1" is refused, as the text after its first colon is not all digits.
bool host_allowed(const std::string& host_header, const std::string& name) {
  std::string host = host_header;
  if (!host.empty() && host[0] == '[') {
    const size_t end = host.find(']');
    if (end == std::string::npos) return false;
    const std::string rest = host.substr(end + 1);
    if (!rest.empty() && (rest[0] != ':' || rest.find_first_not_of("0123456789", 1) != std::string::npos)) return false;
    host = host.substr(1, end - 1);
    return is_ipv6(host) && is_ip_literal(host);
  }
  const size_t colon = host.find(':');
  if (colon != std::string::npos) {
    if (host.find_first_not_of("0123456789", colon + 1) != std::string::npos) return false;
    host.resize(colon);
  }
  if (!host.empty() && host.back() == '.') host.pop_back();  // the root's dot
  if (host.empty()) return false;
  host = lower(host);
  return is_ip_literal(host) || host == "localhost" || (!name.empty() && host == lower(name));
}

}  // namespace pc::serve
