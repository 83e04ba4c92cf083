// TEMPORARY stand-ins for the Windows backends that are not in the tree yet: each answers
// failure, so the Windows build links and the tests that need no backend run. The build
// defines VELUNE_WINDOWS_STUB_<BACKEND> for every backend file that is missing; once all
// four exist this file compiles to nothing and can be deleted.
#include <string>

#include "common/result.hpp"

namespace velune::platform {
namespace {
[[maybe_unused]] const std::string kNotYet = "not available in this Windows build yet";
}  // namespace
}  // namespace velune::platform

#ifdef VELUNE_WINDOWS_STUB_PROCESS_WINDOWS
#include "platform/process.hpp"

namespace velune::platform {

struct ChildProcess::Impl {};

PipeEnd& PipeEnd::operator=(PipeEnd&& other) noexcept {
  if (this != &other) {
    close();
    m_handle = other.release();
  }
  return *this;
}

void PipeEnd::close() {
  m_handle = kNone;
}

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;
PipeEnd ChildProcess::take_stdin() {
  return {};
}
PipeEnd ChildProcess::take_stdout() {
  return {};
}
PipeEnd ChildProcess::take_stderr() {
  return {};
}
void ChildProcess::kill() {}
int ChildProcess::wait() {
  return 1;
}

Result<ChildProcess> spawn_piped(const SpawnRequest&) {
  return make_error(kNotYet);
}
Result<CapturedRun> run_captured(const std::vector<std::string>&) {
  return make_error(kNotYet);
}
Status launch_detached(const std::vector<std::string>&) {
  return make_error(kNotYet);
}
Status launch_detached_as(const std::string&, const std::vector<std::string>&) {
  return make_error(kNotYet);
}
std::optional<std::string> find_on_path(const std::string&) {
  return std::nullopt;
}
Result<std::string> resolve_program(const std::string&) {
  return make_error(kNotYet);
}

}  // namespace velune::platform
#endif

#ifdef VELUNE_WINDOWS_STUB_USER_DIRS_WINDOWS
#include <cstdlib>

#include "platform/user_dirs.hpp"

namespace velune::platform {

namespace {
// The environment's word for a folder, until the known-folder calls answer it.
std::optional<std::filesystem::path> folder_from(const wchar_t* variable) {
  const wchar_t* value = _wgetenv(variable);
  if (!value || !*value) return std::nullopt;
  return std::filesystem::path(value);
}
}  // namespace

std::optional<std::filesystem::path> home_dir() {
  return folder_from(L"USERPROFILE");
}
std::optional<std::filesystem::path> data_home() {
  return folder_from(L"LOCALAPPDATA");
}
std::optional<std::filesystem::path> state_home() {
  return folder_from(L"LOCALAPPDATA");
}

}  // namespace velune::platform
#endif

#ifdef VELUNE_WINDOWS_STUB_HTTP_WINHTTP
#include "platform/http.hpp"

namespace velune::platform {

Result<HttpResponse> http_request(const HttpRequest&) {
  return make_error(kNotYet);
}
std::string http_reason_phrase(long) {
  return "<unknown status code>";
}

}  // namespace velune::platform
#endif

#ifdef VELUNE_WINDOWS_STUB_DATA_PROTECTION_WINDOWS
#include "platform/data_protection.hpp"

namespace velune::platform {

Result<std::string> protect_data(std::string_view, const ProtectionOptions&) {
  return make_error(kNotYet);
}
std::optional<std::string> unprotect_data(std::string_view, const ProtectionOptions&) {
  return std::nullopt;
}
bool is_protected_data(std::string_view) {
  return false;
}
std::optional<MasterKeySource> protected_data_source(std::string_view) {
  return std::nullopt;
}

}  // namespace velune::platform
#endif
