#include "platform/download_url.hpp"

#include "common/json_file.hpp"

namespace velune::platform::windows {

std::optional<std::string> download_url(const json& document) {
  // One object at a time: the document may lack any of the members or hold it as another type.
  const json* url = json_at(document, {"downloads", "windows", "url"});
  if (url && url->is_string()) return url->get<std::string>();
  return std::nullopt;
}

}  // namespace velune::platform::windows
