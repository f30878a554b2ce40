// What a request must be before the live view answers it, judged from its
// head as the library has read it: the method, the version, every header
// line (a name can come more than once). The library has refused what it
// could not read at all; these are the requests it takes and no answer
// here should: a second Host or Content-Length (which two programs on the
// way could read differently), a header name with a space in it, a control
// character in a value, a method nothing here serves.
#pragma once
#include <string>
#include <vector>

namespace pc::serve {

struct HeaderLine {
  std::string name, value;
};

struct RequestHead {
  std::string method, path, version;
  std::vector<HeaderLine> headers;
};

// `status` 0: the request may go on. Otherwise its answer: the status, its
// one-line body, and for 405 the methods the path takes.
struct Refusal {
  unsigned status = 0;
  const char* text = "";
  const char* allow = nullptr;
};

// The head alone, before the path is looked at: its header lines, its Host
// and Content-Length, and its method (501 for any but GET, HEAD and POST).
Refusal refusal_of(const RequestHead& head);
// POST on a path that serves GET and HEAD (`served_by_get`): 405.
Refusal method_refusal(const std::string& method, bool served_by_get);

// The values of every header line named `name` (case-insensitively).
std::vector<std::string> values_of(const RequestHead& head, const char* name);

}  // namespace pc::serve
