// A test program built from the window's own sources: the probe commands
// behind the real bridge, test scripts injected into the page, and a report
// command that prints the page's findings and closes the window.
// Usage: caisse-shell-probe [--app-id ID] [--mode probe|app] [--script FILE]… [--hold] [--setup-waits-for-page]
//        [--setup-outlasts-window]
// With --hold the page's report does not close the window: the probe measures
// the window, prints "WINDOW {…}" and closes only when "quit" comes on stdin.
// With --setup-waits-for-page the probe's setup ends only once the page has
// set its title to "LOADED" (or after 10 s), and "test_setup" tells which.
// With --setup-outlasts-window it ends 300 ms after the page's report has
// closed the window, and leaves the file "setup-ended" in the data folder.
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "commands/command_host.h"
#include "shell/shell.h"
#include "support/probe_commands.h"

// From gdk/gdkx.h, whose X11 headers define a macro Status that clashes with ours.
extern "C" unsigned long gdk_x11_window_get_xid(GdkWindow* window);

namespace {

using namespace caisse;
using probe::ProbeState;

bool setup_waits_for_page = false;
std::promise<void> page_loaded;  // set on the main thread, awaited by setup's
std::once_flag page_loaded_once;
bool setup_outlasts_window = false;
std::promise<void> window_closing;  // set on the main thread once the report asked to quit

std::unique_ptr<commands::CommandHost> probe_host(commands::HostEnv env) {
  auto table = probe::probe_table();
  table->add(commands::command<ProbeState>(
      "test_report",
      [](ProbeState&, std::string report) -> Status {
        std::printf("REPORT %s\n", report.c_str());
        std::fflush(stdout);
        g_idle_add([](gpointer) -> gboolean { caisse::shell::quit(); return G_SOURCE_REMOVE; }, nullptr);
        return {};
      },
      commands::Arg<std::string>{"report"}));
  auto saw_page = std::make_shared<bool>(false);  // written by setup, read by calls after it
  table->add(commands::command<ProbeState>("test_setup", [saw_page](ProbeState&) -> Result<json::Value> {
    json::Value v = json::Value::object();
    v["sawPage"] = *saw_page;
    return v;
  }));
  auto data = std::make_shared<std::string>();
  table->add(commands::command<ProbeState>("test_paths", [data](ProbeState&) -> Result<json::Value> {
    json::Value v = json::Value::object();
    v["data"] = *data;
    return v;
  }));
  auto setup = [env, data, saw_page]() -> commands::Startup<ProbeState> {
    if (setup_waits_for_page)
      *saw_page = page_loaded.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    auto dir = env.data_folder();
    if (!dir) return std::unexpected(with_detail(app_error(code::database, msg::no_data_folder), dir.error()));
    if (setup_outlasts_window) {
      window_closing.get_future().wait_for(std::chrono::seconds(10));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      std::ofstream(*dir / "setup-ended") << "1";
    }
    *data = dir->string();
    std::error_code ec;
    std::filesystem::create_directories(*dir / "photos", ec);
    auto state = std::make_shared<ProbeState>();
    state->notify = env.notify;
    if (auto allowed = env.allow_photos(*dir / "photos"); !allowed)
      std::fprintf(stderr, "photos : %s\n", allowed.error().c_str());
    return state;
  };
  return std::make_unique<commands::TableHost<ProbeState>>(table, setup);
}

GtkWindow* main_window() {
  GList* all = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* l = all; l; l = l->next)
    if (std::string(gtk_widget_get_name(GTK_WIDGET(l->data))) == "main") found = GTK_WINDOW(l->data);
  g_list_free(all);
  return found;
}

json::Value size_of(GtkWindow* w) {
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
  return json::Value::array({gdk_window_get_width(g), gdk_window_get_height(g)});
}

// The largest icon is drawn: some opaque pixels, a transparent corner.
json::Value icon_facts(GtkWindow* w) {
  json::Value sizes = json::Value::array();
  GdkPixbuf* largest = nullptr;
  GList* icons = gtk_window_get_icon_list(w);
  for (GList* l = icons; l; l = l->next) {
    auto* p = GDK_PIXBUF(l->data);
    sizes.push_back(json::Value::array({gdk_pixbuf_get_width(p), gdk_pixbuf_get_height(p)}));
    if (!largest || gdk_pixbuf_get_width(p) > gdk_pixbuf_get_width(largest)) largest = p;
  }
  json::Value out = json::Value::object();
  out["sizes"] = sizes;
  if (largest && gdk_pixbuf_get_has_alpha(largest) && gdk_pixbuf_get_n_channels(largest) == 4) {
    const guchar* px = gdk_pixbuf_read_pixels(largest);
    int stride = gdk_pixbuf_get_rowstride(largest), width = gdk_pixbuf_get_width(largest);
    std::int64_t opaque = 0;
    for (int y = 0; y < gdk_pixbuf_get_height(largest); ++y)
      for (int x = 0; x < width; ++x) opaque += px[y * stride + x * 4 + 3] > 128;
    out["opaquePixels"] = opaque;
    out["cornerAlpha"] = px[3];
  }
  g_list_free(icons);
  return out;
}

// Asks for a size, then records the size the window takes once it changed
// (or after 3 s), then goes on with `next`.
struct Resize {
  std::shared_ptr<json::Value> facts;
  int width, height;
  const char* key;
  std::function<void()> next;
  json::Value before;
  int polls = 0;
};

void resize_then(std::shared_ptr<json::Value> facts, int width, int height, const char* key, std::function<void()> next) {
  auto* r = new Resize{facts, width, height, key, std::move(next), size_of(main_window())};
  gtk_window_resize(main_window(), width, height);
  g_timeout_add(50, [](gpointer data) -> gboolean {
    auto* r = static_cast<Resize*>(data);
    json::Value now = size_of(main_window());
    if (now == r->before && ++r->polls < 60) return G_SOURCE_CONTINUE;
    (*r->facts)[r->key] = now;
    r->next();
    delete r;
    return G_SOURCE_REMOVE;
  }, r);
}

// Measures the window, then tries to shrink it below its minimum and to give
// it a size between the minimum and the default; prints the findings.
void measure_window() {
  GtkWindow* w = main_window();
  auto facts = std::make_shared<json::Value>(json::Value::object());
  if (!w) {
    std::printf("WINDOW {\"found\":false}\n");
    std::fflush(stdout);
    return;
  }
  int dw = 0, dh = 0;
  gtk_window_get_default_size(w, &dw, &dh);
  (*facts)["found"] = true;
  (*facts)["title"] = gtk_window_get_title(w) ? gtk_window_get_title(w) : "";
  (*facts)["mapped"] = static_cast<bool>(gtk_widget_get_mapped(GTK_WIDGET(w)));
  (*facts)["defaultSize"] = json::Value::array({dw, dh});
  (*facts)["size"] = size_of(w);
  (*facts)["icon"] = icon_facts(w);
  (*facts)["xid"] = static_cast<std::int64_t>(gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(w))));
  // Where the window and its frame lie on the screen, and the work area of its monitor.
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
  GdkRectangle frame{}, area{};
  gdk_window_get_frame_extents(g, &frame);
  gdk_monitor_get_workarea(gdk_display_get_monitor_at_window(gdk_window_get_display(g), g), &area);
  int x = 0, y = 0;
  gdk_window_get_origin(g, &x, &y);
  auto rect = [](int rx, int ry, int rw, int rh) { return json::Value::array({rx, ry, rw, rh}); };
  (*facts)["frame"] = rect(frame.x, frame.y, frame.width, frame.height);
  (*facts)["client"] = rect(x, y, gdk_window_get_width(g), gdk_window_get_height(g));
  (*facts)["workarea"] = rect(area.x, area.y, area.width, area.height);
  (*facts)["maximized"] = static_cast<bool>(gtk_window_is_maximized(w));
  resize_then(facts, 400, 300, "shrunk", [facts] {
    resize_then(facts, 1100, 700, "between", [facts] {
      std::printf("WINDOW %s\n", json::write_value(*facts).c_str());
      std::fflush(stdout);
    });
  });
}

// "quit" or the end of stdin closes the window.
void close_on_quit() {
  GIOChannel* in = g_io_channel_unix_new(STDIN_FILENO);
  g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), [](GIOChannel* ch, GIOCondition, gpointer) -> gboolean {
    gchar* line = nullptr;
    GIOStatus st = g_io_channel_read_line(ch, &line, nullptr, nullptr, nullptr);
    bool quit = st != G_IO_STATUS_NORMAL || (line && std::string(line).starts_with("quit"));
    g_free(line);
    if (quit) shell::quit();
    return quit ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
  }, nullptr);
  g_io_channel_unref(in);
}

bool hold = false;

}  // namespace

int main(int argc, char** argv) {
  shell::ShellOptions options;
  bool probe = true;
  std::vector<char*> rest{argv[0]};
  for (int k = 1; k < argc; ++k) {
    std::string a = argv[k];
    if (a == "--app-id" && k + 1 < argc) options.app_id = argv[++k];
    else if (a == "--mode" && k + 1 < argc) probe = std::strcmp(argv[++k], "probe") == 0;
    else if (a == "--script" && k + 1 < argc) {
      std::ifstream in(argv[++k]);
      std::stringstream ss;
      ss << in.rdbuf();
      options.extra_scripts.push_back(ss.str());
    } else if (a == "--hold") hold = true;
    else if (a == "--setup-waits-for-page") setup_waits_for_page = true;
    else if (a == "--setup-outlasts-window") setup_outlasts_window = true;
    else rest.push_back(argv[k]);
  }
  if (probe) options.make_host = probe_host;
  options.on_focus = [] {
    std::printf("FOCUSED\n");
    std::fflush(stdout);
  };
  options.on_started = [] {
    std::printf("STARTED\n");
    std::fflush(stdout);
    if (hold) close_on_quit();
  };
  // A page whose commands all fail (a failed setup) reports through its title.
  options.on_page_title = [](const std::string& title) {
    if (title == "LOADED") std::call_once(page_loaded_once, [] { page_loaded.set_value(); });
    if (!title.starts_with("REPORT ")) return;
    std::printf("%s\n", title.c_str());
    std::fflush(stdout);
    if (hold) measure_window();
    else {
      shell::quit();
      if (setup_outlasts_window) window_closing.set_value();
    }
  };
  int rest_argc = static_cast<int>(rest.size());
  _exit(shell::run(rest_argc, rest.data(), std::move(options)));
}
