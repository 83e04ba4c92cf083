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
  explicit GErrorPtr(GError* error) : m_error(error) {}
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

// A handle for any GLib type released by a function of its own (g_bytes_unref,
// g_variant_unref, webkit_user_script_unref, ...).
template <class T, void (*Release)(T*)>
struct GReleaser {
  void operator()(T* handle) const {
    if (handle) Release(handle);
  }
};
template <class T, void (*Release)(T*)>
using GHandle = std::unique_ptr<T, GReleaser<T, Release>>;

struct GFreeDeleter {
  void operator()(gpointer data) const { g_free(data); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

using GBytesPtr = GHandle<GBytes, g_bytes_unref>;
using GSourcePtr = GHandle<GSource, g_source_unref>;
using GMainContextPtr = GHandle<GMainContext, g_main_context_unref>;
using GVariantPtr = GHandle<GVariant, g_variant_unref>;

}  // namespace velune
