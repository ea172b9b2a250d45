/*
 * Keeps a crash report in one fixed file of the data folder, from the failure until the operator
 * dismisses it. On the way in, a report is built, shortened to the size limit, serialised and
 * moved into place through a temporary file. On the way out, the file is read with checks on kind,
 * size and encoding, then parsed. A file that fails those checks is set aside, one that fails
 * parsing is deleted, and a good one stays until dismissed.
 */
#include "crash_report/crash_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "support/files.h"
#include "crash_report/platform.h"
#include "support/data_dir.h"
#include "support/log.h"
#include "support/os_error.h"
#include "support/temp_file.h"
#include "support/text_cut.h"
#include "support/time.h"
#include "support/uuid.h"

namespace tessivo {

namespace fs = std::filesystem;

namespace {

// Decodes each sequence instead of only matching bit patterns, so that forbidden code points are
// caught too. For E2 82 AC the lead byte gives 2, the next byte 2 * 64 + 2 = 130, and the last 130
// * 64 + 44 = 8364, which is U+20AC.
bool is_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t extra;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      // Lead bytes start at C2 because C0 and C1 could only begin overlong forms, and end at F4
      // because higher ones pass U+10FFFF.
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3, cp = c & 0x07;
    } else {
      return false;
    }
    // A sequence needs extra + 1 bytes from i on. This stops a text cut in mid-character from
    // being read past its end.
    if (s.size() - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // overlong forms, surrogates and code points past U+10FFFF
    if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

// Every call draws a new id and the current time, so one failure should be built once. The values
// below stand in the field order of CrashData.
CrashData new_crash_data(std::string message, std::string details, std::vector<ActionEntry> action_log,
                         std::string phase) {
  return CrashData{new_uuid_v4(),  std::move(message), std::move(details), std::move(action_log),
                   os_info_text(), format_rfc3339(),   kAppVersion,        std::move(phase)};
}

Status write_crash_report_file(const fs::path& folder, std::string_view text) {
  // Locked while written: the start-up sweep leaves a live writer's file alone.
  auto temp = create_temp_file(folder / (std::string(kCrashReportFileName) + "." + new_uuid_v4()), 0600);
  if (!temp) return std::move(temp).take_error();
  // A failed write returns before the commit, so a report already in the folder is left as it was.
  if (Status written = write_temp_file(*temp, text); !written) {
    discard_temp_file(*temp);
    return written;
  }
  return commit_temp_file(*temp, folder / kCrashReportFileName);
}

namespace {

// Gets a file that cannot be read out of the way, so the next check does not meet it again. The
// rename replaces a file set aside earlier, so at most one is kept; if it fails, the file is
// deleted instead.
void set_aside(const fs::path& folder, const std::string& reason) {
  const fs::path from = folder / kCrashReportFileName;
  const fs::path to = folder / kSetAsideReportFileName;
  // rename moves a link itself, never what it points to.
  if (::rename(from.c_str(), to.c_str()) == 0) {
    log_err(fmt::format("[crash_report] {} posto de lado como {}: {}", kCrashReportFileName, kSetAsideReportFileName,
                        reason));
    return;
  }
  // Taken before unlink, whose own failure would overwrite the error of the rename.
  const std::string rename_error = last_os_error();
  if (::unlink(from.c_str()) == 0)
    log_err(fmt::format("[crash_report] {} removido ({}): {}", kCrashReportFileName, rename_error, reason));
  else
    log_err(fmt::format("[crash_report] {} não pôde ser posto de lado ({}): {}", kCrashReportFileName, rename_error,
                        reason));
}

}  // namespace

// Works on its own copy, so the caller's report keeps its full texts.
std::string crash_report_text(CrashData report) {
  // Generous first cuts, so that the loop below runs a few times at most.
  cut_text(report.error_message, 64 * 1024);
  // Lengths are counted before escaping. A control character can take six characters in JSON, so
  // 256 KiB of them would grow to 1.5 MiB.
  cut_text(report.error_details, 256 * 1024);
  for (ActionEntry& entry : report.action_log) {
    cut_text(entry.action, kMaxActionBytes);
    cut_text(entry.details, kMaxActionDetailsBytes);
  }
  for (std::string text = to_json_pretty(Json(report));; text = to_json_pretty(Json(report))) {
    // Measured on the serialised text, the same form whose size read_saved_report later checks
    // against this limit.
    if (text.size() <= kMaxCrashReportBytes) return text;
    // Escapes may still make it too long: halve the longest text until it fits.
    std::string* longest = &report.error_details;
    for (std::string* field : {&report.error_message, &report.os_info, &report.timestamp})
      if (field->size() > longest->size()) longest = field;
    // The log's texts compete with the report's own, so one huge detail is halved before shorter
    // texts lose anything. On equal length the earlier candidate stays chosen.
    for (ActionEntry& entry : report.action_log)
      for (std::string* field : {&entry.action, &entry.details})
        if (field->size() > longest->size()) longest = field;
    if (longest->size() <= 8) report.action_log.clear();  // nothing left to cut but the log's own shape
    cut_text(*longest, longest->size() / 2);
  }
}

// Three outcomes: text means a readable report, error without text means a file that was refused,
// and neither means there was nothing to read. check_crash_report relies on that difference.
SavedReportText read_saved_report(const fs::path& folder) {
  const fs::path path = folder / kCrashReportFileName;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  SavedReportText out;
  if (S_ISLNK(st.st_mode)) {
    out.error = "o arquivo é um link simbólico e não é seguido";
  } else {
    auto file = open_regular_file(path, true);
    if (!file) {
      out.error = file.error();
    } else if (file->size > kMaxCrashReportBytes) {
      // Flagged apart from the error text so that the caller can stay silent about this one
      // refusal.
      out.too_large = true;
      out.error = fmt::format("arquivo de {} bytes, acima do máximo de {} bytes", file->size, kMaxCrashReportBytes);
    } else if (auto bytes = read_file_bytes(*file); !bytes) {
      out.error = bytes.error();
    } else if (!is_utf8(*bytes)) {
      out.error = "stream did not contain valid UTF-8";
    } else {
      // Returns without touching the file: a report that was read is still there at the next
      // check.
      out.text = std::move(*bytes);
      return out;
    }
  }
  // Reached only by the refusals above.
  set_aside(folder, out.error);
  return out;
}

// `message` is passed on as a copy because the log line at the end still needs it.
Status report_boot_error(ActionLogState& log, std::string phase, std::string message, std::optional<std::string> stack) {
  // Without a stack the message also serves as the details, so that field is not left out.
  std::string details = stack ? std::move(*stack) : message;
  const CrashData report = new_crash_data(message, std::move(details), snapshot_action_log(&log), phase);

  auto folder = app_data_dir();
  if (!folder) return std::move(folder).take_error();
  std::string text;
  try {
    // Serialising can throw; catching it here lets the caller see one kind of failure, a Status.
    text = crash_report_text(report);
  } catch (const std::exception& e) {
    return err(fmt::format("Erro ao serializar boot error: {}", e.what()));
  }
  std::error_code ec;
  fs::create_directories(*folder, ec);
  // Tests the error code and not the return value, which is also false when the folder already
  // exists.
  if (ec) return err(fmt::format("Erro ao criar diretório do crash report: {}", os_error_text(ec)));
  auto written = write_crash_report_file(*folder, text);
  if (!written) return err(fmt::format("Erro ao gravar boot error: {}", written.error()));

  log_err(fmt::format("[crash_report] Boot error registrado: {} ({})", message, phase));
  return ok_status();
}

// An empty optional means there is nothing to offer. A valid report is returned again on each call
// until dismiss_crash_report removes its file.
Result<std::optional<CrashData>> check_crash_report() {
  auto folder = app_data_dir();
  if (!folder) return std::move(folder).take_error();
  SavedReportText saved = read_saved_report(*folder);
  // Too large to be a report of ours: set aside, and the operator is not asked to send it.
  if (saved.too_large) return std::optional<CrashData>();
  // Told once; the file is no longer there to tell it again.
  if (!saved.text) {
    // No text and no error: no report was found, the usual case.
    if (saved.error.empty()) return std::optional<CrashData>();
    return err(fmt::format("Erro ao ler crash report: {}", saved.error));
  }
  auto report = parse_crash_data(*saved.text);
  if (!report) {
    const fs::path path = *folder / kCrashReportFileName;
    ::unlink(path.c_str());  // unreadable as a report: never offer it again; a failure changes nothing
    return std::optional<CrashData>();
  }
  return std::optional<CrashData>(std::move(*report));
}

Status dismiss_crash_report() {
  auto folder = app_data_dir();
  if (!folder) return std::move(folder).take_error();
  const fs::path path = *folder / kCrashReportFileName;
  // Dismissing when there is no report succeeds, so the call can be repeated. Links are not
  // followed, so even one with a missing target is found, and unlink removes the link itself.
  if (!exists_no_follow(path)) return ok_status();
  if (::unlink(path.c_str()) != 0) return err(fmt::format("Erro ao remover crash report: {}", last_os_error()));
  return ok_status();
}

}  // namespace tessivo
