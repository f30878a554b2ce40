#include "platform/screen/serve/request_rules.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

namespace pc::serve {
namespace {

constexpr unsigned kBadRequest = 400;
constexpr unsigned kMethodNotAllowed = 405;
constexpr unsigned kNotImplemented = 501;

// A header name is a token: letters, digits and a few marks, nothing else
// (the library takes "Host :" as a name "Host " that no lookup finds).
bool is_token(const std::string& name) {
  static const char* const kMarks = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
           (u != 0 && std::strchr(kMarks, c) != nullptr);
  });
}

// A value holds visible characters, spaces and tabs (and bytes past ASCII,
// which some clients send in names of files); a control character is a
// line end or a NUL smuggled into it.
bool is_clean_value(const std::string& value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\t') || u == 0x7F;
  });
}

bool is_known_method(const std::string& method) {
  return method == "GET" || method == "HEAD" || method == "POST";
}

}  // namespace

std::vector<std::string> values_of(const RequestHead& head, const char* name) {
  std::vector<std::string> out;
  for (const HeaderLine& h : head.headers)
    if (strcasecmp(h.name.c_str(), name) == 0) out.push_back(h.value);
  return out;
}

Refusal refusal_of(const RequestHead& head) {
  for (const HeaderLine& h : head.headers) {
    if (!is_token(h.name)) return {kBadRequest, "a header name holds a space or a mark no name may\n"};
    if (!is_clean_value(h.value)) return {kBadRequest, "a header value holds a control character\n"};
  }
  const size_t hosts = values_of(head, "Host").size();
  if (hosts > 1) return {kBadRequest, "Host is given more than once\n"};
  if (hosts == 0 && head.version == "HTTP/1.1") return {kBadRequest, "a Host header is required\n"};
  const size_t lengths = values_of(head, "Content-Length").size();
  if (lengths > 1) return {kBadRequest, "Content-Length is given more than once\n"};
  if (lengths == 1 && !values_of(head, "Transfer-Encoding").empty())
    return {kBadRequest, "Content-Length is given with Transfer-Encoding\n"};
  if (!is_known_method(head.method)) return {kNotImplemented, "not implemented\n"};
  return {};
}

Refusal method_refusal(const std::string& method, bool served_by_get) {
  if (served_by_get && method == "POST") return {kMethodNotAllowed, "only GET and HEAD here\n", "GET, HEAD"};
  return {};
}

}  // namespace pc::serve
