#pragma once
// RAII handles for GLib objects and errors, so no path can return without releasing them.

#include <glib-object.h>

#include <memory>
#include <string>

namespace velune {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

class GErrorPtr {
 public:
  GErrorPtr() = default;
  GErrorPtr(const GErrorPtr&) = delete;
  GErrorPtr& operator=(const GErrorPtr&) = delete;
  ~GErrorPtr() { reset(); }

  // For GLib calls that take GError**; any earlier error is released first.
  GError** out() {
    reset();
    return &m_error;
  }
  GError* get() const { return m_error; }
  explicit operator bool() const { return m_error != nullptr; }
  std::string message() const { return m_error && m_error->message ? m_error->message : ""; }
  void reset() {
    if (m_error) g_error_free(m_error);
    m_error = nullptr;
  }

 private:
  GError* m_error = nullptr;
};

struct GFreeDeleter {
  void operator()(gpointer data) const { g_free(data); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GBytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

struct GSourceUnref {
  void operator()(GSource* source) const { g_source_unref(source); }
};
using GSourcePtr = std::unique_ptr<GSource, GSourceUnref>;

struct GMainContextUnref {
  void operator()(GMainContext* context) const { g_main_context_unref(context); }
};
using GMainContextPtr = std::unique_ptr<GMainContext, GMainContextUnref>;

}  // namespace velune
