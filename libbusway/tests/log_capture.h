#pragma once
// Reads the library's system-log lines in a test: the test program opens the system log with
// LOG_PERROR, so that every line is also written to standard error, and standard error is
// redirected to a temporary file while a LogCapture lives.

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <syslog.h>
#include <unistd.h>

class LogCapture {
public:
    LogCapture()
    {
        ::openlog("busway-test", LOG_PERROR, LOG_USER);
        std::fflush(stderr);
        file_ = std::tmpfile();
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(::fileno(file_), STDERR_FILENO);
    }
    ~LogCapture()
    {
        restore();
        std::fclose(file_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Everything written so far.
    std::string text() const
    {
        std::fflush(stderr);
        std::string all;
        char buffer[4096];
        std::rewind(file_);
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, file_)) > 0)
            all.append(buffer, got);
        return all;
    }

    // Number of lines that contain `fragment`.
    int count(const std::string& fragment) const
    {
        std::istringstream lines(text());
        int found = 0;
        for (std::string line; std::getline(lines, line);)
            found += line.find(fragment) != std::string::npos ? 1 : 0;
        return found;
    }

    bool contains(const std::string& fragment) const { return count(fragment) > 0; }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }

    std::FILE* file_ = nullptr;
    int saved_ = -1;
};

// The library's line layout: "[<file> |<no-break space><function>()]  <<level>>  <text>".
inline std::string logLine(const std::string& file, const std::string& function, const std::string& level,
                           const std::string& text)
{
    return "[" + file + " |\xC2\xA0" + function + "()]  <" + level + ">  " + text;
}
