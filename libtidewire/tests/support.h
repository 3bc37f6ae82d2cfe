#pragma once
// Test helpers: the library's standard-output lines, a temporary station root, the station clock.

#include "fd_capture.h"
#include "system/clock.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

// Captures everything written to standard output while it lives.
class StdoutCapture : public FdCapture {
public:
    StdoutCapture() : FdCapture(STDOUT_FILENO) {}

    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        const std::string all = text();
        size_t start = 0;
        for (size_t end = all.find('\n'); end != std::string::npos; end = all.find('\n', start)) {
            out.push_back(all.substr(start, end - start));
            start = end + 1;
        }
        return out;
    }
    // The level word and text of every library line: "LOG_ERR: <text>".
    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (const std::string& line : lines()) {
            const size_t level = line.find("  <LOG_");
            if (level == std::string::npos)
                continue;
            const size_t close = line.find(">  ", level);
            out.push_back(line.substr(level + 3, close - level - 3) + ": " + line.substr(close + 3));
        }
        return out;
    }

};

// A temporary folder named by STATION_ROOT while the fixture lives.
class StationRoot {
public:
    StationRoot()
    {
        char pattern[] = "/tmp/tidewire-root-XXXXXX";
        root_ = ::mkdtemp(pattern);
        ::setenv("STATION_ROOT", root_.c_str(), 1);
    }
    ~StationRoot()
    {
        ::unsetenv("STATION_ROOT");
        std::filesystem::remove_all(root_);
    }
    StationRoot(const StationRoot&) = delete;
    StationRoot& operator=(const StationRoot&) = delete;

    const std::string& path() const { return root_; }
    // Writes a file at the station path `absolute` (e.g. "/etc/ocpp/DefOcpp1.6/Reset.json").
    void write(const std::string& absolute, const std::string& content) const
    {
        const std::filesystem::path file = root_ + absolute;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << content;
    }
    void makeFolder(const std::string& absolute) const { std::filesystem::create_directories(root_ + absolute); }

private:
    std::string root_;
};

// Installs a ManualClock for its life.
class ClockOverride {
public:
    explicit ClockOverride(std::chrono::system_clock::time_point start) : clock_(start)
    {
        plateforme::installerHorloge(&clock_);
    }
    ~ClockOverride() { plateforme::installerHorloge(nullptr); }
    plateforme::ManualClock& clock() { return clock_; }

private:
    plateforme::ManualClock clock_;
};
