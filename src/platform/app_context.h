// The fixed description of the application that the window needs before it
// opens: identity, the one window, the page's content security policy, the
// shell commands the page may call, and the embedded page.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/embedded_assets.h"

namespace caisse::platform {

struct WindowConfig {
  std::string label = "main";
  std::string content = "index.html";
  std::string title;
  int width = 1280, height = 800;
  int min_width = 960, min_height = 640;
  bool maximized = true;
  bool resizable = true, decorations = true, visible = true, focus = true;
  bool fullscreen = false, always_on_top = false;
  bool drag_drop = false;
  bool zoom_hotkeys = false;
  bool developer_tools = false;
  std::uint8_t background[4] = {11, 15, 25, 255};  // #0b0f19, the page's --color-fond
};

struct AppContext {
  std::string product_name, version, identifier, description, package_name;
  std::vector<WindowConfig> windows;
  std::map<std::string, std::string> csp;      // directive → sources, without script-src
  std::vector<std::string> granted_commands;  // shell built-ins the page may call
  // The default window icon: square PNGs in the program's own resources, one
  // per size (16 to 256 px); the window manager picks the one it needs.
  std::vector<std::string> icon_resources;
  EmbeddedAssets assets;
};

// Origins of the till's own schemes.
inline constexpr std::string_view page_scheme = "caisse";
inline constexpr std::string_view page_origin = "caisse://app";
inline constexpr std::string_view photo_scheme = "asset";
inline constexpr std::string_view photo_origin = "asset://localhost";
// Where the window takes its page from: the embedded assets on the page
// scheme, or, in a development build only, the page's Vite server (the build
// defines CAISSE_DEV_SERVER_ORIGIN; a release build never carries that address).
#ifdef CAISSE_DEV_SERVER_ORIGIN
inline constexpr std::string_view page_source = CAISSE_DEV_SERVER_ORIGIN;
#else
inline constexpr std::string_view page_source = page_origin;
#endif
// Where the build puts the window icon among the program's resources.
inline constexpr std::string_view icon_resource_prefix = "/com/balvo/caisse/icons/";

// Built from constants alone; called once per process.
AppContext build_app_context(EmbeddedAssets assets);

// The address the window opens for its content ("index.html").
std::string page_address(const WindowConfig& window);

// Whether an address is on the page's own origin: the window follows no
// navigation elsewhere.
bool on_page_source(std::string_view uri);

// The Content-Security-Policy header of a document: the configured
// directives plus script-src 'self' and the script hashes; connect_src, when
// not empty, replaces that directive (the test host names its own origin).
std::string csp_header(const AppContext& ctx, std::string_view document_key, std::string_view connect_src = {});

}  // namespace caisse::platform
