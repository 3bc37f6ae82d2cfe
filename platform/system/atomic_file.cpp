#include "system/atomic_file.h"

#include "system/clock.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <set>
#include <cstring>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plateforme {

namespace {

std::string parentDirectory(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool writeAll(int fd, const std::string& content)
{
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// When this process began (its libraries' initialisation), in the files' own time.
const std::time_t processStart = std::time(nullptr);

// Removes the temporary files of path whose name is mkstemp's six characters after the prefix
// and that the filter keeps; the number removed.
template <typename Filter>
int removeLeftovers(const std::string& path, Filter keep)
{
    const std::string folder = parentDirectory(path);
    const std::string prefix = path.substr(path.find_last_of('/') + 1) + ".tmp-";
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 &&
            keep(::dirfd(dir), name) && ::unlinkat(::dirfd(dir), name.c_str(), 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    if (removed > 0)
        syncParentDirectory(path);
    return removed;
}

}  // namespace

void removeLeftoversOnce(const std::string& path)
{
    static std::mutex mutex;
    static std::set<std::string> done;
    // Held while the folder is read: a write of the same path in this process makes its own
    // temporary file only once this has ended.
    std::lock_guard<std::mutex> lock(mutex);
    if (!done.insert(path).second)
        return;
    removeLeftovers(path, [](int dir, const std::string& name) {
        struct stat st {};
        return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               st.st_mtime < processStart;
    });
}

bool syncParentDirectory(const std::string& path)
{
    const int dir = ::open(parentDirectory(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    const bool ok = ::fsync(dir) == 0;
    ::close(dir);
    return ok;
}

bool writeFileAtomically(const std::string& path, const std::string& content)
{
    removeLeftoversOnce(path);
    // The temporary name lies in the same folder so that rename() stays atomic.
    std::string temp = path + ".tmp-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;

    // Keep the permissions an existing regular file had; a new file gets the usual 0644. A link
    // is not followed: the rename replaces the link itself, never what it points to.
    struct stat st {};
    ::fchmod(fd, ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? (st.st_mode & 07777)
                                                                         : 0644);

    bool ok = writeAll(fd, content) && ::fsync(fd) == 0;
    const int savedErrno = errno;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) {
        syncParentDirectory(path);
        return true;
    }
    const int failure = ok ? errno : savedErrno;
    ::unlink(temp.c_str());
    errno = failure;
    return false;
}

bool emptyFileDurably(const std::string& path)
{
    return writeFileAtomically(path, std::string()) || truncateFileDurably(path);
}

bool truncateFileDurably(const std::string& path)
{
    // Non-blocking: a FIFO in the file's place must not hold the caller up.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        ok = false;
        errno = EINVAL;
    }
    ok = ok && ::ftruncate(fd, 0) == 0 && ::fsync(fd) == 0;
    const int failure = errno;
    ::close(fd);
    if (!ok) {
        errno = failure;
        return false;
    }
    syncParentDirectory(path);
    return true;
}

int removeTemporaryLeftovers(const std::string& path)
{
    return removeLeftovers(path, [](int, const std::string&) { return true; });
}

std::string ReadResult::reason() const
{
    switch (status) {
    case ok:
        return "read";
    case missing:
        return "file not found";
    case notRegular:
        return "not a regular file";
    case tooLarge:
        return "larger than " + std::to_string(limit) + " bytes";
    case failed:
        break;
    }
    return std::strerror(error);
}

ReadResult readFile(const std::string& path, std::string& content, std::size_t maxSize,
                    bool followLinks)
{
    content.clear();
    // Without O_NONBLOCK, opening a FIFO would wait for a writer; a regular file ignores it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY |
                                            (followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        if (errno == ELOOP && !followLinks)
            return {ReadResult::notRegular, 0, maxSize};
        return {errno == ENOENT ? ReadResult::missing : ReadResult::failed, errno, maxSize};
    }
    struct stat st {};
    ReadResult result{ReadResult::ok, 0, maxSize};
    if (::fstat(fd, &st) != 0)
        result = ReadResult{ReadResult::failed, errno, maxSize};
    else if (!S_ISREG(st.st_mode))
        result = ReadResult{ReadResult::notRegular, 0, maxSize};
    else if (static_cast<unsigned long long>(st.st_size) > maxSize)
        result = ReadResult{ReadResult::tooLarge, 0, maxSize};
    else
        content.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    // Reads at most one byte past the cap, so a file that grows meanwhile is refused too.
    while (result.status == ReadResult::ok) {
        const size_t room = maxSize + 1 - content.size();
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, room));
        if (n == 0)
            break;
        if (n < 0) {
            if (errno != EINTR)
                result = ReadResult{ReadResult::failed, errno, maxSize};
            continue;
        }
        content.append(buffer, static_cast<size_t>(n));
        if (content.size() > maxSize)
            result = ReadResult{ReadResult::tooLarge, 0, maxSize};
    }
    ::close(fd);
    if (!result)
        content.clear();
    return result;
}

std::string renameCorruptAside(const std::string& path)
{
    const auto epoch = std::chrono::duration_cast<std::chrono::seconds>(
                           horloge().wall().time_since_epoch())
                           .count();
    const std::string aside = path + ".corrupt-" + std::to_string(epoch);
    if (::rename(path.c_str(), aside.c_str()) != 0)
        return {};
    syncParentDirectory(aside);
    return aside;
}

}  // namespace plateforme
