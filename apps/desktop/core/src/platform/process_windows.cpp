// Child processes over CreateProcessW. Each child inherits exactly the handles listed for it
// (PROC_THREAD_ATTRIBUTE_HANDLE_LIST), so a pipe made for one child on another thread never
// leaks into a second child and keeps its reader from seeing end of stream.
#include <windows.h>

#include <algorithm>
#include <array>
#include <cwchar>
#include <optional>
#include <system_error>
#include <thread>

#include "common/text.hpp"
#include "common/text_windows.hpp"
#include "platform/command_line.hpp"
#include "platform/process.hpp"
#include "platform/process_backend.hpp"
#include "platform/process_windows.hpp"

namespace velune::platform {

void PipeEnd::close() {
  if (m_handle != kNone) CloseHandle(release());
}

namespace {

// A child that shows no console window of its own; its output goes where its handles say.
constexpr DWORD kCreationFlags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;

struct OwnedHandle {
  HANDLE handle = nullptr;
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE h) : handle(h) {}
  OwnedHandle(OwnedHandle&& other) noexcept : handle(std::exchange(other.handle, nullptr)) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    std::swap(handle, other.handle);
    return *this;
  }
  ~OwnedHandle() {
    if (handle) CloseHandle(handle);
  }
};

// The handles a child is given as its standard streams; null for one it does not get.
struct ChildStreams {
  std::array<HANDLE, 3> handles{};
};

struct Launch {
  std::wstring application;  // absolute path, so the system does no search of its own
  std::wstring command_line;
  const wchar_t* cwd = nullptr;
  const wchar_t* environment = nullptr;
  const ChildStreams* streams = nullptr;  // nothing: no standard handles passed
  HANDLE job = nullptr;                   // the job the child runs in from its first instruction
};

// A job that ends every process in it when its last handle closes, and that a child's own
// children join: stopping a `.cmd` shim ends the node.exe it started too, which would
// otherwise keep running and hold the session's pipes.
Result<OwnedHandle> make_kill_on_close_job() {
  OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job.handle) return last_win32_error();
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.handle, JobObjectExtendedLimitInformation, &limits,
                               sizeof limits)) {
    return last_win32_error();
  }
  return job;
}

// The one attribute of our children: the handles they may inherit, and no other.
Status attach_handle_list(STARTUPINFOEXW& info, std::vector<char>& storage, HANDLE* handles,
                          std::size_t count) {
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  storage.resize(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return last_win32_error();
  if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                 count * sizeof(HANDLE), nullptr, nullptr)) {
    const DWORD error = GetLastError();
    DeleteProcThreadAttributeList(list);
    return win32_error(error);
  }
  info.lpAttributeList = list;
  return {};
}

// Starts the child with only `launch.streams` inheritable in it.
Result<PROCESS_INFORMATION> create_process(Launch& launch) {
  STARTUPINFOEXW info{};
  info.StartupInfo.cb = sizeof info;
  std::array<HANDLE, 3> list{};
  std::size_t listed = 0;
  if (launch.streams) {
    info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    info.StartupInfo.hStdInput = launch.streams->handles[0];
    info.StartupInfo.hStdOutput = launch.streams->handles[1];
    info.StartupInfo.hStdError = launch.streams->handles[2];
    // The list may name a handle once only (one handle may serve as output and error).
    for (HANDLE h : launch.streams->handles) {
      if (h && std::find(list.begin(), list.begin() + listed, h) == list.begin() + listed)
        list[listed++] = h;
    }
  }
  std::vector<char> attributes;
  if (listed > 0) {
    if (auto attached = attach_handle_list(info, attributes, list.data(), listed); !attached)
      return std::move(attached).take_error();
  }
  PROCESS_INFORMATION process{};
  // Suspended until it is in its job, so that nothing it starts escapes the job.
  const auto start = [&] {
    return CreateProcessW(
        launch.application.c_str(), launch.command_line.data(), nullptr, nullptr, listed > 0,
        kCreationFlags | (listed > 0 ? EXTENDED_STARTUPINFO_PRESENT : 0) |
            (launch.job ? CREATE_SUSPENDED : 0),
        const_cast<wchar_t*>(launch.environment), launch.cwd, &info.StartupInfo, &process);
  };
  BOOL started = start();
  // Wine answers ERROR_INTERNAL_ERROR when the new process died before it finished starting,
  // which happens now and then on a loaded machine; a second start then goes through. No other
  // failure is tried again.
  if (!started && GetLastError() == ERROR_INTERNAL_ERROR) started = start();
  const DWORD error = started ? 0 : GetLastError();
  if (info.lpAttributeList) DeleteProcThreadAttributeList(info.lpAttributeList);
  if (!started) return win32_error(error);
  if (launch.job) {
    if (!AssignProcessToJobObject(launch.job, process.hProcess)) {
      const DWORD assign_error = GetLastError();
      TerminateProcess(process.hProcess, 1);
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
      return win32_error(assign_error);
    }
    ResumeThread(process.hThread);
  }
  return process;
}

// argv with its program resolved here, before the child may change directory. cmd.exe runs a
// batch file and reads its line by rules of its own, so such a child gets only plain arguments.
Result<std::vector<std::string>> resolved_argv(const std::vector<std::string>& argv) {
  auto program = resolve_program(argv.front());
  if (!program) return std::move(program).take_error();
  std::vector<std::string> resolved = argv;
  resolved.front() = std::move(program).value();
  if (is_batch_file(resolved.front())) {
    for (std::size_t i = 1; i < resolved.size(); ++i) {
      if (unsafe_for_batch_file(resolved[i])) return win32_error(ERROR_INVALID_PARAMETER);
    }
  }
  return resolved;
}

// The system's own cmd.exe, never one named by the environment (COMSPEC) or found on the path.
std::wstring system_cmd() {
  wchar_t dir[MAX_PATH];
  const UINT length = GetSystemDirectoryW(dir, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return L"C:\\Windows\\System32\\cmd.exe";
  return std::wstring(dir, length) + L"\\cmd.exe";
}

// A batch file is started through cmd.exe explicitly (batch_command_line): started implicitly,
// cmd.exe would run the user's AutoRun commands first, which could change what runs or what
// the run captures.
Launch launch_of(const std::vector<std::string>& resolved) {
  if (is_batch_file(resolved.front())) {
    return Launch{system_cmd(), utf8_to_wide(batch_command_line(resolved))};
  }
  return Launch{utf8_to_wide(resolved.front()), utf8_to_wide(windows_command_line(resolved))};
}

// One pipe: our end stays private, the child's end is made inheritable (and then is given
// only to the child it is listed for).
struct Pipe {
  PipeEnd ours;
  OwnedHandle theirs;
};

Result<Pipe> make_pipe(bool child_reads) {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, nullptr, 0)) return last_win32_error();
  Pipe pipe{PipeEnd(child_reads ? write : read), OwnedHandle(child_reads ? read : write)};
  if (!SetHandleInformation(pipe.theirs.handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
    return last_win32_error();
  return pipe;
}

// A copy of our own environment block, up to (not including) its closing NUL.
std::wstring parent_environment() {
  wchar_t* block = GetEnvironmentStringsW();
  if (!block) return {};
  const wchar_t* end = block;
  while (*end) end += std::wcslen(end) + 1;
  std::wstring copy(block, static_cast<std::size_t>(end - block));
  FreeEnvironmentStringsW(block);
  return copy;
}

struct PipedChild {
  OwnedHandle job;  // the child and everything it starts
  OwnedHandle process;
  std::array<PipeEnd, 3> ends;  // stdin (ours to write), stdout, stderr (ours to read)
};

Result<PipedChild> start_piped(const std::vector<std::string>& argv,
                               const std::optional<std::string>& cwd,
                               const std::vector<std::pair<std::string, std::string>>& env) {
  auto resolved = resolved_argv(argv);
  if (!resolved) return std::move(resolved).take_error();
  Launch launch = launch_of(resolved.value());
  // An empty directory is one that does not exist, not our own: the same words as the system's
  // for a directory that is not there.
  if (cwd && cwd->empty()) return win32_error(ERROR_DIRECTORY);
  const std::wstring wide_cwd = cwd ? utf8_to_wide(*cwd) : std::wstring();
  if (cwd) launch.cwd = wide_cwd.c_str();
  std::wstring environment;
  if (!env.empty()) {
    auto merged = merged_environment(parent_environment(), env);
    if (!merged) return std::move(merged).take_error();
    environment = std::move(merged).value();
    launch.environment = environment.c_str();
  }
  std::array<Pipe, 3> pipes;
  for (std::size_t i = 0; i < 3; ++i) {
    auto pipe = make_pipe(i == 0);
    if (!pipe) return std::move(pipe).take_error();
    pipes[i] = std::move(pipe).value();
  }
  ChildStreams streams{{pipes[0].theirs.handle, pipes[1].theirs.handle, pipes[2].theirs.handle}};
  launch.streams = &streams;
  auto job = make_kill_on_close_job();
  if (!job) return std::move(job).take_error();
  launch.job = job.value().handle;
  auto started = create_process(launch);
  if (!started) return std::move(started).take_error();
  CloseHandle(started.value().hThread);
  PipedChild child{std::move(job).value(), OwnedHandle(started.value().hProcess), {}};
  for (std::size_t i = 0; i < 3; ++i) child.ends[i] = std::move(pipes[i].ours);
  return child;  // the child's ends close with `pipes`: from now on only the child holds them
}

}  // namespace

Error backend::program_not_found() {
  return win32_error(ERROR_FILE_NOT_FOUND);
}

Error backend::invalid_argument() {
  return win32_error(ERROR_INVALID_PARAMETER);
}

struct ChildProcess::Impl {
  OwnedHandle job;  // closing it ends whatever of the child's tree is left
  OwnedHandle process;
  std::array<PipeEnd, 3> ends;
};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;

PipeEnd ChildProcess::take_stdin() {
  return m_impl ? std::move(m_impl->ends[0]) : PipeEnd();
}

PipeEnd ChildProcess::take_stdout() {
  return m_impl ? std::move(m_impl->ends[1]) : PipeEnd();
}

PipeEnd ChildProcess::take_stderr() {
  return m_impl ? std::move(m_impl->ends[2]) : PipeEnd();
}

void ChildProcess::kill() {
  if (!m_impl) return;
  // The child and everything it started (a `.cmd` shim's node.exe); a child that has already
  // ended refuses termination, which is no failure.
  if (m_impl->job.handle) TerminateJobObject(m_impl->job.handle, 1);
  TerminateProcess(m_impl->process.handle, 1);
}

int ChildProcess::wait() {
  if (!m_impl) return -1;
  WaitForSingleObject(m_impl->process.handle, INFINITE);
  DWORD code = 0;
  if (!GetExitCodeProcess(m_impl->process.handle, &code)) return -1;
  return static_cast<int>(code);
}

Result<ChildProcess> backend::spawn_piped(const SpawnRequest& request) {
  auto child = start_piped(request.argv, request.cwd, request.env);
  if (!child) return std::move(child).take_error();
  auto impl = std::make_unique<ChildProcess::Impl>();
  impl->job = std::move(child.value().job);
  impl->process = std::move(child.value().process);
  impl->ends = std::move(child.value().ends);
  return ChildProcess(std::move(impl));
}

namespace {

// Everything up to end of stream; a read error ends it as well.
std::string drain(const PipeEnd& pipe) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(pipe.native(), buffer, sizeof buffer, &got, nullptr)) break;
    bytes.append(buffer, got);  // a zero-byte write by the child is no end of stream
  }
  return bytes;
}

}  // namespace

Result<CapturedRun> backend::run_captured(const std::vector<std::string>& argv, RunStop* stop) {
  auto started = start_piped(argv, std::nullopt, {});
  if (!started) return std::move(started).take_error();
  PipedChild& child = started.value();
  if (stop) {
    HANDLE process = child.process.handle;
    stop->started([process](bool) { TerminateProcess(process, 1); });
  }
  struct Finish {
    RunStop* stop;
    ~Finish() {
      if (stop) stop->finished();
    }
  } finish{stop};
  child.ends[0].close();  // empty input: the child reads end of input at once
  CapturedRun run;
  // Both pipes drained together, so a child that fills one while we read the other cannot
  // deadlock. Once the child itself has ended, what it started and left running is ended too:
  // it would hold the pipes open and the run would never finish.
  std::thread err_reader;
  std::thread reaper;
  try {
    err_reader = std::thread([&] { run.err = drain(child.ends[2]); });
    reaper = std::thread([&] {
      WaitForSingleObject(child.process.handle, INFINITE);
      TerminateJobObject(child.job.handle, 1);
    });
  } catch (const std::system_error& error) {
    TerminateJobObject(child.job.handle, 1);
    if (err_reader.joinable()) err_reader.join();
    return make_error(ErrorKind::process, error.what());
  }
  run.out = drain(child.ends[1]);
  err_reader.join();
  reaper.join();
  DWORD code = 0;
  if (!GetExitCodeProcess(child.process.handle, &code)) return last_win32_error();
  run.exit_code = static_cast<int>(code);
  return run;
}

namespace {

// Our own standard handles, duplicated as inheritable for a child that shares them; null where
// we have none (a GUI-subsystem process started without them).
struct InheritedStreams {
  ChildStreams streams;
  std::array<OwnedHandle, 3> owned;
  bool any = false;
};

InheritedStreams our_streams() {
  InheritedStreams out;
  const DWORD ids[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (std::size_t i = 0; i < 3; ++i) {
    const HANDLE ours = GetStdHandle(ids[i]);
    HANDLE copy = nullptr;
    if (!ours || ours == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), ours, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
      continue;
    }
    out.owned[i] = OwnedHandle(copy);
    out.streams.handles[i] = copy;
    out.any = true;
  }
  return out;
}

// Starts and lets go: neither the process nor its first thread is kept.
Status start_released(Launch& launch) {
  InheritedStreams inherited = our_streams();
  if (inherited.any) launch.streams = &inherited.streams;
  auto started = create_process(launch);
  if (!started) return std::move(started).take_error();
  CloseHandle(started.value().hThread);
  CloseHandle(started.value().hProcess);
  return {};
}

}  // namespace

Status backend::launch_detached(const std::vector<std::string>& argv) {
  auto resolved = resolved_argv(argv);
  if (!resolved) return std::move(resolved).take_error();
  Launch launch = launch_of(resolved.value());
  return start_released(launch);
}

Status backend::launch_detached_as(const std::string& program,
                                   const std::vector<std::string>& argv) {
  if (is_batch_file(program)) return win32_error(ERROR_INVALID_PARAMETER);
  auto absolute = resolve_program(program);
  if (!absolute) return std::move(absolute).take_error();
  Launch launch{utf8_to_wide(absolute.value()), utf8_to_wide(windows_command_line(argv))};
  return start_released(launch);
}

}  // namespace velune::platform
