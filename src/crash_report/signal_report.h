#pragma once
// Crashes by signal (SIGSEGV, SIGBUS, SIGFPE, SIGABRT) become crash_report.json too. The handler may run
// anywhere, even on a thread that holds the allocator's lock, so it only does async-signal-safe work: the
// paths and most of the report are prepared at install time, the rest is written into a fixed buffer, then
// written to a temporary file and renamed into place. Then the signal is raised again with its default
// action, so the process still ends as it would have (core dump included).
#include <filesystem>

namespace tessivo {

// Prepares the report for a crash in this process and installs the handlers (with an alternate stack for
// the calling thread, so a stack overflow there is reported too). The action log is not read: its lock
// cannot be taken safely inside a signal handler, so the report's log is empty.
void install_crash_signal_handlers(const std::filesystem::path& data_dir);

// Says a fatal error already wrote its report, so the abort that follows does not replace it.
void note_fatal_report_written() noexcept;

}  // namespace tessivo
