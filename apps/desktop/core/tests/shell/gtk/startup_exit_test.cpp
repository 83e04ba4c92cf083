// The real executable, started where no display can be opened.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "common/gobject_ptr.hpp"
#include "support/test_env.hpp"

namespace velune::shell {
namespace {

namespace fs = std::filesystem;

class StartWithoutDisplay : public velune::testing::SandboxTest {};

TEST_F(StartWithoutDisplay, LogsTellsAndExitsWithCodeOne) {
  // The child inherits this test's environment, and GTK can connect through either X11 or Wayland,
  // so both variables have to go for the start to fail.
  set_env("DISPLAY", std::nullopt);
  set_env("WAYLAND_DISPLAY", std::nullopt);
  set_env("VELUNE_DESK_AUTOMATION", std::nullopt);
  const fs::path log = root() / "xdg-state" / "Velune Desk" / "startup-error.log";
  // An append would leave this text at the front of the file, so the starts_with check below also
  // proves that the report replaces the log.
  write_file(log, "the log of an earlier failure, longer than the new one will be ...........\n");

  GErrorPtr error;
  GObjectPtr<GSubprocess> child(
      g_subprocess_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                     G_SUBPROCESS_FLAGS_STDERR_PIPE),
                       error.out(), VELUNE_DESK_EXE, nullptr));
  ASSERT_TRUE(child) << error.message();
  gchar* out = nullptr;
  gchar* err = nullptr;
  // Drains both pipes and waits for the child to end, so the child cannot block on a full pipe and
  // its exit status can be read afterwards.
  ASSERT_TRUE(g_subprocess_communicate_utf8(child.get(), nullptr, nullptr, &out, &err, error.out()))
      << error.message();
  GCharPtr out_text(out);
  GCharPtr err_text(err);

  // An exit status is only defined after a normal exit; a child ended by a signal stops the test
  // here.
  ASSERT_TRUE(g_subprocess_get_if_exited(child.get()));
  EXPECT_EQ(g_subprocess_get_exit_status(child.get()), 1);
  const std::string message = velune::testing::read_file(log);
  ASSERT_TRUE(message.ends_with("\n"));
  EXPECT_TRUE(message.starts_with("Velune Desk failed to start.\n\ncannot open display"))
      << message;
  EXPECT_NE(message.find("\nIf WebKitGTK is missing"), std::string::npos);
  EXPECT_TRUE(message.ends_with("\nLog: " + log.string() + "\n")) << message;
  EXPECT_EQ(std::string(err_text.get()), message);  // the same text, one line feed after it
  EXPECT_EQ(std::string(out_text.get()), "");
}

}  // namespace
}  // namespace velune::shell
