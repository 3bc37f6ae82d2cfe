#pragma once
// Test helper: everything written to one of the process's descriptors (standard output or
// standard error), sent to a temporary file while the capture lives and read back at any time.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

class FdCapture {
public:
    explicit FdCapture(int fd) : fd_(fd)
    {
        flush();
        file_ = std::tmpfile();
        // The descriptor and the file share one offset, which text() moves to read: every write
        // must go to the end, or a write made while text() reads lands over what was captured.
        ::fcntl(::fileno(file_), F_SETFL, ::fcntl(::fileno(file_), F_GETFL) | O_APPEND);
        saved_ = ::dup(fd_);
        ::dup2(::fileno(file_), fd_);
    }
    ~FdCapture()
    {
        stop();
        std::fclose(file_);
    }
    FdCapture(const FdCapture&) = delete;
    FdCapture& operator=(const FdCapture&) = delete;

    // Gives the descriptor back (so that a failed expectation shows); what was captured stays.
    void stop()
    {
        if (saved_ < 0)
            return;
        flush();
        ::dup2(saved_, fd_);
        ::close(saved_);
        saved_ = -1;
    }

    // Everything written so far, from byte `from` on.
    std::string text(size_t from = 0) const
    {
        flush();
        std::string all;
        char buffer[65536];
        std::fseek(file_, static_cast<long>(from), SEEK_SET);
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, file_)) > 0)
            all.append(buffer, got);
        return all;
    }

private:
    static void flush()
    {
        std::cout.flush();
        std::fflush(nullptr);
    }
    int fd_;
    std::FILE* file_ = nullptr;
    int saved_ = -1;
};
