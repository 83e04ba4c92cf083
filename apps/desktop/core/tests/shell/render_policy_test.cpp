/*
 * Checks how the facts about a machine's graphics lead to an acceleration policy, and how those
 * facts are gathered. The choice is tested as a table of plain values, while the scan for render
 * nodes runs over a made-up folder in the sandbox and the probe reads variables the test sets
 * itself.
 */
#include <gtest/gtest.h>

#include "shell/render_policy.hpp"
#include "support/test_env.hpp"

namespace velune::shell {
namespace {

TEST(AccelerationChoice, TurnsAccelerationOffOnlyWhenGlWouldRunInSoftware) {
  using P = AccelerationPolicy;
  struct Case {
    RenderFacts facts;
    P expected;
  };
  // The rows fix an order of precedence: a known override, then Mesa's variable, then the render
  // node. So "always" with "1" and no node still keeps WebKit's default, while "0" with no node
  // falls through to the node and gives Never.
  for (const Case& c : {
           Case{{"", "", true}, P::WebKitDefault},  // a GPU desktop keeps WebKit's choice
           Case{{"", "", false}, P::Never},         // Xvfb, VMs, containers
           Case{{"", "1", true}, P::Never},         // Mesa told to render in software
           Case{{"", "TRUE", true}, P::Never},
           Case{{"", "0", false}, P::Never},  // no render node still decides
           Case{{"", "false", true}, P::WebKitDefault},
           Case{{"never", "", true}, P::Never},  // the override wins either way
           Case{{"NEVER", "", true}, P::Never},
           Case{{"always", "1", false}, P::WebKitDefault},
           Case{{"sometimes", "", true}, P::WebKitDefault},  // unknown values are ignored
           Case{{"sometimes", "", false}, P::Never},
       }) {
    EXPECT_EQ(choose_acceleration(c.facts), c.expected)
        << "forced=" << c.facts.forced << " libgl=" << c.facts.libgl_software
        << " node=" << c.facts.has_usable_render_node;
  }
}

class RenderNodes : public velune::testing::SandboxTest {};

TEST_F(RenderNodes, CountsOnlyRenderNodesNotCardsOrAMissingFolder) {
  const auto dri = root() / "dri";
  write_file(dri / "card0", "");
  write_file(dri / "renderD129", "");
  write_file(dri / "renderD128", "");
  // Has a matching name part but lies one folder deeper, so a recursive scan would report it. The
  // two real nodes are written in descending order, yet 128 is expected first, so the result has
  // to be sorted.
  write_file(dri / "by-path" / "pci-renderD130", "");
  EXPECT_EQ(
      usable_render_nodes(dri.string()),
      (std::vector<std::string>{(dri / "renderD128").string(), (dri / "renderD129").string()}));
  EXPECT_TRUE(usable_render_nodes((root() / "no-dri").string()).empty());
}

TEST_F(RenderNodes, ProbeReadsTheOverridesFromTheEnvironment) {
  set_env("VELUNE_DESK_HARDWARE_ACCELERATION", "never");
  set_env("LIBGL_ALWAYS_SOFTWARE", "yes");
  const RenderFacts facts = probe_render_facts();
  EXPECT_EQ(facts.forced, "never");
  EXPECT_EQ(facts.libgl_software, "yes");
}

}  // namespace
}  // namespace velune::shell
