// The census over the system's process and thread snapshots.
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <optional>

#include "support/process_census.hpp"

namespace velune::testing {

namespace {

// Calls `take` for each entry of a fresh snapshot of `kind`; false when none could be taken.
template <typename Entry, typename First, typename Next, typename Take>
bool each_in_snapshot(DWORD kind, First first, Next next, Take take) {
  HANDLE snapshot = CreateToolhelp32Snapshot(kind, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  Entry entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = first(snapshot, &entry); more; more = next(snapshot, &entry)) take(entry);
  CloseHandle(snapshot);
  return true;
}

// When `process` started, or nothing when it has gone or cannot be asked.
std::optional<ULONGLONG> start_time(HANDLE process) {
  FILETIME created;
  FILETIME exited;
  FILETIME kernel;
  FILETIME user;
  if (!process || !GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
  return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

}  // namespace

std::size_t open_handles() {
  DWORD count = 0;
  GetProcessHandleCount(GetCurrentProcess(), &count);
  return count;
}

std::size_t threads_of_this_process() {
  std::size_t count = 0;
  const DWORD me = GetCurrentProcessId();
  each_in_snapshot<THREADENTRY32>(TH32CS_SNAPTHREAD, Thread32First, Thread32Next,
                                  [&](const THREADENTRY32& thread) {
                                    if (thread.th32OwnerProcessID == me) ++count;
                                  });
  return count;
}

// A process records its parent's number only, and numbers are reused: one that started before
// us names an earlier process that had our number (Wine's lingering console hosts do).
std::size_t children_of_this_process() {
  std::size_t count = 0;
  const DWORD me = GetCurrentProcessId();
  const auto my_start = start_time(GetCurrentProcess());
  each_in_snapshot<PROCESSENTRY32W>(
      TH32CS_SNAPPROCESS, Process32FirstW, Process32NextW, [&](const PROCESSENTRY32W& entry) {
        if (entry.th32ParentProcessID != me) return;
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        const auto started = start_time(process);
        if (process) CloseHandle(process);
        if (!started || !my_start || *started >= *my_start) ++count;
      });
  return count;
}

bool process_exists(long pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!process) return false;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

bool process_running(long pid) {
  return process_exists(pid);
}

}  // namespace velune::testing
