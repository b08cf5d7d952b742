// Small records one user's runs of the driver keep for the next run (each
// command-line capture is a process of its own): in a folder only that user
// may enter, $XDG_RUNTIME_DIR/z38 when the session has one, else
// $HOME/.cache/z38.
#pragma once

#include "driver/Outcome.h"

#include <optional>
#include <string>
#include <string_view>

namespace z38driver {

inline constexpr std::size_t maxUserStateSize = 4096;

// The folder, made when missing; a failure when there is none that is this
// user's own and closed to others.
Outcome userStateFolder(std::string &folder);

// The record `name` holds; nothing when there is none (or it is no regular
// file, or larger than maxUserStateSize).
std::optional<std::string> readUserState(const std::string &name);
// Replaces the record `name` whole.
Outcome writeUserState(const std::string &name, std::string_view content);

// True when the record `name` did not hold `value`, which it holds from
// then on: something the user's runs should do once per value (tell the log
// of one version of a file). True, too, when there is no record to keep.
bool firstTimeFor(const std::string &name, const std::string &value);

}  // namespace z38driver
