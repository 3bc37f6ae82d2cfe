#pragma once
// Save files are replaced atomically: a temporary file in the same folder, fsync, rename over
// the old name, then fsync of the folder, so a power cut leaves either the old or the new file.

#include <cstddef>
#include <string>

namespace plateforme {

// Largest file that readFile() takes in: the programs' configuration, parameter and save files
// hold a few kilobytes at most, so a larger one is a mistake (a log or an image copied in its
// place) that must neither fill the memory nor hold up a start-up.
inline constexpr std::size_t kMaxReadFileSize = 256 * 1024;

// Outcome of readFile(): true only when the whole file was read.
struct ReadResult {
    enum Status { ok, missing, notRegular, tooLarge, failed };
    Status status = failed;
    int error = 0;  // errno of a failed open or read
    std::size_t limit = kMaxReadFileSize;  // the cap the file was held to

    explicit operator bool() const { return status == ok; }
    // Why the file was not read, for a log line: "file not found", "not a regular file",
    // "larger than 262144 bytes" (the cap), or the system's text of the error.
    std::string reason() const;
};

// Writes content to path atomically, with the permissions of the regular file it replaces (a
// new file, or one that replaces a link or another kind of file, gets 0644). Returns false
// (errno set, nothing replaced) on failure. The first write of a path in the process removes
// the temporary files that earlier writes of it left (removeLeftoversOnce).
bool writeFileAtomically(const std::string& path, const std::string& content);

// Empties a file for good (a power cut afterwards finds it empty) without needing a new inode or
// a free block: the atomic replace by empty content first; where the disk refuses it (no inode
// or no block left for the temporary file), the regular file is truncated in place
// (truncateFileDurably). False (errno set) when neither could be done.
bool emptyFileDurably(const std::string& path);

// Truncates a regular file to zero bytes in place, then synchronises it and its folder: what
// empties a record on a disk that has no inode to spare. A missing file holds nothing (true); a
// link is never followed, and anything but a regular file is left as it is (false).
bool truncateFileDurably(const std::string& path);

// Reads a regular file of at most maxSize bytes whole into content. Anything else (a device
// such as a link to /dev/zero, a FIFO, a folder, a larger file) is refused without being read:
// it never blocks and never reads more than the cap. Without followLinks a symbolic link is
// refused too (not a regular file), whatever it points to. content is emptied unless read.
ReadResult readFile(const std::string& path, std::string& content,
                    std::size_t maxSize = kMaxReadFileSize, bool followLinks = true);

// A file that failed to parse is moved aside to "<path>.corrupt-<epoch seconds>" rather than
// silently replaced. Returns the new name, or an empty text when the rename failed.
std::string renameCorruptAside(const std::string& path);

// Removes the temporary files ("<path>.tmp-XXXXXX") that writes of path cut short by a power
// loss left beside it; the number removed.
int removeTemporaryLeftovers(const std::string& path);

// The first call for a path in this process removes the temporary files ("<path>.tmp-XXXXXX")
// that writes of it left, cut short by a power loss or a crash, before the process began (a
// newer one may be another running program's write in progress); later calls do nothing. Each
// is as large as its file, and a file written for years would otherwise pile them up.
void removeLeftoversOnce(const std::string& path);

// fsync of the folder holding path (after a rename or an unlink in it).
bool syncParentDirectory(const std::string& path);

}  // namespace plateforme
