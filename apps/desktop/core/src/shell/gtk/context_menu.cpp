// The web view's right-click menu: WebKit's own offers browser actions (back, reload, inspect)
// in the engine's language. The page gets a short one in Chinese instead, with what the spot
// clicked allows: copy where text is selected, paste and select all where text can be typed.
// Where none of these applies no menu opens. The terminal shows a menu of its own (the page's).
#include "shell/gtk/shell_state.hpp"

namespace velune::shell {

namespace {

void add(WebKitContextMenu* menu, WebKitContextMenuAction action, const char* label) {
  webkit_context_menu_append(
      menu, webkit_context_menu_item_new_from_stock_action_with_label(action, label));
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer) {
  const guint context = webkit_hit_test_result_get_context(hit);
  const bool selection = (context & WEBKIT_HIT_TEST_RESULT_CONTEXT_SELECTION) != 0;
  const bool editable = (context & WEBKIT_HIT_TEST_RESULT_CONTEXT_EDITABLE) != 0;
  webkit_context_menu_remove_all(menu);
  if (editable && selection) add(menu, WEBKIT_CONTEXT_MENU_ACTION_CUT, "剪切");
  if (selection) add(menu, WEBKIT_CONTEXT_MENU_ACTION_COPY, "复制");
  if (editable) {
    add(menu, WEBKIT_CONTEXT_MENU_ACTION_PASTE, "粘贴");
    add(menu, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, "全选");
  }
  // An empty menu is not shown.
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

}  // namespace

void install_context_menu(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace velune::shell
