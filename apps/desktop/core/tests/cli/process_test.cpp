#include <gtest/gtest.h>

#include "cli/process.hpp"
#include "support/test_env.hpp"

namespace velune {
namespace {

namespace fs = std::filesystem;

struct OutputCase {
  int exit_code;
  std::string out;
  std::string err;
  bool ok;
  std::string text;
};

TEST(InterpretCapturedOutput, ChoosesTheTextByExitCodeAndOutput) {
  const std::string fffd = "\xEF\xBF\xBD";
  const OutputCase cases[] = {
      {0, "report\n", "warning\n", true, "report\n"},
      {0, "", "only on stderr\n", true, "only on stderr\n"},
      {0, "", "", true, ""},
      {1, "a", "", false, "a\n"},
      {2, "out", "err", false, "out\nerr"},
      {3, "", "", false, "\n"},
      {0, " padded \n", "", true, " padded \n"},  // nothing is trimmed
      {0, "bad \xFF byte", "", true, "bad " + fffd + " byte"},
  };
  for (const auto& c : cases) {
    const TextResult result = interpret_captured_output(c.exit_code, c.out, c.err);
    ASSERT_EQ(result.ok(), c.ok) << c.exit_code << " " << c.out;
    EXPECT_EQ(c.ok ? result.value() : result.error(), c.text);
  }
}

class RunCaptured : public testing::SandboxTest {};

TEST_F(RunCaptured, DrainsSeveralMebibytesOnBothPipesWithoutDeadlock) {
  // Far more than a pipe holds on each stream: reading one pipe to its end before the other
  // would leave the child blocked on the other one.
  const fs::path cli = write_answering_cli(
      root() / "flood", {}, {std::string(3145728, 'o'), std::string(4194304, 'e'), 4});
  auto run = platform::run_captured({cli.string()});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run.value().exit_code, 4);
  EXPECT_EQ(run.value().out.size(), 3145728u);
  EXPECT_EQ(run.value().err.size(), 4194304u);
}

}  // namespace
}  // namespace velune
