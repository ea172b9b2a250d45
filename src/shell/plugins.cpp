// The shell's other plugin commands: app, event, fs, dialog, opener, process, updater.
#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "images/picture_header.h"
#include "lib/external_url.h"
#include "lib/task_pool.h"
#include "shell/shell_internal.h"
#include "support/files.h"
#include "support/os_error.h"
#include "support/trace.h"
#include "updater/exe_paths.h"
#include "updater/plugin.h"

namespace tessivo::shell {

// Carries out the commands pages send to the event, app, fs, dialog, opener, process and updater
// plugins, with run_core_plugin choosing the handler by plugin name. A handler returns false for a
// name it does not know, leaving the reply untouched; true means the reply is answered or has been
// passed on to be answered later, though a successful restart quits without one. File reads and
// updater work go to the task pool, and a file dialog answers from its response signal. Update
// checks and installs share a table of releases guarded by a mutex, so a check must come before
// the install that names its number.
Status open_with_system(const std::string& url) {
  if (Status safe = check_external_url(url); !safe) return safe;
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::string text = error ? error->message : "não foi possível abrir";
    if (error) g_error_free(error);
    return err(text);
  }
  return ok_status();
}

namespace {

// A plugin task that throws still answers its page, in the words the dispatcher uses for its commands.
TaskFailed answer_failure(ReplyPtr reply, std::string command) {
  // The closure owns copies of the reply and the command name, since it may run long after the
  // command function has returned.
  return [reply, command = std::move(command)](const std::string& message) {
    reply->answer(err(fmt::format("Erro ao executar comando {}: {}", command, message)));
  };
}

bool event_commands(ShellApp& app, ShellWindow& caller, const std::string& name, const Json& args, ReplyPtr reply) {
  // One counter for the whole process: the first listen answers 1, the next 2, whichever window
  // asks. unlisten goes by event name and does not read this number.
  static std::atomic<uint64_t> next_id{1};
  if (name == "listen") {
    const std::string event = args.at("event").get<std::string>();
    // Registered before the answer, so the page already counts as a listener when it learns its
    // number.
    caller.page_listeners.insert(event);
    reply->answer(Json(next_id++));
  } else if (name == "unlisten") {
    const std::string event = args.at("event").get<std::string>();
    auto it = caller.page_listeners.find(event);
    // Takes away a single entry, not every equal one.
    if (it != caller.page_listeners.end()) caller.page_listeners.erase(it);
    reply->answer(Json(nullptr));
  } else if (name == "emit") {
    if (trace_on()) trace_line(fmt::format("emit {} {}", args.at("event").get<std::string>(), caller.label()));
    // A missing payload is sent as null. The caller's label goes along as the source of the event.
    app.emit_from(args.at("event").get<std::string>(), args.value("payload", Json(nullptr)), caller.label());
    reply->answer(Json(nullptr));
  } else if (name == "emit_to") {
    // Only the named window's page hears it.
    const std::string target = args.at("target").is_string() ? args["target"].get<std::string>()
                                                              : args["target"].value("label", std::string());
    // A target that is absent, closed or not listening is passed over, and the sender still gets
    // null.
    if (auto w = app.find_window(target))
      if (w->alive && w->page_listeners.count(args.at("event").get<std::string>())) {
        // Event, payload and label go in as JSON text, which JavaScript reads as literals, so
        // quotes inside them do not end the expression. The leading test makes the script do
        // nothing on a page that has no __TESSIVO__ object.
        const std::string script = fmt::format("window.__TESSIVO__&&window.__TESSIVO__.__deliver({},{},{});",
                                               to_json_text(args["event"]), to_json_text(args.value("payload", Json(nullptr))),
                                               to_json_text(Json(caller.label())));
        // The length of -1 means the script ends at its NUL. No callback is given, so the result
        // of running it is not looked at.
        webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
      }
    reply->answer(Json(nullptr));
  } else {
    return false;
  }
  return true;
}

// Answers from the configuration already in memory. shell_version gives the same value as version.
bool app_commands(ShellApp& app, const std::string& name, ReplyPtr reply) {
  const auto& c = app.config();
  if (name == "version")
    reply->answer(Json(c.version));
  else if (name == "name")
    reply->answer(Json(c.package.name));
  else if (name == "identifier")
    reply->answer(Json(c.identifier));
  else if (name == "shell_version")
    reply->answer(Json(c.version));
  else
    return false;
  return true;
}

// Runs on a pool thread, and each way out answers the reply exactly once. The order matters: the
// path is checked against the scopes before anything is opened, and the contents are checked
// before any byte is sent.
void read_file(const std::string& path, const GrantedScopes& scopes, ReplyPtr reply) {
  // The system's calls end a path at NUL: what they would read is not what was asked for.
  if (path.find('\0') != std::string::npos) {
    reply->answer(err("Caminho inválido: contém o caractere NUL"));
    return;
  }
  // Matched on the canonical path: "..", links and the like cannot leave the scope.
  switch (check_path_access(path, scopes.scopes)) {
    case PathAccess::allowed:
      break;
    case PathAccess::missing:
      reply->answer(err(fmt::format("Arquivo não encontrado: {}", path)));
      return;
    case PathAccess::outside:
      reply->answer(err(fmt::format("Caminho fora do escopo permitido: {}", path)));
      return;
  }
  // Resolved again because check_path_access hands back only its verdict, and the open needs the
  // resolved path.
  const auto canonical = canonical_path(path);  // gone since the check: a failed read like any other
  if (!canonical) {
    reply->answer(err(fmt::format("Erro ao ler arquivo: {}", last_os_error())));
    return;
  }
  // A folder fails here (EISDIR) instead of answering no bytes.
  Result<RegularFile> file = open_regular_file(*canonical);
  if (!file) {
    reply->answer(err(fmt::format("Erro ao ler arquivo: {}", file.error())));
    return;
  }
  // The page decodes what it is given: a picture declaring too many pixels never leaves here.
  if (Status fits = images::check_page_file(file->fd, *canonical); !fits) {
    reply->answer(std::move(fits).take_error());
    return;
  }
  auto bytes = read_file_bytes(*file);
  if (!bytes) {
    reply->answer(err(fmt::format("Erro ao ler arquivo: {}", bytes.error())));
    return;
  }
  reply->answer_bytes(std::move(*bytes));
}

bool fs_commands(const std::string& name, const Json& args, const GrantedScopes& scopes, ReplyPtr reply) {
  if (name != "read_file") return false;
  const std::string path = args.at("path").get<std::string>();
  // Path, scopes and reply are captured by copy: the references passed in may be gone when the
  // task runs. A missing path has already thrown above, before anything is posted.
  async_runtime().post([path, scopes, reply] { read_file(path, scopes, reply); },
                       answer_failure(reply, "plugin:fs|read_file"));
  return true;
}

// What the response handler needs after dialog_commands has returned. It is allocated there and
// deleted in the handler.
struct DialogJob {
  ReplyPtr reply;
  bool multiple = false;
};

void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* job = static_cast<DialogJob*>(data);
  if (response != GTK_RESPONSE_ACCEPT) {
    // Dismissing the dialog is not an error: the page gets null.
    job->reply->answer(Json(nullptr));
  } else {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    Json paths = Json::array();
    // Each name is copied into the JSON before it is freed, and the list nodes are freed last.
    for (GSList* f = files; f; f = f->next) {
      paths.push_back(std::string(static_cast<char*>(f->data)));
      g_free(f->data);
    }
    g_slist_free(files);
    // The shape follows the request, not the number chosen: with multiple, one file still comes as
    // an array of one; without it, as a bare string.
    if (job->multiple)
      job->reply->answer(paths);
    else
      job->reply->answer(paths.empty() ? Json(nullptr) : paths[0]);
  }
  delete job;
  // Gives back the reference held since the dialog was created.
  g_object_unref(dialog);
}

// Returns as soon as the dialog is on screen, without blocking the GTK thread; the reply travels
// in the job until the response arrives.
bool dialog_commands(ShellWindow& caller, const std::string& name, const Json& args, ReplyPtr reply) {
  if (name != "open") return false;
  const Json options = args.value("options", Json::object());
  const bool directory = options.value("directory", false);
  auto* job = new DialogJob{reply, options.value("multiple", false)};
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      options.value("title", std::string(directory ? "Escolher pasta" : "Abrir arquivo")).c_str(), caller.gtk,
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Abrir", "_Cancelar");
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), job->multiple);
  if (options.contains("filters") && options["filters"].is_array())
    for (const Json& f : options["filters"]) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.value("name", std::string()).c_str());
      // An extension is written without its dot: "pdf" becomes the pattern "*.pdf". Entries that
      // are not text are skipped.
      for (const Json& ext : f.value("extensions", Json::array()))
        if (ext.is_string()) gtk_file_filter_add_pattern(filter, ("*." + ext.get<std::string>()).c_str());
      // The chooser takes over the filter's floating reference, so it is not released here.
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
    }
  // The handler must be in place before the dialog is shown, as it alone answers the page and
  // frees the job.
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), job);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return true;
}

bool opener_commands(const std::string& name, const Json& args, const GrantedScopes& scopes, ReplyPtr reply) {
  if (name != "open_url") return false;
  const std::string url = args.at("url").get<std::string>();
  // Refused unless some pattern matches; with no scopes granted, nothing can be opened. One match
  // in any scope's allow list is enough.
  bool allowed = false;
  for (const auto& s : scopes.scopes)
    for (const auto& p : s.allow)
      if (url_pattern_match(p, url)) allowed = true;
  if (!allowed) {
    reply->answer(err(fmt::format("URL não permitida: {}", url)));
    return true;
  }
  // A matching pattern is not the last word: open_with_system applies its own check to the address
  // before launching it.
  Status s = open_with_system(url);
  reply->answer(s ? Result<Json>(Json(nullptr)) : Result<Json>(std::move(s).take_error()));
  return true;
}

bool process_commands(ShellApp& app, const std::string& name, const Json& args, ReplyPtr reply) {
  if (name == "exit") {
    // Anything but a whole number gives exit code 0, including a number sent as text.
    const int code = args.contains("code") && args["code"].is_number_integer() ? args["code"].get<int>() : 0;
    // Answered before quitting, while there is still a page to receive it.
    reply->answer(Json(nullptr));
    app.quit(code);
    return true;
  }
  if (name == "restart") {
    // The path taken at start: after an update /proc/self/exe names the backup.
    auto exe_path = updater::running_exe_path();
    if (!exe_path) {
      reply->answer(err(fmt::format("Erro ao reiniciar: {}", exe_path.error())));
      return true;
    }
    // Must come before the spawn: the new process starts while this one is still alive.
    release_single_instance();
    std::string exe = exe_path->string();
    gchar* argv[] = {exe.data(), nullptr};
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
      // The message is read before the GError is freed. This path does not quit, so the page stays
      // to show the error.
      reply->answer(err(fmt::format("Erro ao reiniciar: {}", error ? error->message : "")));
      if (error) g_error_free(error);
      return true;
    }
    app.quit(0);
    return true;
  }
  return false;
}

// The updater: `check` answers an update description whose `rid` names the release for
// `download_and_install`; that one sends its channel messages as events named by `onEvent` (a text).
std::mutex g_releases_mutex;
// Releases found by check, kept under the number given to the page. An install copies its entry
// and leaves it here, so the same number can be used again after a failed download.
std::map<uint64_t, updater::UpdateRelease> g_releases;
// Read and raised only with the mutex held. Each check that finds a release takes a new number,
// even when the release is the same as before.
uint64_t g_next_rid = 1;

bool updater_commands(ShellApp& app, const std::string& name, const Json& args, ReplyPtr reply) {
  if (name == "check") {
    async_runtime().post([reply] {
      const auto settings = updater::updater_settings();
      auto found = updater::check(settings);
      // Two layers to unwrap: the outer result tells whether the check worked, the inner optional
      // whether there is an update. None found answers null.
      if (!found) return reply->answer(std::move(found).take_error());
      if (!*found) return reply->answer(Json(nullptr));
      // Taken only after the check has finished, so a slow check does not hold up an install
      // looking for its release.
      std::lock_guard lock(g_releases_mutex);
      const uint64_t rid = g_next_rid++;
      // Stored before the answer goes out, so the number is already valid when the page sends it
      // back.
      g_releases.emplace(rid, **found);
      reply->answer(updater::update_description_json(**found, settings.current_version, rid));
    }, answer_failure(reply, "plugin:updater|check"));
    return true;
  }
  if (name == "download_and_install") {
    const uint64_t rid = args.at("rid").get<uint64_t>();
    // Without a text here the channel stays empty and the progress messages are dropped; the final
    // answer still comes.
    const std::string channel = args.contains("onEvent") && args["onEvent"].is_string() ? args["onEvent"].get<std::string>() : "";
    // Copied out within a short locked block, so the mutex is free during the download and later
    // changes to the table do not touch this copy.
    std::optional<updater::UpdateRelease> release;
    {
      std::lock_guard lock(g_releases_mutex);
      auto it = g_releases.find(rid);
      if (it != g_releases.end()) release = it->second;
    }
    if (!release) {
      reply->answer(err(fmt::format("Atualizacao desconhecida: {}", rid)));
      return true;
    }
    // The release and channel are owned by the task, but app is held by reference and must outlive
    // it.
    async_runtime().post([&app, reply, release = *release, channel] {
      Status s = updater::download_and_install(updater::updater_settings(), release, [&app, channel](const Json& m) {
        if (!channel.empty()) app.emit(channel, m);
      });
      reply->answer(s ? Result<Json>(Json(nullptr)) : Result<Json>(std::move(s).take_error()));
    }, answer_failure(reply, "plugin:updater|download_and_install"));
    return true;
  }
  return false;
}

}  // namespace

// The event and app commands are open to every program; the others run only when their plugin is
// enabled. The && keeps a disabled plugin's handler from being called, and the result is false,
// the same as for an unknown command.
bool run_core_plugin(ShellApp& app, ShellWindow& caller, const std::string& plugin, const std::string& name,
                     const Json& args, const GrantedScopes& scopes, ReplyPtr reply) {
  if (plugin == "event") return event_commands(app, caller, name, args, reply);
  if (plugin == "app") return app_commands(app, name, reply);
  if (plugin == "fs") return app.has_plugin(PluginId::fs) && fs_commands(name, args, scopes, reply);
  if (plugin == "dialog") return app.has_plugin(PluginId::dialog) && dialog_commands(caller, name, args, reply);
  if (plugin == "opener") return app.has_plugin(PluginId::opener) && opener_commands(name, args, scopes, reply);
  if (plugin == "process") return app.has_plugin(PluginId::process) && process_commands(app, name, args, reply);
  if (plugin == "updater") return app.has_plugin(PluginId::updater) && updater_commands(app, name, args, reply);
  return false;
}

}  // namespace tessivo::shell
