/*
 * Builds the application's description from constants and the embedded assets, then derives from
 * it the page address, the navigation check and the security header. The stored policy has no
 * script-src, because script hashes depend on the document and are added per header.
 */
#include "platform/app_context.h"

#include "platform/app_identity.h"

namespace caisse::platform {

AppContext build_app_context(EmbeddedAssets assets) {
  AppContext ctx{
      .product_name = std::string(identity::product_name),
      .version = std::string(identity::version),
      .identifier = std::string(identity::identifier),
      .description = std::string(identity::description),
      .package_name = std::string(identity::package_name),
      .windows = {},
      .csp = {},
      .granted_commands = {"plugin:event|listen", "plugin:event|unlisten"},
      .icon_resources = {},
      .assets = assets,
  };
  // Each size names one resource file, such as "16.png" under the prefix.
  for (int size : {16, 24, 32, 48, 64, 256})
    ctx.icon_resources.push_back(std::string(icon_resource_prefix) + std::to_string(size) + ".png");
  WindowConfig main;
  main.title = std::string(identity::product_name);
  ctx.windows.push_back(main);
  // The command bridge is a script message, not a fetch: the page itself connects nowhere.
  ctx.csp = {
      {"base-uri", "'none'"},
      {"connect-src", "'none'"},
      {"default-src", "'self'"},
      {"form-action", "'none'"},
      {"img-src", "'self' data: " + std::string(photo_scheme) + ": " + std::string(photo_origin)},
      {"object-src", "'none'"},
      {"style-src", "'self' 'unsafe-inline'"},
  };
  return ctx;
}

std::string page_address(const WindowConfig& window) { return std::string(page_source) + "/" + window.content; }

bool on_page_source(std::string_view uri) {
  // The origin ends at the first "/": "caisse://apple/" or "http://127.0.0.1:14200/" is another origin.
  return uri.size() > page_source.size() && uri.starts_with(page_source) && uri[page_source.size()] == '/';
}

std::string csp_header(const AppContext& ctx, std::string_view document_key, std::string_view connect_src) {
  // Works on a copy, so one document's hashes never reach another's header.
  auto directives = ctx.csp;
  std::string script = "'self'";
  for (const auto& h : ctx.assets.global_csp_hashes()) script += " " + h;
  for (const auto& h : ctx.assets.csp_hashes(document_key)) script += " " + h;
  directives["script-src"] = script;
  // Replaces the whole value, since 'none' cannot be combined with other sources.
  if (!connect_src.empty()) directives["connect-src"] = std::string(connect_src);
  std::string out;
  // The map iterates in name order, so equal directives give the same header text.
  for (const auto& [name, sources] : directives) {
    if (!out.empty()) out += "; ";
    out += name;
    out += ' ';
    out += sources;
  }
  return out;
}

}  // namespace caisse::platform
