#include "crash_report/signal_report.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "crash_report/crash_data.h"
#include "crash_report/crash_file.h"
#include "crash_report/platform.h"
#include "support/json.h"
#include "support/uuid.h"

namespace tessivo {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGABRT};

// Everything the handler needs, made before any crash.
struct Prepared {
  std::string report_path;
  std::string temp_path;
  std::string head;         // up to the error message's opening quote
  std::string before_time;  // the os_info value up to the timestamp's opening quote
  std::string after_time;   // from the timestamp's closing quote to the end
};
Prepared* g_prepared = nullptr;  // never freed: the handler may run at any time
std::atomic<bool> g_report_written{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// The action log as report text, rewritten under a sequence count: odd while it is being rewritten.
constexpr size_t kMirrorBytes = 128 * 1024;
constexpr size_t kMirrorDetailsBytes = 2048;
struct Mirror {
  std::deque<std::string> entries;  // one per log entry, oldest first, indented as in the report
  std::atomic<unsigned> sequence{0};
  size_t size = 0;
  char text[kMirrorBytes];
};
Mirror* g_mirror = nullptr;  // never freed, like g_prepared
static_assert(std::atomic<unsigned>::is_always_lock_free);

constexpr size_t kAltStackBytes = 64 * 1024;
alignas(16) char g_alt_stack[kAltStackBytes];
char g_buffer[kMirrorBytes + 8192];

const char* signal_message(int sig) {
  switch (sig) {
    case SIGSEGV: return "Sinal SIGSEGV: acesso inválido à memória";
    case SIGBUS: return "Sinal SIGBUS: erro de acesso ao arquivo ou à memória";
    case SIGFPE: return "Sinal SIGFPE: erro aritmético";
    case SIGABRT: return "Sinal SIGABRT: programa abortado";
    default: return "Sinal fatal";
  }
}

// A bounded writer into g_buffer: no allocation, no locale, no stdio.
struct Out {
  size_t used = 0;
  void text(const char* s, size_t n) {
    if (n > sizeof g_buffer - used) n = sizeof g_buffer - used;
    std::memcpy(g_buffer + used, s, n);
    used += n;
  }
  void text(const char* s) { text(s, std::strlen(s)); }
  void digits(long value, int width) {
    char d[24];
    int n = 0;
    do {
      d[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value > 0 || n < width);
    while (n > 0) text(&d[--n], 1);
  }
};

// RFC 3339 in UTC as the reports write it: +00:00, and a fraction only when not zero (3, 6 or 9 digits).
void write_now(Out& out) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  long days = now.tv_sec / 86400, secs = now.tv_sec % 86400;
  // Days since 1970-01-01 to a civil date (Howard Hinnant's algorithm).
  days += 719468;
  const long era = days / 146097, doe = days - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  const long day = doy - (153 * mp + 2) / 5 + 1, month = mp < 10 ? mp + 3 : mp - 9;
  const long year = yoe + era * 400 + (month <= 2);
  out.digits(year, 4), out.text("-"), out.digits(month, 2), out.text("-"), out.digits(day, 2), out.text("T");
  out.digits(secs / 3600, 2), out.text(":"), out.digits(secs / 60 % 60, 2), out.text(":"), out.digits(secs % 60, 2);
  const long ns = now.tv_nsec;
  if (ns != 0) {
    out.text(".");
    if (ns % 1000000 == 0) out.digits(ns / 1000000, 3);
    else if (ns % 1000 == 0) out.digits(ns / 1000, 6);
    else out.digits(ns, 9);
  }
  out.text("+00:00");
}

// The mirrored log when it is not being rewritten at this moment, else an empty one.
void write_action_log(Out& out) {
  const size_t start = out.used;
  for (int attempt = 0; g_mirror && attempt < 3; ++attempt) {
    const unsigned before = g_mirror->sequence.load(std::memory_order_acquire);
    if (before % 2 == 1) break;  // a rewrite was cut short by this very crash, or is under way
    out.used = start;
    out.text(g_mirror->text, g_mirror->size);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (g_mirror->sequence.load(std::memory_order_relaxed) == before && g_mirror->size > 0) return;
  }
  out.used = start;
  out.text("[]");
}

void write_report(int sig) {
  const Prepared& p = *g_prepared;
  const char* message = signal_message(sig);
  Out out;
  out.text(p.head.data(), p.head.size());
  out.text(message);
  out.text("\",\n  \"error_details\": \"");
  out.text(message);
  out.text(" at <signal>:0:0\",\n  \"action_log\": ");
  write_action_log(out);
  out.text(",\n  \"os_info\": ");
  out.text(p.before_time.data(), p.before_time.size());
  write_now(out);
  out.text(p.after_time.data(), p.after_time.size());

  const int fd = ::open(p.temp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::flock(fd, LOCK_EX | LOCK_NB);
    size_t done = 0;
    while (done < out.used) {
      const ssize_t n = ::write(fd, g_buffer + done, out.used - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    const bool whole = done == out.used && ::fsync(fd) == 0;
    ::close(fd);
    if (!whole || ::rename(p.temp_path.c_str(), p.report_path.c_str()) != 0) ::unlink(p.temp_path.c_str());
  }
  // The same line as every native crash; no allocation here either.
  const char* prefix = "[crash_report] Panic capturado: ";
  (void)!::write(STDERR_FILENO, prefix, std::strlen(prefix));
  (void)!::write(STDERR_FILENO, message, std::strlen(message));
  const char* suffix = " at <signal>:0:0\n";
  (void)!::write(STDERR_FILENO, suffix, std::strlen(suffix));
}

void on_crash_signal(int sig) {
  const int saved_errno = errno;
  // One report per process; a report from the fatal-error hook is the better one and stays.
  if (g_prepared && !g_report_written.exchange(true)) write_report(sig);
  errno = saved_errno;
  // The default action back, explicitly: a library that installed its handler after ours and calls ours
  // in turn would otherwise bring the raised signal straight back here, for ever. The raised signal ends
  // the process once we return (a fault would also recur on return).
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(sig, &fallback, nullptr);
  ::raise(sig);
}

}  // namespace

void note_fatal_report_written() noexcept { g_report_written = true; }

void mirror_action_log(const std::deque<ActionEntry>& entries) {
  Mirror* m = g_mirror;
  if (!m) return;
  try {
    // Only the newest entry is new: log_action appends one and drops at most the oldest.
    while (!m->entries.empty() && m->entries.size() >= entries.size()) m->entries.pop_front();
    if (!entries.empty()) {
      ActionEntry entry = entries.back();
      if (entry.details.size() > kMirrorDetailsBytes) entry.details.resize(kMirrorDetailsBytes);
      std::string text = to_json_pretty(Json(entry));
      std::string indented = "    ";
      for (char c : text) indented += c == '\n' ? std::string("\n    ") : std::string(1, c);
      m->entries.push_back(std::move(indented));
    }
    // The newest entries that fit, oldest first.
    size_t first = m->entries.size(), total = 6;
    while (first > 0 && total + m->entries[first - 1].size() + 2 <= kMirrorBytes) total += m->entries[--first].size() + 2;
    std::string all = first == m->entries.size() ? "[]" : "[\n";
    for (size_t i = first; i < m->entries.size(); ++i) all += m->entries[i] + (i + 1 < m->entries.size() ? ",\n" : "\n  ]");
    m->sequence.fetch_add(1, std::memory_order_acq_rel);
    std::memcpy(m->text, all.data(), all.size());
    m->size = all.size();
    m->sequence.fetch_add(1, std::memory_order_release);
  } catch (...) {
    m->size = 0;  // out of memory: the report says nothing rather than something wrong
  }
}

void install_crash_signal_handlers(const std::filesystem::path& data_dir, ActionLogState* log) {
  if (log && !g_mirror) {
    g_mirror = new Mirror;
    std::lock_guard lock(log->mutex);
    std::deque<ActionEntry> so_far;
    for (const ActionEntry& entry : log->entries) {
      so_far.push_back(entry);
      mirror_action_log(so_far);
    }
    if (so_far.empty()) mirror_action_log(so_far);
    log->mirrored = true;
  }
  auto* p = new Prepared;
  p->report_path = (data_dir / kCrashReportFileName).string();
  p->temp_path = fmt::format("{}.signal-{}", p->report_path, ::getpid());
  p->head = fmt::format("{{\n  \"report_id\": {},\n  \"error_message\": \"", to_json_text(Json(new_uuid_v4())));
  p->before_time = fmt::format("{},\n  \"timestamp\": \"", to_json_text(Json(os_info_text())));
  p->after_time = fmt::format("\",\n  \"app_version\": {},\n  \"phase\": {}\n}}",
                              to_json_text(Json(std::string(kAppVersion))),
                              to_json_text(Json(std::string(kNativePanicPhase))));
  g_prepared = p;

  stack_t alt{};
  alt.ss_sp = g_alt_stack;
  alt.ss_size = sizeof g_alt_stack;
  ::sigaltstack(&alt, nullptr);
  struct sigaction action {};
  action.sa_handler = on_crash_signal;
  action.sa_flags = SA_RESETHAND | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int sig : kSignals) ::sigaction(sig, &action, nullptr);
}

}  // namespace tessivo
