/*
 * Turns the raw bytes of an event stream into reply text. feed() cuts the bytes into lines,
 * take_line() gathers the data lines of one event, and the blank line that closes the event makes
 * dispatch() parse it and add its text to the reply. Unfinished lines and events stay in the
 * reader between calls, so one reader serves one stream, fed in order, and finish() comes last.
 */
#include "assistant/chat_stream.hpp"

#include <cctype>

#include "common/json_body.hpp"

namespace velune {

namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // Only the text is lowered, so the prefix has to be passed in lower case.
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// The text of a chunk's first choice: its delta, or a whole message from servers that send one.
const json* chunk_content(const json& chunk) {
  const auto choices = chunk.find("choices");
  if (choices == chunk.end() || !choices->is_array() || choices->empty()) return nullptr;
  const json& choice = choices->front();
  if (!choice.is_object()) return nullptr;
  for (const char* member : {"delta", "message"}) {
    const auto part = choice.find(member);
    if (part == choice.end() || !part->is_object()) continue;
    const auto content = part->find("content");
    // A delta without string content, such as one that carries just a role, falls through to
    // "message" and then to nullptr.
    if (content != part->end() && content->is_string()) return &*content;
  }
  return nullptr;
}

std::string error_text(const json& error) {
  if (error.is_object()) {
    const auto message = error.find("message");
    if (message != error.end() && message->is_string()) return message->get<std::string>();
  }
  if (error.is_string()) return error.get<std::string>();
  // Invalid UTF-8 in the value is replaced here; the default error handler would throw.
  return error.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

bool is_event_stream(std::string_view content_type, std::string_view first_piece) {
  if (starts_with_ignoring_case(content_type, "text/event-stream")) return true;
  while (!first_piece.empty() && (first_piece.front() == ' ' || first_piece.front() == '\n' ||
                                  first_piece.front() == '\r')) {
    first_piece.remove_prefix(1);
  }
  return first_piece.starts_with("data:");
}

std::string ChatStreamReader::feed(std::string_view bytes) {
  std::string delta;
  while (!bytes.empty()) {
    const auto end = bytes.find('\n');
    if (end == std::string_view::npos) {
      m_line.append(bytes);
      break;
    }
    m_line.append(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
    // The CR may have come in an earlier piece than its LF, so it is removed from the assembled
    // line.
    if (m_line.ends_with('\r')) m_line.pop_back();
    take_line(m_line, delta);
    m_line.clear();
  }
  return delta;
}

void ChatStreamReader::take_line(std::string_view line, std::string& delta) {
  if (line.empty()) return dispatch(delta);
  if (line.front() == ':') return;  // a comment: servers keep the connection alive with them
  const auto colon = line.find(':');
  const std::string_view field = line.substr(0, colon);
  if (field != "data") return;  // event names, ids and retry hints change nothing here
  std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
  if (value.starts_with(' ')) value.remove_prefix(1);
  if (m_has_data) m_data += '\n';
  m_data.append(value);
  m_has_data = true;
}

void ChatStreamReader::dispatch(std::string& delta) {
  if (!m_has_data) return;
  std::string data = std::move(m_data);
  // The event's state is reset before the early returns below, so an ignored event leaves nothing
  // behind for the next one.
  m_data.clear();
  m_has_data = false;
  if (m_done || m_error) return;
  if (data == "[DONE]") {
    m_done = true;
    return;
  }
  auto parsed = decode_json_body(data);
  if (!parsed || !parsed.value().is_object()) return;  // not a chunk: nothing of the reply in it
  const json& chunk = parsed.value();
  if (const auto error = chunk.find("error"); error != chunk.end() && !error->is_null()) {
    m_error = "API 错误: " + error_text(*error);
    return;
  }
  if (const json* content = chunk_content(chunk)) {
    const auto& text = content->get_ref<const std::string&>();
    m_text += text;
    delta += text;
    // Set for an empty string too: a reply whose content is "" finishes as empty text, not as
    // "空响应".
    m_has_content = true;
  }
}

// Of the two newlines fed here, the first ends a line left in m_line and the second is the blank
// line that dispatches its event. An error takes precedence over text received before it.
Result<std::string> ChatStreamReader::finish() {
  // An event the server did not end with a blank line before it hung up.
  feed("\n\n");
  if (m_error) return make_error(*m_error);
  if (!m_has_content) return make_error("空响应");
  return m_text;
}

}  // namespace velune
