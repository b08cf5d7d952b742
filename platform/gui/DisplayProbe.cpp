/*
 * Finds out whether Qt will be able to open windows, and turns its abort into a readable message
 * when it can't. The DisplayProbe constructor picks the display from QT_QPA_PLATFORM, tries a
 * Wayland socket or an X connection and stores the outcome, which reportNoWindows then prints if
 * it is bad. PlatformLoadGuard covers the later step, the loading of Qt's plugin, with a temporary
 * message handler that shares its data through loadGuard.
 */
#include "platform/gui/DisplayProbe.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace platform {
namespace {

std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// A connection to the X server named by DISPLAY, or nullptr.
xcb_connection_t *connectX11()
{
    if (environment("DISPLAY").empty())
        return nullptr;
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even when it fails, so the error must be asked for, and the
    // failed connection still has to be released.
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return connection;
}

bool waylandReachable()
{
    std::string socketPath = environment("WAYLAND_DISPLAY");
    if (socketPath.empty())
        return false;
    // A plain name such as "wayland-0" lies in the runtime folder; an absolute path is used as it
    // is.
    if (socketPath.front() != '/') {
        const std::string runtimeFolder = environment("XDG_RUNTIME_DIR");
        if (runtimeFolder.empty())
            return false;
        socketPath = runtimeFolder + "/" + socketPath;
    }
    sockaddr_un address{};
    // A path as long as sun_path is refused too, because the copy below includes the closing NUL.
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

DisplayProbe::DisplayProbe()
{
    const std::string platform = environment("QT_QPA_PLATFORM");
    // A prefix test, so that variants such as "wayland-egl" count as well. A platform chosen this
    // way is final: X is not tried when its socket fails.
    if (platform.starts_with("wayland")) {
        reachable_ = waylandReachable();
        return;
    }
    if (!platform.empty() && !platform.starts_with("xcb")) {
        displayless_ = true;  // offscreen, minimal: nobody would see a window
        return;
    }
    if (platform.empty() && waylandReachable()) {
        reachable_ = true;  // Qt prefers Wayland when its socket answers
        return;
    }
    x11_ = connectX11();
    reachable_ = x11_ != nullptr;
}

std::string DisplayProbe::problem() const
{
    if (windowsPossible())
        return {};
    if (environment("DISPLAY").empty() && environment("WAYLAND_DISPLAY").empty())
        return "no display to open windows on: neither DISPLAY nor WAYLAND_DISPLAY is set";
    return "no display to open windows on: the display named by DISPLAY or WAYLAND_DISPLAY does not answer";
}

bool reportNoWindows(const DisplayProbe &display, const char *program)
{
    if (display.windowsPossible())
        return false;
    std::fprintf(stderr, "%s: %s\n", program, display.problem().c_str());
    return true;
}

namespace {

// Qt's message handler is a plain function without a user pointer, so its data lives in one
// global. Only one PlatformLoadGuard may therefore exist at a time.
struct LoadGuardState {
    const char *program = nullptr;
    std::string first;
    QtMessageHandler previous = nullptr;
};
LoadGuardState loadGuard;

// Qt's reason on one line.
std::string oneLine(const QString &message)
{
    return message.simplified().toStdString();
}

void endWithoutPlatform(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtFatalMsg) {
        loadGuard.previous(type, context, message);
        return;
    }
    if (!loadGuard.first.empty())
        std::fprintf(stderr, "%s\n", loadGuard.first.c_str());
    std::fprintf(stderr, "%s: no display to open windows on: Qt could not load a platform plugin (%s)\n",
                 loadGuard.program, oneLine(message).c_str());
    std::fflush(stderr);
    // Returning from a fatal message would let Qt abort. exit() runs the exit handlers instead and
    // gives status 1.
    std::exit(1);
}

}  // namespace

PlatformLoadGuard::PlatformLoadGuard(const char *program, std::string first)
{
    loadGuard.program = program;
    loadGuard.first = std::move(first);
    loadGuard.previous = qInstallMessageHandler(endWithoutPlatform);
}

PlatformLoadGuard::~PlatformLoadGuard()
{
    // Qt gets its earlier handler back before the state is cleared, as endWithoutPlatform calls
    // through loadGuard.previous.
    qInstallMessageHandler(loadGuard.previous);
    loadGuard = {};
}

DisplayProbe::~DisplayProbe()
{
    if (x11_ != nullptr)
        xcb_disconnect(x11_);
}

}  // namespace platform
