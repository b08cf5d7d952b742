#include "driver/WeightDelivery.h"

namespace z38driver {
namespace {

using platform::os::FileOutcome;
using platform::os::FileState;
using platform::os::Folder;

Outcome outcomeOf(const FileOutcome &done, Reason reason = Reason::Other)
{
    return done ? Outcome::success() : Outcome::failure(done.message(), reason);
}

// Whoever runs the programs that take the weight reads its files.
platform::os::ReplaceOptions deliveryOptions(Staging staging)
{
    platform::os::ReplaceOptions options;
    options.staging = staging;
    options.mode = 0644;
    return options;
}

// Puts the weight file in place, unless `written` knows it is there as left.
FileOutcome placeWeightFile(Folder &folder, const std::string &content, Staging staging, WrittenWeight *written)
{
    if (written == nullptr)
        return folder.replace(weightFileName, content, deliveryOptions(staging));
    if (written->stillInPlace(folder, content))
        return FileOutcome::success();
    written->forget();
    FileState placed;
    FileOutcome replaced = folder.replace(weightFileName, content, deliveryOptions(staging), &placed);
    if (replaced)
        written->remember(folder.path(), content, placed);
    return replaced;
}

// The flag is empty, so it is made in place by name. One still there from
// an earlier weight (no reader has taken it yet) that is exactly such a flag
// is touched: it then counts as new for readers that
// know a flag by its modification time. Anything else bearing the name
// (content, a second name, a link, not a regular file, not ours to write) is
// replaced by a staged empty file.
FileOutcome raiseFlag(Folder &folder, Staging staging)
{
    bool placed = false;
    if (FileOutcome done = folder.placeEmpty(flagFileName, placed); !done || placed)
        return done;
    return folder.replace(flagFileName, {}, deliveryOptions(staging));
}

}  // namespace

std::string pathInFolder(const std::string &folder, const std::string &name)
{
    return platform::os::pathInFolder(folder, name);
}

Outcome replaceFile(const std::string &folder, const std::string &name, std::string_view content, Staging staging)
{
    Folder opened;
    if (FileOutcome done = opened.open(folder); !done)
        return outcomeOf(done);
    return outcomeOf(opened.replace(name, content, deliveryOptions(staging)));
}

bool WrittenWeight::stillInPlace(Folder &folder, std::string_view content)
{
    if (!known_ || folder.path() != folder_ || content != content_)
        return false;
    // A reader may wait for the file's modification time to move.
    FileState now;
    if (!folder.touchIfUnchanged(weightFileName, state_, content, now))
        return false;
    state_ = now;
    return true;
}

void WrittenWeight::remember(const std::string &folder, std::string_view content, const FileState &placed)
{
    known_ = placed.known() && placed.plain;
    folder_ = folder;
    content_ = content;
    state_ = placed;
}

Leftovers LeftoverSweep::next(const std::string &folder)
{
    if (lookNext_ || folder != folder_ || ++sinceLook_ >= interval) {
        folder_ = folder;
        sinceLook_ = 0;
        lookNext_ = false;
        return Leftovers::Remove;
    }
    return Leftovers::Keep;
}

Outcome deliverToFile(const std::string &folder, std::string_view weight, Staging staging, Leftovers leftovers,
                      WrittenWeight *written)
{
    Folder opened;
    if (FileOutcome done = opened.open(folder); !done)
        return outcomeOf(done, Reason::DeliveryFailed);
    if (leftovers == Leftovers::Remove)
        opened.removeLeftovers({weightFileName, flagFileName});
    const std::string content = std::string(weight) + "\r\n";
    // The flag only once the weight is whole in place.
    if (FileOutcome placed = placeWeightFile(opened, content, staging, written); !placed)
        return outcomeOf(placed, Reason::DeliveryFailed);
    return outcomeOf(raiseFlag(opened, staging), Reason::DeliveryFailed);
}

Outcome withdrawFlag(const std::string &folder)
{
    Folder opened;
    if (FileOutcome done = opened.open(folder); !done)
        return done.missing() ? Outcome::success() : outcomeOf(done, Reason::DeliveryFailed);
    return outcomeOf(opened.removePlainFile(flagFileName), Reason::DeliveryFailed);
}

}  // namespace z38driver
