/*
 * Turns the environment and the render nodes on disk into one acceleration policy.
 * probe_render_facts() does the reading, while choose_acceleration() looks only at the struct it
 * is given and takes the first rule that matches.
 */
#include "shell/gtk/render_policy.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

namespace velune::shell {

namespace {

std::string lowered(std::string text) {
  // std::tolower is undefined for negative values, which a plain char may hold, hence the unsigned
  // char.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Mesa reads boolean variables this way: "1", "true" and "yes" switch on.
bool mesa_true(const std::string& value) {
  const std::string v = lowered(value);
  return v == "1" || v == "true" || v == "yes";
}

std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  // A std::string must not be built from null, so an unset variable reads like an empty one.
  return value ? value : "";
}

}  // namespace

AccelerationPolicy choose_acceleration(const RenderFacts& facts) {
  const std::string forced = lowered(facts.forced);
  // An unknown word such as "off" matches neither line and falls through to the facts, as "" does.
  if (forced == "never") return AccelerationPolicy::Never;
  if (forced == "default" || forced == "always") return AccelerationPolicy::WebKitDefault;
  if (facts.automation) return AccelerationPolicy::WebKitDefault;
  if (mesa_true(facts.libgl_software)) return AccelerationPolicy::Never;
  return facts.has_usable_render_node ? AccelerationPolicy::WebKitDefault
                                      : AccelerationPolicy::Never;
}

std::vector<std::string> usable_render_nodes(const std::string& dri_dir) {
  std::vector<std::string> nodes;
  std::error_code error;
  // A missing directory sets error, so the loop never runs and the empty list leads to Never
  // unless an earlier rule decides.
  for (std::filesystem::directory_iterator it(dri_dir, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Matches at the start only: "renderD128" passes, "card0" does not.
    if (name.rfind("renderD", 0) != 0) continue;
    const std::string path = it->path().string();
    if (::access(path.c_str(), R_OK | W_OK) == 0) nodes.push_back(path);
  }
  // Directory order is unspecified.
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

RenderFacts probe_render_facts(bool automation) {
  RenderFacts facts;
  facts.automation = automation;
  facts.forced = env_or_empty("VELUNE_DESK_HARDWARE_ACCELERATION");
  facts.libgl_software = env_or_empty("LIBGL_ALWAYS_SOFTWARE");
  facts.has_usable_render_node = !usable_render_nodes("/dev/dri").empty();
  return facts;
}

const char* policy_name(AccelerationPolicy policy) {
  return policy == AccelerationPolicy::Never ? "never" : "default";
}

}  // namespace velune::shell
