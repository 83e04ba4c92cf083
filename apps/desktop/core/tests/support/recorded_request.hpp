#pragma once
// What the loopback test servers keep of each request and what they answer with, the same on
// every system whatever serves the port.

#include <map>
#include <string>

namespace velune::testing {

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as sent (the absolute URL when sent to a proxy)
  std::multimap<std::string, std::string> headers;  // names lower-cased
  std::string body;                                 // the exact bytes

  // The only value of a header, or "<absent>" / "<repeated>".
  std::string header(const std::string& lower_name) const;
  // The target up to its query.
  std::string path() const;
};

struct CannedResponse {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::string location;  // sent as Location when not empty
};

// Lower-cases ASCII letters only, as header names are compared.
std::string lower_ascii(std::string text);

}  // namespace velune::testing
