// The content type of an asset as GIO's shared MIME database sees it.
#include <gio/gio.h>

#include <algorithm>

#include "common/gobject_ptr.hpp"
#include "shell/bridge/assets.hpp"

namespace velune::shell {

std::string guess_mime_type(std::string_view name, std::string_view bytes) {
  const std::string file_name(name);
  const std::size_t sniff = std::min<std::size_t>(bytes.size(), 4096);
  gboolean uncertain = FALSE;
  GCharPtr type(g_content_type_guess(
      file_name.c_str(), reinterpret_cast<const guchar*>(bytes.data()), sniff, &uncertain));
  GCharPtr mime(type ? g_content_type_get_mime_type(type.get()) : nullptr);
  std::string result = mime ? mime.get() : "";
  // Without a MIME database GIO only tells text from binary, which a module script refuses.
  if (result.empty() || result == "application/octet-stream" || result == "text/plain") {
    std::string by_name = mime_type_by_name(name);
    if (by_name != "application/octet-stream" || result.empty()) return by_name;
  }
  return result;
}

}  // namespace velune::shell
