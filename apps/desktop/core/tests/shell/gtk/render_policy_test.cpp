/*
 * Checks how WebKit's acceleration policy is chosen and how the facts behind that choice are
 * gathered. The choice is a pure function of RenderFacts, tried with a table. The fixture tests
 * cover the scan for render nodes and the probe that fills in the facts from the environment.
 */
#include <gtest/gtest.h>

#include "shell/gtk/render_policy.hpp"
#include "support/test_env.hpp"

namespace velune::shell {
namespace {

TEST(AccelerationChoice, TurnsAccelerationOffOnlyWhenGlWouldRunInSoftware) {
  using P = AccelerationPolicy;
  struct Case {
    RenderFacts facts;
    P expected;
  };
  // The facts are the override, the software GL variable, whether a usable render node exists, and
  // automation. A known override decides first, even against automation. Without one, automation
  // keeps the default although no node exists; after that, software GL or a missing node turns
  // acceleration off.
  for (const Case& c : {
           Case{{"", "", true, false}, P::WebKitDefault},  // a GPU desktop keeps WebKit's choice
           Case{{"", "", false, false}, P::Never},         // Xvfb, VMs, containers
           Case{{"", "1", true, false}, P::Never},         // Mesa told to render in software
           Case{{"", "TRUE", true, false}, P::Never},
           Case{{"", "0", false, false}, P::Never},  // no render node still decides
           Case{{"", "false", true, false}, P::WebKitDefault},
           Case{{"", "", false, true}, P::WebKitDefault},  // WebDriver needs compositing
           Case{{"never", "", true, false}, P::Never},     // the override wins either way
           Case{{"NEVER", "", true, true}, P::Never},
           Case{{"always", "1", false, false}, P::WebKitDefault},
           Case{{"default", "", false, false}, P::WebKitDefault},
           Case{{"sometimes", "", true, false}, P::WebKitDefault},  // unknown values are ignored
           Case{{"sometimes", "", false, false}, P::Never},
       }) {
    EXPECT_EQ(choose_acceleration(c.facts), c.expected)
        << "forced=" << c.facts.forced << " libgl=" << c.facts.libgl_software
        << " node=" << c.facts.has_usable_render_node << " automation=" << c.facts.automation;
  }
}

class RenderNodes : public velune::testing::SandboxTest {};

TEST_F(RenderNodes, CountsOnlyRenderNodesNotCardsOrAMissingFolder) {
  const auto dri = root() / "dri";
  // The nodes are created out of order, but the result is sorted. "card0" does not match by name,
  // and the entry under "by-path" shows that subfolders are not searched.
  write_file(dri / "card0", "");
  write_file(dri / "renderD129", "");
  write_file(dri / "renderD128", "");
  write_file(dri / "by-path" / "pci-renderD130", "");
  EXPECT_EQ(
      usable_render_nodes(dri.string()),
      (std::vector<std::string>{(dri / "renderD128").string(), (dri / "renderD129").string()}));
  // A missing folder gives an empty list, not an error, and so counts as having no render node.
  EXPECT_TRUE(usable_render_nodes((root() / "no-dri").string()).empty());
}

TEST_F(RenderNodes, ProbeReadsTheOverridesFromTheEnvironment) {
  set_env("VELUNE_DESK_HARDWARE_ACCELERATION", "never");
  set_env("LIBGL_ALWAYS_SOFTWARE", "yes");
  // The probe keeps the raw texts and leaves judging them to choose_acceleration. The render node
  // fact is not checked, since it depends on the machine running the test.
  const RenderFacts facts = probe_render_facts(true);
  EXPECT_EQ(facts.forced, "never");
  EXPECT_EQ(facts.libgl_software, "yes");
  EXPECT_TRUE(facts.automation);
}

}  // namespace
}  // namespace velune::shell
