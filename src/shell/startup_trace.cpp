#include "shell/startup_trace.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace caisse::shell::startup_trace {
namespace {

bool enabled = false;  // written once before the loop, read on the main thread and workers
bool state_noted = false;  // main thread only

// A frame is drawn after the animation frame in which the change was seen:
// the next one comes once it is on screen.
constexpr const char* page_watcher = R"JS((() => {
  const post = (what) => window.webkit.messageHandlers.caisseStartup.postMessage(what);
  let page = false;
  const look = () => {
    const main = document.querySelector('main[data-lectures]');
    if (main && !page) {
      page = true;
      requestAnimationFrame(() => post('page'));
    }
    if (main && main.dataset.lectures !== '0') requestAnimationFrame(() => post('screen'));
    else requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
})();)JS";

void note(const char* what) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::fprintf(stderr, "caisse-startup %s %.3f\n", what, now.tv_sec * 1e3 + now.tv_nsec / 1e6);
  std::fflush(stderr);
}

void on_page_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* what = jsc_value_to_string(value);
  std::string_view seen(what);
  if (seen == "page" || seen == "screen") note(what);
  g_free(what);
}

}  // namespace

void read_environment() { enabled = std::getenv("CAISSE_STARTUP_TRACE") != nullptr; }

void watch_page(WebKitUserContentManager* content) {
  if (!enabled) return;
  g_signal_connect(content, "script-message-received::caisseStartup", G_CALLBACK(on_page_message), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "caisseStartup");
  WebKitUserScript* script = webkit_user_script_new(page_watcher, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

commands::Responder watch_answer(std::string_view name, commands::Responder respond) {
  if (!enabled || name != "state") return respond;
  return [respond = std::move(respond)](commands::Answer answer) {
    respond(std::move(answer));
    // Queued after the answer's own delivery to the page, on the same loop.
    g_main_context_invoke(
        nullptr,
        [](gpointer) -> gboolean {
          if (!state_noted) {
            state_noted = true;
            note("state");
          }
          return G_SOURCE_REMOVE;
        },
        nullptr);
  };
}

}  // namespace caisse::shell::startup_trace
