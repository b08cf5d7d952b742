// The per-user runtime folder (XDG_RUNTIME_DIR) the window toolkit asks for.
#pragma once

#include <string>

namespace platform {

// A desktop session names a runtime folder in XDG_RUNTIME_DIR; a program
// started outside one (root from a terminal, cron, a service) has none, and
// Qt then complains on standard error and falls back to a folder of a
// predictable name in the temporary folder, which another user may have
// made first. While one of these is alive, the program has a runtime folder
// of its own instead: made with mkdtemp in $TMPDIR (or /tmp), so it is new,
// owned by the user and mode 0700, and removed with everything in it when
// the object goes. A session's own folder is left as it is.
//
// Make one before the first QApplication and destroy it after the last; the
// environment is changed, so the program must still be single-threaded.
// The folder also goes when the program ends otherwise: by exit() from any
// thread (Qt's, when the X server goes away) and by SIGTERM, SIGINT or SIGHUP
// left at their default action, which still end the program by that signal
// afterwards. Only SIGKILL (and the like) leaves it behind, for the system's
// cleaning of the temporary folder.
class RuntimeFolder {
public:
    // Never throws: when no folder can be made, the environment stays as it
    // was (and Qt says so itself).
    RuntimeFolder();
    ~RuntimeFolder();
    RuntimeFolder(const RuntimeFolder &) = delete;
    RuntimeFolder &operator=(const RuntimeFolder &) = delete;

    // The private folder made for this run; empty when the session's is used
    // or none could be made.
    const std::string &privatePath() const { return privatePath_; }

private:
    std::string privatePath_;
    bool wasSetEmpty_ = false;
    int slot_ = -1;  // where its removal on the other ways out is prepared
};

}  // namespace platform
