// Start-up figures for the start-up benchmark. With CAISSE_STARTUP_TRACE set in
// the environment, the window writes one line "caisse-startup WHAT MS" on
// standard error (MS: the monotonic clock, in milliseconds) when the first
// `state` is answered to the page ("state"), when the page's first frame has
// been drawn ("page") and when its first screen built from an answered state
// has been drawn ("screen"): the page's root `main` carries `data-lectures`,
// the number of state reads it has shown. Without it nothing is added.
#pragma once

#include <string_view>

#include <webkit2/webkit2.h>

#include "commands/dispatch.h"

namespace caisse::shell::startup_trace {

// Read once, on the main thread, before any other thread starts.
void read_environment();

// Registers the page's drawing watcher in `content` (document start, after the bridge).
void watch_page(WebKitUserContentManager* content);

// The responder of one command call, noting the first answered `state`.
commands::Responder watch_answer(std::string_view name, commands::Responder respond);

}  // namespace caisse::shell::startup_trace
