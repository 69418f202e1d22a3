// Named threads: a detached one for the life of the process, and one with a
// chosen stack size that is joined at once (std::thread can set neither).
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace caisse::platform {

// Starts fn on a detached thread named `name` (at most 15 bytes are kept).
// The error is the system's text.
std::expected<void, std::string> start_detached_thread(const std::string& name, std::function<void()> fn);

enum class JoinedRun { Finished, Died };
// Runs fn on a new thread with that stack size and waits for it. Died: fn threw.
// The error: the thread could not be created (the system's text).
std::expected<JoinedRun, std::string> run_on_thread(std::size_t stack_bytes, const std::string& name,
                                                    std::function<void()> fn);

}  // namespace caisse::platform
