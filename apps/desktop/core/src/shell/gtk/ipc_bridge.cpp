// The page's bridge: requests arrive through a script message handler with reply; commands go
// to the core and their answers come back to the main loop.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/secret_text.hpp"
#include "shell/bridge/bridge_protocol.hpp"
#include "shell/bridge/bridge_script.hpp"
#include "shell/bridge/page_operations.hpp"
#include "shell/bridge/url_policy.hpp"
#include "shell/glib/answer_queue.hpp"
#include "shell/glib/main_loop.hpp"
#include "shell/gtk/shell_state.hpp"
#include "shell/gtk/webkit_ptr.hpp"

namespace velune::shell {

namespace {

constexpr const char* kForeignPage = "the bridge answers only the application's own page";

// One request waiting for its answer; created, answered and freed on the main thread. It holds
// the reply and nothing else of the message. The message's value lives in WebKit's shared
// script context, which WebKit drops after about 10 s without messages; holding that context
// (needed to make an answer value) past then left this process owning a JavaScriptCore VM that
// WebKit had let go, and a late answer was followed by a crash in the VM's teardown. So every
// answer travels as the reply's message text, which needs no script value at all: the bridge's
// script world takes it from the rejection and the page's half decodes it.
class PendingReply {
 public:
  explicit PendingReply(WebKitScriptMessageReply* reply)
      : m_reply(webkit_script_message_reply_ref(reply)) {}
  ~PendingReply() {
    if (!m_answered) webkit_script_message_reply_return_error_message(m_reply.get(), "no answer");
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(const std::string& text) {
    if (m_answered) return;
    m_answered = true;
    webkit_script_message_reply_return_error_message(m_reply.get(), text.c_str());
  }

 private:
  ScriptMessageReplyPtr m_reply;
  bool m_answered = false;
};

// The requests waiting for their answers, by number; main thread only. Command threads carry
// just the number, so no reply is ever touched, or released, off the main thread.
class WaitingReplies {
 public:
  using Id = std::uint64_t;

  Id add(WebKitScriptMessageReply* reply) {
    const Id id = ++m_last;
    m_waiting.try_emplace(id, reply);
    return id;
  }
  // Answers and forgets the request; a number answered already is ignored.
  void answer(Id id, const std::string& text) {
    auto node = m_waiting.extract(id);
    if (!node.empty()) node.mapped().answer(text);
  }

 private:
  Id m_last = 0;
  std::unordered_map<Id, PendingReply> m_waiting;
};

using ReplyId = WaitingReplies::Id;

// Both live as long as the process: commands still running at exit may post answers, and no
// reply is released while the process ends.
struct BridgeQueues {
  AnswerQueue answers{nullptr};
  WaitingReplies waiting;
};
BridgeQueues& queues() {
  static auto* queues = new BridgeQueues;
  return *queues;
}

// From any thread: the answer is sent from the main loop.
void post_answer(ReplyId pending, std::string text) {
  queues().answers.post(
      [pending](const std::string& answer) { queues().waiting.answer(pending, answer); },
      std::move(text));
}

void answer_now(ReplyId pending, const Result<ordered_json>& result) {
  queues().waiting.answer(pending, answer_text(result));
}

void handle_open(const json& args, ReplyId pending) {
  auto url = decode_open_args(args);
  if (!url) return answer_now(pending, std::move(url).take_error());
  open_external(url.value(), [pending](Status status) {
    if (status)
      answer_now(pending, ordered_json(nullptr));
    else
      answer_now(pending, make_error(status.error()));
  });
}

void route_request(ShellState& state, BridgeRequest request, ReplyId pending) {
  const Route route = route_of(request.cmd);
  switch (route) {
    case Route::command:
      if (state.core->submit(
              std::move(request.cmd), std::move(request.args),
              [pending](CommandResult result) { post_answer(pending, answer_text(result)); }))
        queues().answers.deliver_within(AnswerQueue::kQuickAnswer);
      return;
    case Route::event_listen:
    case Route::event_unlisten:
    case Route::event_ack:
      return answer_now(pending, run_event_operation(*state.flow, route, request.args));
    case Route::link_open:
      return handle_open(request.args, pending);
    case Route::app_restart:
      answer_now(pending, ordered_json(nullptr));
      post(restart_application);
      return;
    case Route::refused:
      return answer_now(pending, make_error(refused_text(request.cmd)));
  }
}

// Refusals before dispatch, in the answer's own form.
gboolean refuse(WebKitScriptMessageReply* reply, std::string_view text) {
  webkit_script_message_reply_return_error_message(
      reply, answer_text(make_error(std::string(text))).c_str());
  return TRUE;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto& state = *static_cast<ShellState*>(data);
  // The signal does not name the sending frame. Only the bridge's script world can post here,
  // and only our top frame has that world's script (see make_content_manager); the view must
  // still show our page.
  const char* uri = webkit_web_view_get_uri(state.view);
  if (!uri || !is_app_uri(uri)) return refuse(reply, kForeignPage);
  if (!jsc_value_is_string(message)) return refuse(reply, "bad bridge request: not a string");
  // Read at once: nothing of the message's script context is kept past this call.
  GCharPtr text(jsc_value_to_string(message));
  auto request = parse_bridge_request(text.get());
  // A request that saved a key leaves no copy in what we own (the page's own copies are the
  // web engine's).
  if (std::string_view(text.get()).find("apiKey") != std::string_view::npos) {
    platform::wipe_memory(text.get(), std::strlen(text.get()));
  }
  if (!request) return refuse(reply, request.error());
  route_request(state, std::move(request).value(), queues().waiting.add(reply));
  return TRUE;
}

// Only our own pages get the scripts; a foreign page never sees the bridge. `world`: null for
// the page's own script world.
void add_top_frame_script(WebKitUserContentManager* manager, const std::string& source,
                          const char* world = nullptr) {
  const std::string pattern = script_url_pattern();
  const gchar* const allow[] = {pattern.c_str(), nullptr};
  constexpr auto frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
  constexpr auto time = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
  const UserScriptPtr script(
      world ? webkit_user_script_new_for_world(source.c_str(), frames, time, world, allow, nullptr)
            : webkit_user_script_new(source.c_str(), frames, time, allow, nullptr));
  webkit_user_content_manager_add_script(manager, script.get());
}

}  // namespace

GObjectPtr<WebKitUserContentManager> make_content_manager(ShellState& state) {
  GObjectPtr<WebKitUserContentManager> owned(webkit_user_content_manager_new());
  WebKitUserContentManager* manager = owned.get();
  // The handler exists only in the bridge's script world, which page scripts and frames cannot
  // enter; its script goes to our top frame alone.
  add_top_frame_script(manager, bridge_world_script(), kScriptWorld);
  add_top_frame_script(manager, bridge_script());
  // Sends a click on a link that would open a new window to the system's handler instead.
  add_top_frame_script(manager, link_script());
  g_signal_connect(manager,
                   (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(on_message), &state);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kMessageHandler,
                                                                         kScriptWorld);
  return owned;
}

}  // namespace velune::shell
