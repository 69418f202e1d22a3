#include "shell/shell.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/app_context.h"
#include "platform/app_identity.h"
#include "platform/data_folder.h"
#include "platform/photo_scope.h"
#include "platform/threads.h"
#include "shell/bridge_script.h"
#include "shell/single_instance.h"
#include "shell/startup_trace.h"

// The window icon, compiled into the program by the build (glib-compile-resources).
extern "C" void caisse_icons_register_resource(void);

namespace caisse::shell {
namespace {

constexpr std::size_t context_stack = 8388608;

struct Shell {
  ShellOptions options;
  std::optional<platform::AppContext> context;
  std::unique_ptr<commands::CommandHost> host;
  platform::PhotoScope photos;
  GtkApplication* app = nullptr;
  GtkWindow* window = nullptr;      // "main"
  WebKitWebView* view = nullptr;    // cleared when the view goes
  std::map<long, long> listeners;   // event id → page callback id, for "caisse"
  long next_listener = 1;
  bool started = false;
};

Shell* shell_ = nullptr;  // the one shell of the process, used on the main thread only

// ---------------------------------------------------------------- page scheme

void respond(WebKitURISchemeRequest* request, int status, std::string body, std::string_view type,
             const std::string* csp) {
  auto* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, std::string(type).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", std::string(type).c_str());
  if (csp) soup_message_headers_append(headers, "Content-Security-Policy", csp->c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void not_found(WebKitURISchemeRequest* request) { respond(request, 404, "", "text/plain", nullptr); }

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  auto body = shell_->context->assets.get(path);
  if (!body) return not_found(request);
  std::string csp;
  if (path.ends_with(".html")) csp = platform::csp_header(*shell_->context, path);
  respond(request, 200, std::move(*body), platform::asset_content_type(path), csp.empty() ? nullptr : &csp);
}

void serve_photo(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.size() < 2 || path[0] != '/') return not_found(request);
  auto decoded = platform::percent_decode(std::string_view(path).substr(1));
  if (!decoded) return not_found(request);
  auto read = shell_->photos.read(*decoded);
  if (!read) return not_found(request);
  std::string body = std::move(*read);
  gboolean uncertain = FALSE;
  gchar* type = g_content_type_guess(nullptr, reinterpret_cast<const guchar*>(body.data()), body.size(), &uncertain);
  gchar* mime = g_content_type_get_mime_type(type);
  respond(request, 200, std::move(body), mime ? mime : "application/octet-stream", nullptr);
  g_free(mime);
  g_free(type);
}

// ---------------------------------------------------------------- events

void emit_on_main(const char* event) {
  if (!shell_->view) return;  // the window is gone: dropped
  std::string ids;
  for (const auto& [id, callback] : shell_->listeners) {
    if (!ids.empty()) ids += ',';
    ids += std::to_string(callback);
  }
  if (ids.empty()) return;
  std::string script = std::string("window.__CAISSE__&&window.__CAISSE__._emit(\"") + event + "\",[" + ids + "])";
  webkit_web_view_evaluate_javascript(shell_->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void notify_caisse() {
  g_main_context_invoke(
      nullptr,
      [](gpointer) -> gboolean {
        emit_on_main("caisse");
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

// ---------------------------------------------------------------- bridge

struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  std::string envelope;
};

// The envelope goes to the page as a string: a JavaScript object would be
// copied to the page's process with its keys in another order.
void reply_with_text(WebKitScriptMessageReply* reply, JSCContext* js, const std::string& envelope) {
  JSCValue* value = jsc_value_new_string(js, envelope.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

void answer_now(PendingReply* p) {
  reply_with_text(p->reply, p->js, p->envelope);
  webkit_script_message_reply_unref(p->reply);
  g_object_unref(p->js);
  delete p;
}

commands::Responder responder_for(WebKitScriptMessageReply* reply, JSCContext* js) {
  webkit_script_message_reply_ref(reply);
  g_object_ref(js);
  auto* pending = new PendingReply{reply, js, {}};
  return [pending](commands::Answer answer) {
    pending->envelope = commands::envelope(answer);
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
          answer_now(static_cast<PendingReply*>(data));
          return G_SOURCE_REMOVE;
        },
        pending);
  };
}

// The two built-in commands the page may call: subscribe to an event and end it.
std::optional<commands::Answer> builtin_command(const std::string& name, const json::Value& args) {
  if (name == "plugin:event|listen") {
    auto event = args.is_object() ? args.find("event") : args.end();
    auto handler = args.is_object() ? args.find("handler") : args.end();
    if (!args.is_object() || event == args.end() || !event->is_string() || handler == args.end() ||
        !handler->is_number_integer())
      return commands::text_answer("invalid args for command `plugin:event|listen`");
    if (event->get<std::string>() != "caisse") return commands::text_answer("unknown event");
    long id = shell_->next_listener++;
    shell_->listeners[id] = handler->get<long>();
    return commands::value_answer(std::to_string(id));
  }
  if (name == "plugin:event|unlisten") {
    auto id = args.is_object() ? args.find("eventId") : args.end();
    if (id == args.end() || !id->is_number_integer())
      return commands::text_answer("invalid args for command `plugin:event|unlisten`");
    shell_->listeners.erase(id->get<long>());
    return commands::value_answer("null");
  }
  if (name.starts_with("plugin:")) return commands::text_answer(name + " not allowed");
  return std::nullopt;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  JSCContext* js = jsc_value_get_context(message);
  auto answer_direct = [&](const commands::Answer& a) { reply_with_text(reply, js, commands::envelope(a)); };
  // The message: {"cmd": name, "args": the arguments' JSON text}.
  std::string name;
  commands::Payload payload;
  {
    gchar* text = jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr;
    auto parsed = text ? json::parse_value(text) : std::unexpected(JsonError{"not a text", 0, 0});
    g_free(text);
    if (!parsed || !parsed->is_object() || !parsed->contains("cmd") || !(*parsed)["cmd"].is_string() ||
        !parsed->contains("args") || !(*parsed)["args"].is_string()) {
      answer_direct(commands::text_answer("invalid command message"));
      return TRUE;
    }
    name = (*parsed)["cmd"].get<std::string>();
    payload = commands::Payload::of_text((*parsed)["args"].get_ref<const std::string&>());
  }
  if (auto builtin = builtin_command(name, payload.value.value_or(json::Value()))) {
    answer_direct(*builtin);
    return TRUE;
  }
  auto respond_later = startup_trace::watch_answer(name, responder_for(reply, js));
  if (!shell_->host->dispatch(name, std::move(payload), respond_later))
    respond_later(commands::text_answer(commands::not_found_text(name)));
  return TRUE;
}

// ---------------------------------------------------------------- window

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    if (!platform::on_page_source(uri ? uri : "")) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return TRUE;  // no menu: it would offer "Inspect Element" and navigation
}

void on_view_destroyed(GtkWidget*, gpointer) { shell_->view = nullptr; }

// The default window icon from the program's resources. A missing size is
// only a warning: the window then shows the others, or none.
void set_window_icon(GtkWindow* window) {
  caisse_icons_register_resource();
  GList* icons = nullptr;
  for (const auto& path : shell_->context->icon_resources) {
    GError* error = nullptr;
    if (GdkPixbuf* icon = gdk_pixbuf_new_from_resource(path.c_str(), &error)) {
      icons = g_list_append(icons, icon);
    } else {
      g_warning("window icon %s: %s", path.c_str(), error ? error->message : "?");
      g_clear_error(&error);
    }
  }
  gtk_window_set_icon_list(window, icons);
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

// ---------------------------------------------------------------- window size

// The monitor the window is on, or the one it will open on.
GdkMonitor* monitor_of(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(window))) return gdk_display_get_monitor_at_window(display, g);
  if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) return primary;
  return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

// The least size is the configured one, unless the monitor's work area less
// the window manager's frame is smaller: a maximised window on a small screen
// would otherwise reach below it, its bottom row out of reach.
void fit_minimum_size(GtkWindow* window) {
  const auto& config = shell_->context->windows.front();
  int width = config.min_width, height = config.min_height;
  if (GdkMonitor* monitor = monitor_of(window)) {
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    int frame_width = 0, frame_height = 0;
    if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(window))) {
      GdkRectangle frame{};
      gdk_window_get_frame_extents(g, &frame);
      frame_width = std::max(0, frame.width - gdk_window_get_width(g));
      frame_height = std::max(0, frame.height - gdk_window_get_height(g));
    }
    if (area.width > frame_width) width = std::min(width, area.width - frame_width);
    if (area.height > frame_height) height = std::min(height, area.height - frame_height);
  }
  auto* applied = static_cast<GdkRectangle*>(g_object_get_data(G_OBJECT(window), "caisse-min-size"));
  if (!applied) {
    applied = g_new0(GdkRectangle, 1);
    g_object_set_data_full(G_OBJECT(window), "caisse-min-size", applied, g_free);
  } else if (applied->width == width && applied->height == height) {
    return;  // unchanged: setting the hints again would ask the window manager for a new layout
  }
  applied->width = width;
  applied->height = height;
  GdkGeometry geometry{};
  geometry.min_width = width;
  geometry.min_height = height;
  gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
}

// Moved to another monitor, framed by the window manager, or the monitors changed.
void watch_minimum_size(GtkWindow* window) {
  g_signal_connect(window, "configure-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) -> gboolean {
                     fit_minimum_size(GTK_WINDOW(w));
                     return FALSE;
                   }), nullptr);
  g_signal_connect_object(gtk_window_get_screen(window), "monitors-changed",
                          G_CALLBACK(+[](GdkScreen*, gpointer w) { fit_minimum_size(GTK_WINDOW(w)); }), window,
                          G_CONNECT_DEFAULT);
}

void build_window(GtkApplication* app) {
  const auto& config = shell_->context->windows.front();
  WebKitWebContext* web = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(web, std::string(platform::page_scheme).c_str(), serve_page, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(web, std::string(platform::photo_scheme).c_str(), serve_photo, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  for (auto scheme : {platform::page_scheme, platform::photo_scheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(scheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(scheme).c_str());
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "caisse", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::caisse", G_CALLBACK(on_script_message), nullptr);
  auto add_script = [&](const std::string& source) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  };
  add_script(bridge_script);
  for (const auto& s : shell_->options.extra_scripts) add_script(s);
  startup_trace::watch_page(content);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_unref(web);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, config.developer_tools);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  GdkRGBA background{config.background[0] / 255.0, config.background[1] / 255.0, config.background[2] / 255.0,
                     config.background[3] / 255.0};
  webkit_web_view_set_background_color(view, &background);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(view, "destroy", G_CALLBACK(on_view_destroyed), nullptr);
  if (shell_->options.on_page_title)
    g_signal_connect(view, "notify::title", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer) {
                       const char* title = webkit_web_view_get_title(v);
                       shell_->options.on_page_title(title ? title : "");
                     }), nullptr);
  gtk_drag_dest_unset(GTK_WIDGET(view));  // dropped files never reach the page

  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
  fit_minimum_size(GTK_WINDOW(window));
  watch_minimum_size(GTK_WINDOW(window));
  gtk_widget_set_name(window, config.label.c_str());
  set_window_icon(GTK_WINDOW(window));
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window { background-color: #0b0f19; }", -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  if (config.maximized) gtk_window_maximize(GTK_WINDOW(window));
  shell_->window = GTK_WINDOW(window);
  shell_->view = view;
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, platform::page_address(config).c_str());
}

// The running instance was started again: show its window.
void single_instance_focus() {
  if (!shell_->window) return;
  gtk_window_deiconify(shell_->window);
  gtk_window_present(shell_->window);
  if (shell_->options.on_focus) shell_->options.on_focus();
}

gboolean setup_ended(gpointer) {
  if (shell_->options.on_started) shell_->options.on_started();
  return G_SOURCE_REMOVE;
}

// The keyed open of the store and the web view's launch each take a while, so
// they overlap: setup runs on a thread of its own while the window is built.
// A command that comes before setup's result waits for it on its worker.
void start_setup() {
  auto started = platform::start_detached_thread("setup", [] {
    shell_->host->setup();
    g_main_context_invoke(nullptr, setup_ended, nullptr);
  });
  if (started) return;
  g_warning("setup thread: %s; setup runs before the window", started.error().c_str());
  shell_->host->setup();
  g_idle_add(setup_ended, nullptr);
}

void on_activate(GtkApplication* app, gpointer) {
  if (shell_->started) return single_instance_focus();
  shell_->started = true;
  start_setup();
  build_window(app);
}

commands::HostEnv host_env() {
  commands::HostEnv env;
  // Read here, on the main thread, so that setup's thread never reads the
  // environment while the toolkit may be writing it.
  env.data_folder = [folder = resolve_data_folder()] { return folder; };
  env.notify = notify_caisse;
  env.allow_photos = [](const std::filesystem::path& folder) { return shell_->photos.allow(folder); };
  return env;
}

int cannot_start(const std::string& reason) {
  std::fprintf(stderr, "La caisse n'a pas pu démarrer : %s\n", reason.c_str());
  return 1;
}

}  // namespace

void quit() {
  if (shell_ && shell_->app) g_application_quit(G_APPLICATION(shell_->app));
}

int run(int argc, char** argv, ShellOptions options) {
  // The process's one shell lives until _exit: worker threads may still answer into it.
  shell_ = new Shell{};
  startup_trace::read_environment();
  shell_->options = std::move(options);
  std::string app_id = shell_->options.app_id.empty() ? std::string(identity::identifier) : shell_->options.app_id;

  auto built = platform::run_on_thread(context_stack, "contexte", [] {
    shell_->context.emplace(platform::build_app_context(platform::EmbeddedAssets(platform::page_asset_table())));
  });
  if (!built) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", built.error().c_str());
    return 101;
  }
  if (*built == platform::JoinedRun::Died || !shell_->context) {
    std::fprintf(stderr, "failed to create the generated application context\n");
    return 101;
  }

  if (!gtk_init_check(&argc, &argv)) {
    const char* display = g_getenv("DISPLAY");
    return cannot_start(std::string("impossible d'ouvrir l'affichage (DISPLAY=") + (display ? display : "") + ")");
  }

  GtkApplication* app = gtk_application_new(app_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  shell_->app = app;
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(app), nullptr, &error)) {
    std::string reason = error ? error->message : "register";
    g_clear_error(&error);
    return cannot_start(reason);
  }
  if (g_application_get_is_remote(G_APPLICATION(app))) {
    g_application_activate(G_APPLICATION(app));  // the running instance shows its window
    // The request is queued on the bus: send it before the process ends with _exit.
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app)))
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    return 0;
  }
  if (!g_application_get_dbus_connection(G_APPLICATION(app))) {
    // No session bus: GApplication runs non-unique, so guard with a lock file.
    std::string reason;
    switch (claim_instance(app_id, [] { single_instance_focus(); }, reason)) {
      case GuardRole::HandedOver: return 0;
      case GuardRole::Failed: return cannot_start(reason);
      case GuardRole::Primary: break;
    }
  }

  shell_->host = shell_->options.make_host ? shell_->options.make_host(host_env()) : commands::make_app_host(host_env());
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), nullptr);
  int status = g_application_run(G_APPLICATION(app), 0, nullptr);
  // The window may close while setup is still opening the store: the process
  // ends with _exit, so let that open finish first (this returns once it has).
  if (shell_->started) shell_->host->setup();
  return status;
}

}  // namespace caisse::shell
