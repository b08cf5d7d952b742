/*
 * Tells whether a display server accepts a connection, before Qt is asked to show anything.
 * QT_QPA_PLATFORM decides which probe runs; when it is unset or empty, Wayland is tried first and
 * X11 only if that fails. Both probes work from the environment alone and close what they opened
 * before they answer.
 */
#include "DisplayProbe.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace z38 {
namespace {

std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool x11Reachable()
{
    if (environment("DISPLAY").empty())
        return false;
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    // xcb_connect never returns null: a failed attempt gives an object in an error state, which
    // must still be disconnected.
    const bool reachable = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return reachable;
}

bool waylandReachable()
{
    std::string socketPath = environment("WAYLAND_DISPLAY");
    if (socketPath.empty())
        return false;
    // A relative name is looked up in the runtime folder: "wayland-0" with /run/user/1000 gives
    // /run/user/1000/wayland-0.
    if (socketPath.front() != '/') {
        const std::string runtimeFolder = environment("XDG_RUNTIME_DIR");
        if (runtimeFolder.empty())
            return false;
        socketPath = runtimeFolder + "/" + socketPath;
    }
    sockaddr_un address{};
    // A path that just fills sun_path is refused too, as the copy below includes the final NUL.
    if (socketPath.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool reachable = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return reachable;
}

}  // namespace

bool displayReachable()
{
    const std::string platform = environment("QT_QPA_PLATFORM");
    if (platform.starts_with("xcb"))
        return x11Reachable();
    if (platform.starts_with("wayland"))
        return waylandReachable();
    if (!platform.empty())
        return false;
    return waylandReachable() || x11Reachable();
}

}  // namespace z38
