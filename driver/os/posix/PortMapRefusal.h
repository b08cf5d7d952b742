// Whose port map a POSIX process may trust.
#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace z38driver {

// Why a port map with these facts may not be trusted by a process running
// as `user`, or empty when it may: it must be a regular file (a symbolic
// link, FIFO or folder is refused), owned by `user` or by root, and not
// writable by its group or by others. Whoever else could write it could
// send this user's scale requests to any device, and a file someone else
// placed (a link to a file only root may read) must not be read by root on
// his behalf.
std::string portMapRefusal(const struct stat &info, uid_t user);

}  // namespace z38driver
