#pragma once
// Save files are replaced atomically: a temporary file in the same folder, fsync, rename over
// the old name, then fsync of the folder, so a power cut leaves either the old or the new file.

#include <string>

namespace plateforme {

// Writes content to path atomically. Returns false (errno set, nothing replaced) on failure.
bool writeFileAtomically(const std::string& path, const std::string& content);

// Reads the whole file into content; false when it cannot be opened or read.
bool readFile(const std::string& path, std::string& content);

// A file that failed to parse is moved aside to "<path>.corrupt-<epoch seconds>" rather than
// silently replaced. Returns the new name, or an empty text when the rename failed.
std::string renameCorruptAside(const std::string& path);

// fsync of the folder holding path (after a rename or an unlink in it).
bool syncParentDirectory(const std::string& path);

}  // namespace plateforme
