#pragma once
// RAII handles for WebKit's boxed types, which have release functions of their own; WebKit's
// GObjects use GObjectPtr.

#include <webkit2/webkit2.h>

#include "common/gobject_ptr.hpp"

namespace velune::shell {

using UserScriptPtr = GHandle<WebKitUserScript, webkit_user_script_unref>;
using ScriptMessageReplyPtr = GHandle<WebKitScriptMessageReply, webkit_script_message_reply_unref>;
using ApplicationInfoPtr = GHandle<WebKitApplicationInfo, webkit_application_info_unref>;

}  // namespace velune::shell
