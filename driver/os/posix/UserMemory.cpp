/*
 * Joins a file's version and a hash of the condition into one record value, so a change in either
 * counts as new.
 */
#include "driver/os/UserMemory.h"

#include "driver/os/posix/SystemLog.h"
#include "driver/os/posix/UserState.h"

#include <functional>

namespace z38driver::os {

bool firstTellingOf(const std::string &record, const std::string &path, const std::string &condition)
{
    return firstTimeFor(record, fileVersion(path) + " " + std::to_string(std::hash<std::string>{}(condition)));
}

}  // namespace z38driver::os
