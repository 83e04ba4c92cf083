// The page's bridge: requests arrive through a script message handler with reply; commands go
// to the dispatcher and their answers come back to the main loop.
#include <string>

#include "shell/bridge/answer_queue.hpp"
#include "shell/bridge/bridge_protocol.hpp"
#include "shell/bridge/bridge_script.hpp"
#include "shell/bridge/url_policy.hpp"
#include "shell/gtk/shell_state.hpp"

namespace velune::shell {

namespace {

constexpr const char* kForeignPage = "the bridge answers only the application's own page";

// One request waiting for its answer; created, answered and freed on the main thread.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : m_reply(webkit_script_message_reply_ref(reply)),
        m_context(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    if (!m_answered) webkit_script_message_reply_return_error_message(m_reply, "no answer");
    webkit_script_message_reply_unref(m_reply);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(const std::string& text) {
    if (m_answered) return;
    m_answered = true;
    GObjectPtr<JSCValue> value(jsc_value_new_string(m_context.get(), text.c_str()));
    webkit_script_message_reply_return_value(m_reply, value.get());
  }

 private:
  WebKitScriptMessageReply* m_reply;
  GObjectPtr<JSCContext> m_context;
  bool m_answered = false;
};

// Lives as long as the process: commands still running at exit may post to it.
AnswerQueue& answer_queue() {
  static auto* queue = new AnswerQueue(nullptr);
  return *queue;
}

// From any thread: the answer is sent from the main loop.
void post_answer(PendingReply* pending, std::string text) {
  answer_queue().post(
      [pending](const std::string& answer) {
        pending->answer(answer);
        delete pending;
      },
      std::move(text));
}

void answer_now(PendingReply* pending, const Result<ordered_json>& result) {
  pending->answer(answer_text(result));
  delete pending;
}

void handle_event_operation(ShellState& state, Route route, const json& args,
                            PendingReply* pending) {
  EventFlow& flow = *state.flow;
  if (route == Route::event_listen) {
    auto decoded = decode_listen_args(args);
    if (!decoded) return answer_now(pending, std::move(decoded).take_error());
    const ListenArgs& listen = decoded.value();
    return answer_now(pending,
                      ordered_json(flow.listen(listen.event, listen.handler, listen.acknowledges)));
  }
  if (route == Route::event_unlisten) {
    auto decoded = decode_unlisten_args(args);
    if (!decoded) return answer_now(pending, std::move(decoded).take_error());
    flow.unlisten(decoded.value().event, decoded.value().listener);
    return answer_now(pending, ordered_json(nullptr));
  }
  auto decoded = decode_ack_args(args);
  if (!decoded) return answer_now(pending, std::move(decoded).take_error());
  flow.ack(decoded.value().listener, decoded.value().units);
  answer_now(pending, ordered_json(nullptr));
}

void handle_open(const json& args, PendingReply* pending) {
  auto url = decode_open_args(args);
  if (!url) return answer_now(pending, std::move(url).take_error());
  open_external(url.value(), [pending](Status status) {
    if (status)
      answer_now(pending, ordered_json(nullptr));
    else
      answer_now(pending, make_error(status.error()));
  });
}

gboolean restart_soon(gpointer) {
  restart_application();
  return G_SOURCE_REMOVE;
}

void route_request(ShellState& state, BridgeRequest request, PendingReply* pending) {
  const Route route = route_of(request.cmd);
  switch (route) {
    case Route::command:
      if (!state.dispatcher) return answer_now(pending, make_error("no command handler"));
      state.dispatcher->submit(
          std::move(request.cmd), std::move(request.args),
          [pending](CommandResult result) { post_answer(pending, answer_text(result)); });
      return;
    case Route::event_listen:
    case Route::event_unlisten:
    case Route::event_ack:
      return handle_event_operation(state, route, request.args, pending);
    case Route::shell_open:
      return handle_open(request.args, pending);
    case Route::process_restart:
      answer_now(pending, ordered_json(nullptr));
      g_idle_add(restart_soon, nullptr);
      return;
    case Route::refused:
      return answer_now(pending, make_error(refused_text(request.cmd)));
  }
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto& state = *static_cast<ShellState*>(data);
  // The signal does not name the sender: the view must show our page, and decide-policy keeps
  // every frame on our origin.
  const char* uri = webkit_web_view_get_uri(state.view);
  if (!uri || !is_app_uri(uri)) {
    webkit_script_message_reply_return_error_message(reply, kForeignPage);
    return TRUE;
  }
  if (!jsc_value_is_string(message)) {
    webkit_script_message_reply_return_error_message(reply, "bad bridge request: not a string");
    return TRUE;
  }
  GCharPtr text(jsc_value_to_string(message));
  auto request = parse_bridge_request(text.get());
  if (!request) {
    webkit_script_message_reply_return_error_message(reply, request.error().c_str());
    return TRUE;
  }
  auto* pending = new PendingReply(reply, jsc_value_get_context(message));
  route_request(state, std::move(request).value(), pending);
  return TRUE;
}

void add_top_frame_script(WebKitUserContentManager* manager, const std::string& source) {
  // Only our own pages get the scripts; a foreign page never sees the bridge.
  const std::string pattern = app_url("/*");
  const gchar* const allow[] = {pattern.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace

WebKitUserContentManager* make_content_manager(ShellState& state) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  add_top_frame_script(manager, bridge_script());
  for (const Plugin& plugin : *state.plugins) {
    for (const std::string& source : plugin.scripts) add_top_frame_script(manager, source);
  }
  g_signal_connect(manager,
                   (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(on_message), &state);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kMessageHandler,
                                                                         nullptr);
  return manager;
}

}  // namespace velune::shell
