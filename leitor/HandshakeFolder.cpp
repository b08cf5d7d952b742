#include "HandshakeFolder.h"

#include "LineSplit.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace leitor {
namespace {

// Closes a descriptor on every path out of a read.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { ::close(fd_); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

int openForReading(const std::string &path)
{
    // O_NONBLOCK: if a FIFO has taken the file's place since it was checked,
    // the open must not wait for a writer; it is refused below.
    for (;;) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

}  // namespace

bool HandshakeFolder::isFile(std::string_view name) const
{
    struct stat status {};
    return ::stat(pathOf(name).c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::string HandshakeFolder::readWhole(std::string_view name) const
{
    const std::string path = pathOf(name);
    const int fd = openForReading(path);
    if (fd < 0)
        throw FileError("Cannot open file " + path);
    const Descriptor file(fd);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        throw FileError("Cannot open file " + path);

    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count == 0)
            return content;
        if (count > 0) {
            content.append(buffer, static_cast<size_t>(count));
        } else if (errno != EINTR) {
            throw FileError("Cannot read file " + path + ": " + std::generic_category().message(errno));
        }
    }
}

bool HandshakeFolder::remove(std::string_view name) const
{
    return ::unlink(pathOf(name).c_str()) == 0 || errno == ENOENT;
}

bool handshakeStep(const HandshakeFolder &folder, const std::function<void(const std::string &line1)> &showLine1)
{
    // Without a flag there is nothing to read and nothing to delete. Deleting
    // here anyway would throw away a flag that the writer puts down between
    // this check and the delete, and its weight would never be shown.
    if (!folder.isFile(flagFileName))
        return false;
    if (folder.isFile(weightFileName)) {
        const std::vector<std::string> lines = platform::splitLines(folder.readWhole(weightFileName));
        showLine1(platform::lineAt(lines, 0));
    }
    return !folder.remove(flagFileName);
}

}  // namespace leitor
