#pragma once
// Crashes by signal (SIGSEGV, SIGBUS, SIGFPE, SIGABRT) become crash_report.json too. The handler may run
// anywhere, even on a thread that holds the allocator's lock, so it only does async-signal-safe work: the
// paths and most of the report are prepared at install time, the rest is written into a fixed buffer, then
// written to a temporary file and renamed into place. Then the signal is raised again with its default
// action, so the process still ends as it would have (core dump included).
#include <deque>
#include <filesystem>

#include "crash_report/action_log.h"

namespace tessivo {

// Prepares the report for a crash in this process and installs the handlers (with an alternate stack for
// the calling thread, so a stack overflow there is reported too). The handler cannot take the action log's
// lock, so `log` is from now on kept as report text too, rewritten by each log_action (see
// mirror_action_log); a crash in the middle of that rewrite reports an empty log.
void install_crash_signal_handlers(const std::filesystem::path& data_dir, ActionLogState* log);

// Called by log_action with the log's lock held: the entries as the report writes them. Details longer than
// 2 KiB are cut there, and the oldest entries are left out when the whole passes 128 KiB.
void mirror_action_log(const std::deque<ActionEntry>& entries);

// Says a fatal error already wrote its report, so the abort that follows does not replace it.
void note_fatal_report_written() noexcept;

}  // namespace tessivo
