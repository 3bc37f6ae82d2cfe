// The capture of a descriptor that every test program reads its lines from.
#include "fd_capture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

// A test polls the capture while the threads it tests write: nothing written meanwhile is lost.
TEST(FdCapture, WhatIsWrittenWhileTheTextIsReadIsKept)
{
    constexpr int kLines = 3000;
    int missing = 0;
    {
        FdCapture capture(STDOUT_FILENO);
        std::atomic<bool> written{false};
        std::thread writer([&written] {
            const std::string pad(1000, 'x');
            for (int i = 0; i < kLines; ++i) {
                const std::string line = "line " + std::to_string(i) + " " + pad + "\n";
                EXPECT_EQ(::write(STDOUT_FILENO, line.data(), line.size()), static_cast<ssize_t>(line.size()));
            }
            written = true;
        });
        while (!written)
            capture.text();
        writer.join();
        const std::string all = capture.text();
        for (int i = 0; i < kLines; ++i)
            missing += all.find("line " + std::to_string(i) + " ") == std::string::npos;
    }
    EXPECT_EQ(missing, 0);
}

}  // namespace
