#pragma once
// The kinds of file that the programs' file reader refuses without reading them, made at a
// given path for tests: a link to /dev/zero (endless), a FIFO (an open would wait for a
// writer), a folder, and a regular file one byte over the size cap.

#include "system/atomic_file.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

enum class RefusedKind { linkToDevZero, fifo, directory, overCap };

inline constexpr RefusedKind kRefusedKinds[] = {RefusedKind::linkToDevZero, RefusedKind::fifo,
                                               RefusedKind::directory, RefusedKind::overCap};

inline const char* refusedKindName(RefusedKind kind)
{
    switch (kind) {
    case RefusedKind::linkToDevZero:
        return "linkToDevZero";
    case RefusedKind::fifo:
        return "fifo";
    case RefusedKind::directory:
        return "directory";
    case RefusedKind::overCap:
        return "overCap";
    }
    return "";
}

// Replaces whatever is at path by a file of that kind. False when it could not be made.
inline bool makeRefusedFile(const std::string& path, RefusedKind kind)
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    switch (kind) {
    case RefusedKind::linkToDevZero:
        return ::symlink("/dev/zero", path.c_str()) == 0;
    case RefusedKind::fifo:
        return ::mkfifo(path.c_str(), 0600) == 0;
    case RefusedKind::directory:
        return std::filesystem::create_directory(path);
    case RefusedKind::overCap: {
        // Lines of a plausible file, so that only the size makes it wrong.
        std::ofstream file(path, std::ios::binary);
        const std::string line = "identity\n";
        std::string content;
        while (content.size() <= plateforme::kMaxReadFileSize)
            content += line;
        file << content;
        return static_cast<bool>(file);
    }
    }
    return false;
}
