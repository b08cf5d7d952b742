/*
 * Settles for each key whether a failure or a success deserves a log line. failed and succeeded
 * first compare the call with failing_ to see whether it changes the key's state, then pass that
 * verdict to decide, which keeps the key's line budget in minutes_. The counter next_ stamps the
 * entries of both maps, so that makeRoomIn can tell which is oldest. The count from untold belongs
 * to the line just granted, so it is to be read before the next call for that key.
 */
#include "driver/ChangeLog.h"

namespace z38driver {

int priorityOf(Reason reason)
{
    switch (reason) {
    case Reason::NotStable:
        return logInformation;
    case Reason::Negative:
    case Reason::Overload:
    case Reason::Underload:
        return logWarning;
    default:
        return logError;
    }
}

template <typename Entries>
void ChangeLog::makeRoomIn(Entries &entries)
{
    // Called before an insertion, so a full map loses one entry first and never holds more than
    // maxTracked.
    if (entries.size() < maxTracked)
        return;
    auto oldest = entries.begin();
    for (auto entry = entries.begin(); entry != entries.end(); ++entry)
        if (entry->second.order < oldest->second.order)
            oldest = entry;
    entries.erase(oldest);
}

bool ChangeLog::decide(const std::string &key, bool change)
{
    const Clock::time_point now = now_();
    auto found = minutes_.find(key);
    if (found == minutes_.end()) {
        if (!change)
            return false;
        makeRoomIn(minutes_);
        found = minutes_.emplace(key, Minute{now}).first;
    }
    Minute &minute = found->second;
    minute.order = next_++;
    // With 13 changes in the first minute, 10 are logged and 3 counted; the first call after it is
    // logged with untold 3, even if it changes nothing, and opens a minute marked flapping.
    if (now - minute.start >= std::chrono::minutes(1)) {
        // A new minute: what the last one did not log is told now, also
        // when the state has held since (the line then says which it is).
        if (!change && minute.unlogged == 0)
            return false;
        const std::size_t untold = minute.unlogged;
        minute = Minute{now, 1, 0, untold > 0, untold, minute.order, minute.recoveryPriority};
        return true;
    }
    if (!change)
        return false;
    // A flapping minute spent its one line on the summary that opened it, so its limit is 0 and
    // further changes are only counted.
    if (minute.logged < (minute.flapping ? 0 : maxLinesPerMinute)) {
        ++minute.logged;
        minute.untold = 0;
        return true;
    }
    ++minute.unlogged;
    return false;
}

std::size_t ChangeLog::untold(const std::string &key) const
{
    const auto found = minutes_.find(key);
    return found == minutes_.end() ? 0 : found->second.untold;
}

bool ChangeLog::failed(const std::string &key, const std::string &condition, int priority)
{
    const auto known = failing_.find(key);
    const bool change = known == failing_.end() || known->second.condition != condition;
    if (known != failing_.end()) {
        if (change)
            known->second = {condition, priority, next_++};
    } else {
        makeRoomIn(failing_);
        failing_.emplace(key, State{condition, priority, next_++});
    }
    return decide(key, change);
}

std::optional<int> ChangeLog::succeeded(const std::string &key)
{
    const auto known = failing_.find(key);
    const bool change = known != failing_.end();
    // A recovery from an informational state is informational too.
    const int priority = change && known->second.priority == logInformation ? logInformation : logNotice;
    if (change)
        failing_.erase(known);
    const bool told = decide(key, change);
    const auto minute = minutes_.find(key);
    if (minute == minutes_.end())
        return std::nullopt;
    // Stored even when no line is granted: a later success that changes nothing may be the one
    // that tells the summary, and it takes its priority from here.
    if (change)
        minute->second.recoveryPriority = priority;
    if (!told)
        return std::nullopt;
    return minute->second.recoveryPriority;
}

std::string withoutControlCharacters(std::string_view text)
{
    std::string clean(text);
    for (char &c : clean) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            c = ' ';
    }
    return clean;
}

}  // namespace z38driver
