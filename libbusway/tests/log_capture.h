#pragma once
// Reads the library's system-log lines in a test: the test program opens the system log with
// LOG_PERROR, so that every line is also written to standard error, and standard error is
// redirected to a temporary file while a LogCapture lives.

#include "fd_capture.h"

#include <fstream>
#include <sstream>
#include <string>
#include <syslog.h>
#include <unistd.h>

class LogCapture {
public:
    LogCapture() : capture_(openLog()) {}

    std::string text() const { return capture_.text(); }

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
    // The system log is open, written to standard error too, before standard error is captured.
    static int openLog()
    {
        ::openlog("busway-test", LOG_PERROR, LOG_USER);
        return STDERR_FILENO;
    }

    FdCapture capture_;
};

// The library's line layout: "[<file> |<no-break space><function>()]  <<level>>  <text>".
inline std::string logLine(const std::string& file, const std::string& function, const std::string& level,
                           const std::string& text)
{
    return "[" + file + " |\xC2\xA0" + function + "()]  <" + level + ">  " + text;
}
