/*
 * Turns a redirect's Location header into the next request of an HTTP exchange: the absolute URL,
 * whether it may be followed, and the method to use. Both URLs are split into parts, the reference
 * borrows from the base what it lacks, and the parts are joined again. The functions share no
 * state. The policy check reads the scheme of its target, so a relative location has to be
 * resolved before it is checked.
 */
#include "platform/redirect_target.hpp"

#include <cctype>
#include <vector>

namespace velune::platform::windows {

namespace {

struct UrlParts {
  std::string scheme;     // without ":"
  std::string authority;  // without "//"; empty when there is none
  bool has_authority = false;
  std::string path;
  std::string query;  // with "?"; empty when there is none
};

std::optional<std::size_t> scheme_length(std::string_view url) {
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return std::nullopt;
  for (std::size_t i = 1; i < url.size(); ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    if (c == ':') return i;
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return std::nullopt;
}

// Splits a reference without its fragment; the scheme is empty for a relative reference.
UrlParts split(std::string_view url) {
  url = url.substr(0, url.find('#'));
  UrlParts parts;
  if (const auto length = scheme_length(url)) {
    parts.scheme = url.substr(0, *length);
    url.remove_prefix(*length + 1);
  }
  if (url.starts_with("//")) {
    url.remove_prefix(2);
    const std::size_t end = url.find_first_of("/?");
    parts.authority = url.substr(0, end);
    parts.has_authority = true;
    url.remove_prefix(end == std::string_view::npos ? url.size() : end);
  }
  const std::size_t query = url.find('?');
  parts.path = url.substr(0, query);
  if (query != std::string_view::npos) parts.query = url.substr(query);
  return parts;
}

// RFC 3986, 5.2.4.
std::string remove_dot_segments(std::string_view path) {
  // Segments act as a stack: ".." pops the last one, and at the root it pops nothing, so "/../a"
  // gives "/a".
  std::vector<std::string_view> kept;
  const bool absolute = path.starts_with('/');
  if (absolute) path.remove_prefix(1);
  bool ends_in_directory = false;
  while (true) {
    const std::size_t slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    ends_in_directory = segment == "." || segment == "..";
    if (segment == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if (segment != ".") {
      kept.push_back(segment);
    }
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  // A final "." or ".." names a directory and leaves no segment behind, so its slash is added
  // here: "/a/b/.." becomes "/a/".
  if (ends_in_directory && !kept.empty()) out += '/';
  return out;
}

// Replaces what follows the base path's last slash: "/a/b" with "c" gives "/a/c". The base path
// holds no query, so a slash in the query cannot mislead the search.
std::string merge_paths(const UrlParts& base, std::string_view relative) {
  if (base.has_authority && base.path.empty()) return "/" + std::string(relative);
  const std::size_t slash = base.path.rfind('/');
  if (slash == std::string::npos) return std::string(relative);
  return base.path.substr(0, slash + 1) + std::string(relative);
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::string resolve_location(std::string_view base_url, std::string_view location) {
  const UrlParts base = split(base_url);
  const UrlParts reference = split(location);
  if (base.scheme.empty() || !base.has_authority) return std::string(location);
  UrlParts target;
  if (!reference.scheme.empty()) {
    target = reference;
    target.path = remove_dot_segments(reference.path);
  } else {
    target.scheme = base.scheme;
    if (reference.has_authority) {
      target.authority = reference.authority;
      target.path = remove_dot_segments(reference.path);
      target.query = reference.query;
    } else {
      target.authority = base.authority;
      if (reference.path.empty()) {
        target.path = base.path;
        // The query keeps its "?", so a location of "?" replaces the base's query, while an empty
        // one or a bare fragment keeps it.
        target.query = reference.query.empty() ? base.query : reference.query;
      } else {
        target.path = remove_dot_segments(
            reference.path.starts_with('/') ? reference.path : merge_paths(base, reference.path));
        target.query = reference.query;
      }
    }
    target.has_authority = true;
  }
  std::string out = target.scheme + ":";
  if (target.has_authority) out += "//" + target.authority;
  if (target.has_authority && target.path.empty()) out += '/';
  return out + target.path + target.query;
}

std::optional<std::string> url_scheme(std::string_view url) {
  const auto length = scheme_length(url);
  if (!length) return std::nullopt;
  return lower(std::string(url.substr(0, *length)));
}

// A target without a scheme is refused.
bool redirect_allowed(std::string_view target, bool started_secure) {
  const auto scheme = url_scheme(target);
  if (!scheme) return false;
  return *scheme == "https" || (*scheme == "http" && !started_secure);
}

bool is_redirect_status(long status) {
  return status >= 300 && status <= 399;
}

std::string method_after_redirect(long status, const std::string& method) {
  if (status == 303 && method != "HEAD") return "GET";
  if ((status == 301 || status == 302) && method == "POST") return "GET";
  return method;
}

}  // namespace velune::platform::windows
