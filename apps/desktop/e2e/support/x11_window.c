/* What the end-to-end tests do to the window that WebDriver cannot: the window manager's and
 * the user's part, on the X display of $DISPLAY.
 *   x11-window list            each mapped top-level window: "<role>\t<title>"
 *   x11-window close ROLE      asks the window with that role to close (WM_DELETE_WINDOW), as
 *                              a window manager does when the user closes it
 *   x11-window keys TITLE K... with the pointer over the window of that title (and no role),
 *                              presses each key, "alt+e" style, through XTEST
 * Exit status 0, or 1 when no such window is mapped, 2 on a usage error. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char *text_property(Display *display, Window window, const char *name, Atom type) {
  Atom actual;
  int format;
  unsigned long count, after;
  unsigned char *value = NULL;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False, type,
                         &actual, &format, &count, &after, &value) != Success || !value) {
    return NULL;
  }
  return (char *)value;
}

static int mapped(Display *display, Window window) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

/* The mapped top-level window whose role (or, with no role wanted, title) matches. */
static Window find(Display *display, const char *role, const char *title, int list) {
  Window root_return, parent, *children = NULL;
  unsigned int count = 0;
  Window found = 0;
  XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count);
  for (unsigned int i = 0; i < count && !found; ++i) {
    if (!mapped(display, children[i])) continue;
    char *its_role = text_property(display, children[i], "WM_WINDOW_ROLE", XA_STRING);
    char *its_title =
        text_property(display, children[i], "_NET_WM_NAME", XInternAtom(display, "UTF8_STRING", False));
    if (list) {
      printf("%s\t%s\n", its_role ? its_role : "", its_title ? its_title : "");
    } else if (role && its_role && strcmp(role, its_role) == 0) {
      found = children[i];
    } else if (title && !its_role && its_title && strcmp(title, its_title) == 0) {
      found = children[i];
    }
    if (its_role) XFree(its_role);
    if (its_title) XFree(its_title);
  }
  if (children) XFree(children);
  return found;
}

static void press(Display *display, const char *spec) {
  char copy[64];
  snprintf(copy, sizeof copy, "%s", spec);
  KeyCode held[4];
  int holding = 0;
  char *part = strtok(copy, "+");
  while (part) {
    char *next = strtok(NULL, "+");
    const char *name = part;
    if (next) name = strcmp(part, "alt") == 0 ? "Alt_L" : strcmp(part, "ctrl") == 0 ? "Control_L" : "Shift_L";
    KeyCode code = XKeysymToKeycode(display, XStringToKeysym(name));
    XTestFakeKeyEvent(display, code, True, 0);
    if (next && holding < 4) {
      held[holding++] = code;
    } else {
      XTestFakeKeyEvent(display, code, False, 0);
    }
    part = next;
  }
  while (holding > 0) XTestFakeKeyEvent(display, held[--holding], False, 0);
  XSync(display, False);
}

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  Display *display = XOpenDisplay(NULL);
  if (!display) return 2;
  if (strcmp(argv[1], "list") == 0) {
    find(display, NULL, NULL, 1);
    return 0;
  }
  if (strcmp(argv[1], "close") == 0 && argc == 3) {
    Window window = find(display, argv[2], NULL, 0);
    if (!window) return 1;
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    return 0;
  }
  if (strcmp(argv[1], "keys") == 0 && argc >= 4) {
    Window window = find(display, NULL, argv[2], 0);
    if (!window) return 1;
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    XWarpPointer(display, None, window, 0, 0, 0, 0, attributes.width / 2, attributes.height / 2);
    XSync(display, False);
    for (int i = 3; i < argc; ++i) press(display, argv[i]);
    return 0;
  }
  return 2;
}
