#pragma once
// The CLI information tests share these fixtures.

#include <filesystem>
#include <string>

#include "cli/info.hpp"
#include "common/app_handle.hpp"
#include "support/loopback_server.hpp"
#include "support/test_env.hpp"

namespace velune {

// PATH holds only the sandbox's bin directory, so neither a real velune nor npm is found.
class VeluneInfoTest : public testing::SandboxTest {
 protected:
  void SetUp() override {
    testing::SandboxTest::SetUp();
    set_env("PATH", bin().string());
    std::filesystem::create_directories(bin());
    set_env("VELUNE_DESK_NPM_REGISTRY", m_registry.base_url() + "//");
  }

  std::filesystem::path bin() const { return root() / "bin"; }
  // An app with no packaged copy and no development tree.
  AppHandle app() {
    return AppHandle{m_events, std::nullopt, std::nullopt, std::filesystem::path()};
  }
  void publish(const std::string& body) { m_registry.serve("/velune/latest", body); }
  std::filesystem::path cli_printing(const std::string& text, int exit_code = 0) {
    return write_answering_cli(root() / "cli" / "velune", {}, {text, "", exit_code});
  }

  testing::LoopbackServer m_registry;
  NullEventSink m_events;
};

// Where the registry address comes from when VELUNE_DESK_NPM_REGISTRY is not set.
class NpmRegistryBase : public testing::SandboxTest {
 protected:
  void SetUp() override {
    testing::SandboxTest::SetUp();
    set_env("VELUNE_DESK_NPM_REGISTRY", std::nullopt);
    set_env("PATH", (root() / "bin").string());
  }
  void write_npmrc(const std::string& text) { write_file(home() / ".npmrc", text); }
  void fake_npm(const std::string& answer) {
    write_script(root() / "bin" / "npm",
                 "echo \"$@\" > '" + (root() / "npm-args").string() + "'\necho '" + answer + "'\n");
  }
};

}  // namespace velune
