#pragma once
// Helpers for tests over the simulated CAN bus: a fresh bus folder per test, and a second
// process that sends or receives on it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Sets CAN_SIM_DIR to a new temporary folder for the test's duration.
class SimBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "busway-sim-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        ::setenv("CAN_SIM_DIR", dir_.c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("CAN_SIM_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string dir_;
};

// A second process, forked at construction (before the test starts any thread), that waits for
// go() and then runs body; body's result is the process's exit status.
class Peer {
public:
    explicit Peer(const std::function<int()>& body)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[1]);
            char start = 0;
            const bool started = ::read(fds[0], &start, 1) == 1;
            ::_exit(started ? body() : 100);
        }
        ::close(fds[0]);
        goFd_ = fds[1];
    }
    ~Peer()
    {
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (goFd_ >= 0)
            ::close(goFd_);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool started() const { return pid_ > 0; }

    void go()
    {
        ASSERT_EQ(::write(goFd_, "g", 1), 1);
    }

    // Exit status of the body; -1 when the process did not exit normally.
    int wait()
    {
        int status = 0;
        if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_)
            return -1;
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int goFd_ = -1;
    bool waited_ = false;
};
