// The hand-over to a running instance when there is no D-Bus session: a lock
// file in the runtime folder tells whether one runs, and its Unix socket
// carries the request to show its window.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

namespace caisse::shell {

enum class GuardRole { Primary, HandedOver, Failed };

// Primary: this process holds the lock and calls on_request on the main loop
// for each later start. HandedOver: another instance runs and was asked to
// show itself. Failed: `error` says why.
GuardRole claim_instance(const std::string& app_id, std::function<void()> on_request, std::string& error);

}  // namespace caisse::shell
