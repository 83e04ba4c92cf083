#pragma once
// Reading a streamed chat-completions answer: server-sent events whose data are chunk
// documents, ended by "data: [DONE]".

#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace velune {

// Whether an answer with this content type (or, when the server names another, this first
// piece of its body) is a stream of events.
bool is_event_stream(std::string_view content_type, std::string_view first_piece);

class ChatStreamReader {
 public:
  // Takes the next bytes of the stream, in any cut; answers the reply text they complete
  // (empty when none).
  std::string feed(std::string_view bytes);
  // The whole reply once the stream has ended, or the error it carried ("空响应" when no
  // content came at all).
  Result<std::string> finish();

 private:
  void take_line(std::string_view line, std::string& delta);
  void dispatch(std::string& delta);

  std::string m_line;  // a line not yet ended
  std::string m_data;  // the data lines of the event being read
  bool m_has_data = false;
  std::string m_text;  // the reply so far
  bool m_has_content = false;
  bool m_done = false;  // "[DONE]" came: anything after it is ignored
  std::optional<std::string> m_error;
};

}  // namespace velune
