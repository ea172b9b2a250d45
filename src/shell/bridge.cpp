// Answers to the pages' requests: once, from any thread, delivered on the GTK thread.
#include <glib.h>

#include "shell/shell_internal.h"

namespace tessivo::shell {

Reply::Reply(ShellApp& app, WebKitScriptMessageReply* reply, JSCContext* context)
    : app_(app), reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

Reply::~Reply() {
  // Released on the GTK thread, where WebKit's objects live.
  auto* reply = reply_;
  auto* context = context_;
  auto release = [reply, context] {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  };
  if (app_.on_gtk_thread())
    release();
  else
    app_.post(release);
}

void Reply::answer(Result<Json> result) {
  Json envelope = Json::object();
  if (result)
    envelope["ok"] = std::move(*result);
  else
    envelope["err"] = result.error();
  send(to_json_text(envelope));
}

void Reply::answer_bytes(std::string_view bytes) {
  gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  Json envelope = Json::object();
  envelope["bytes"] = std::string(b64);
  g_free(b64);
  send(to_json_text(envelope));
}

void Reply::send(std::string envelope) {
  if (answered_.exchange(true)) return;
  // Own references, so the answer survives this object when it is sent later on the GTK thread.
  WebKitScriptMessageReply* reply = webkit_script_message_reply_ref(reply_);
  JSCContext* context = JSC_CONTEXT(g_object_ref(context_));
  auto deliver = [reply, context, envelope = std::move(envelope)] {
    JSCValue* value = jsc_value_new_string(context, envelope.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  };
  if (app_.on_gtk_thread())
    deliver();
  else
    app_.post(std::move(deliver));
}

}  // namespace tessivo::shell
