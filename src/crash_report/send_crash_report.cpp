/*
 * Posts the saved crash report to the webhook and removes it after a success status. The steps run
 * in strict order and each returns early on failure, so the unlink is reached only once the report
 * has been delivered.
 */
#include "crash_report/send_crash_report.h"

#include <unistd.h>

#include <fmt/format.h>

#include "crash_report/crash_file.h"
#include "support/data_dir.h"
#include "support/os_error.h"

namespace tessivo {

Status send_crash_report(DbState& db, const WebhookSettings& settings) {
  auto folder = app_data_dir();
  if (!folder) return std::move(folder).take_error();
  const auto path = *folder / kCrashReportFileName;

  // A link, an oversized or unreadable file is set aside, never sent.
  SavedReportText saved = read_saved_report(*folder);
  // A missing file and one just set aside both end here with the same message; saved.error is not
  // passed on.
  if (!saved.text) return err("Nenhum crash report encontrado");
  auto report = parse_crash_data(*saved.text);
  if (!report) return err(fmt::format("Erro ao deserializar crash report: {}", report.error()));

  auto installation_id = webhook_installation_id(db);
  if (!installation_id) return std::move(installation_id).take_error();

  // The version that wrote the report, which may predate an update.
  Json body = webhook_envelope(*installation_id, report->app_version.value_or(kAppVersion), settings.build_timestamp);
  body["report"] = *report;

  auto status = post_webhook(crash_report_client(), settings, kCrashReportPath, body);
  if (!status) return err(fmt::format("Falha ao enviar crash report: {}", status.error()));
  if (!is_success_status(*status)) return err(webhook_status_error(*status));

  // An error here comes after delivery: the file is still in place, so another call would post the
  // same report again.
  if (::unlink(path.c_str()) != 0) return err(fmt::format("Erro ao remover crash report: {}", last_os_error()));
  return ok_status();
}

}  // namespace tessivo
