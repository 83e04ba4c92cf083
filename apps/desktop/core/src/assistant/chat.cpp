// Placeholder until the chat lands.
#include "assistant/chat.hpp"

namespace velune {

Result<std::string> assistant_chat(const std::string&, const std::string&) {
  return make_error("助手对话尚不可用");
}

}  // namespace velune
