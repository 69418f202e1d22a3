/*
 * An exclusive file lock decides whether this process is the first instance for an app_id, and a
 * Unix socket lets later starts wake that one. The lock alone settles the role: a start that finds
 * it taken connects, writes a short line and reports HandedOver even if nobody answers. The winner
 * replaces the socket file, listens on it and runs the stored callback for each connection.
 */
#include "shell/single_instance.h"

#include <fcntl.h>
#include <gio/gunixsocketaddress.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace caisse::shell {
namespace {

std::function<void()>* request_handler = nullptr;

// The connection itself is the request: the bytes sent are not read here.
gboolean on_incoming(GSocketService*, GSocketConnection*, GObject*, gpointer) {
  if (request_handler) (*request_handler)();
  return FALSE;
}

}  // namespace

GuardRole claim_instance(const std::string& app_id, std::function<void()> on_request, std::string& error) {
  std::filesystem::path dir = g_get_user_runtime_dir();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::string lock_path = (dir / (app_id + ".lock")).string();
  std::string socket_path = (dir / (app_id + ".sock")).string();

  // O_CLOEXEC keeps a program started through exec from inheriting the descriptor and holding the
  // lock after this process ends.
  int fd = open(lock_path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = lock_path + ": " + std::strerror(errno);
    return GuardRole::Failed;
  }
  // LOCK_NB makes a lock that is already held fail at once instead of waiting for its holder to
  // exit.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    if (errno != EWOULDBLOCK) {
      error = lock_path + ": " + std::strerror(errno);
      return GuardRole::Failed;
    }
    GSocketClient* client = g_socket_client_new();
    GSocketAddress* address = g_unix_socket_address_new(socket_path.c_str());
    GError* err = nullptr;
    GSocketConnection* connection =
        g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, &err);
    if (connection) {
      GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
      g_output_stream_write_all(out, "activate\n", 9, nullptr, nullptr, nullptr);
      g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
      g_object_unref(connection);
    } else {
      g_clear_error(&err);  // the running instance is going away: nothing to show
    }
    g_object_unref(address);
    g_object_unref(client);
    return GuardRole::HandedOver;
  }
  // The lock is ours for the life of the process (the descriptor stays open).
  unlink(socket_path.c_str());
  GSocketService* service = g_socket_service_new();
  GSocketAddress* address = g_unix_socket_address_new(socket_path.c_str());
  GError* err = nullptr;
  // Binding fails on an existing path, so a socket file left by an earlier run must be gone by
  // this point.
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                     G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &err)) {
    error = socket_path + ": " + err->message;
    g_clear_error(&err);
    g_object_unref(address);
    g_object_unref(service);
    return GuardRole::Failed;
  }
  g_object_unref(address);
  // Stored before the service starts, so the first connection already finds it.
  request_handler = new std::function<void()>(std::move(on_request));
  g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), nullptr);
  g_socket_service_start(service);
  return GuardRole::Primary;
}

}  // namespace caisse::shell
