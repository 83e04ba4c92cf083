#pragma once
// Whether the web view should composite on the GPU: decided from facts about the machine, so
// the decision is testable without a display.

#include <string>
#include <vector>

namespace velune::shell {

enum class AccelerationPolicy {
  WebKitDefault,  // WebKit's own choice: composites on the GPU where it can
  Never,          // paints without compositing: cheaper and sooner when GL runs in software
};

struct RenderFacts {
  std::string forced;  // VELUNE_DESK_HARDWARE_ACCELERATION: "never", "default" ("always") or ""
  std::string libgl_software;           // LIBGL_ALWAYS_SOFTWARE, Mesa's own software switch
  bool has_usable_render_node = false;  // a /dev/dri/renderD* node this process may open
  bool automation = false;              // WebDriver drives the window
};

// Without a usable render node (Xvfb, most VMs and containers) GL would run in software
// (llvmpipe), so the view paints without compositing. Under WebDriver the default stays:
// WebKitWebDriver's screenshots stop answering without compositing (WebKitGTK 2.50). An
// explicit override wins either way.
AccelerationPolicy choose_acceleration(const RenderFacts& facts);

// Render nodes under dri_dir ("renderD*") that this process may read and write.
std::vector<std::string> usable_render_nodes(const std::string& dri_dir);

// The facts of this process: its environment and /dev/dri.
RenderFacts probe_render_facts(bool automation);

// "never" or "default", as VELUNE_DESK_HARDWARE_ACCELERATION takes them.
const char* policy_name(AccelerationPolicy policy);

}  // namespace velune::shell
