#include "crash_report/crash_file.h"

#include <fmt/format.h>

#include "support/files.h"
#include "crash_report/platform.h"
#include "support/data_dir.h"
#include "support/log.h"
#include "support/os_error.h"
#include "support/temp_file.h"
#include "support/time.h"
#include "support/uuid.h"

namespace tessivo {

namespace fs = std::filesystem;

namespace {

bool is_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t extra;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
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

CrashData new_crash_data(std::string message, std::string details, std::vector<ActionEntry> action_log,
                         std::string phase) {
  return CrashData{new_uuid_v4(),  std::move(message), std::move(details), std::move(action_log),
                   os_info_text(), format_rfc3339(),   kAppVersion,        std::move(phase)};
}

Status write_crash_report_file(const fs::path& folder, std::string_view text) {
  // Locked while written: the start-up sweep leaves a live writer's file alone.
  auto temp = create_temp_file(folder / (std::string(kCrashReportFileName) + "." + new_uuid_v4()), 0600);
  if (!temp) return std::move(temp).take_error();
  if (Status written = write_temp_file(*temp, text); !written) {
    discard_temp_file(*temp);
    return written;
  }
  return commit_temp_file(*temp, folder / kCrashReportFileName);
}

Result<std::string> read_crash_report_text(const fs::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return bytes;
  std::string text = std::move(*bytes);
  if (!is_utf8(text)) return err("stream did not contain valid UTF-8");
  return text;
}

Status report_boot_error(ActionLogState& log, std::string phase, std::string message, std::optional<std::string> stack) {
  std::string details = stack ? std::move(*stack) : message;
  const CrashData report = new_crash_data(message, std::move(details), snapshot_action_log(&log), phase);

  auto folder = app_data_dir();
  if (!folder) return std::move(folder).take_error();
  std::string text;
  try {
    text = to_json_pretty(Json(report));
  } catch (const std::exception& e) {
    return err(fmt::format("Erro ao serializar boot error: {}", e.what()));
  }
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) return err(fmt::format("Erro ao criar diretório do crash report: {}", os_error_text(ec)));
  auto written = write_crash_report_file(*folder, text);
  if (!written) return err(fmt::format("Erro ao gravar boot error: {}", written.error()));

  log_err(fmt::format("[crash_report] Boot error registrado: {} ({})", message, phase));
  return ok_status();
}

Result<std::optional<CrashData>> check_crash_report() {
  auto folder = app_data_dir();
  if (!folder) return std::move(folder).take_error();
  const fs::path path = *folder / kCrashReportFileName;
  std::error_code ec;
  if (!fs::exists(path, ec) || ec) return std::optional<CrashData>();

  auto text = read_crash_report_text(path);
  if (!text) return err(fmt::format("Erro ao ler crash report: {}", text.error()));
  auto report = parse_crash_data(*text);
  if (!report) {
    ::unlink(path.c_str());  // unreadable as a report: never offer it again; a failure changes nothing
    return std::optional<CrashData>();
  }
  return std::optional<CrashData>(std::move(*report));
}

Status dismiss_crash_report() {
  auto folder = app_data_dir();
  if (!folder) return std::move(folder).take_error();
  const fs::path path = *folder / kCrashReportFileName;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return ok_status();
  if (::unlink(path.c_str()) != 0) return err(fmt::format("Erro ao remover crash report: {}", last_os_error()));
  return ok_status();
}

}  // namespace tessivo
