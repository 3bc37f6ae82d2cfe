// The simcan tools as scripts run them: separate processes on one simulated bus.
#include "can_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

// The spawned tools get the test's own environment through this, so a variable the test sets or
// unsets, such as CAN_SIM_DIR, reaches them.
extern char** environ;

namespace {

using cantest::kPatienceMs;

// An exit status is returned as is and a death by signal as 128 plus its number, so a tool killed
// by SIGKILL (9) reports 137; waitpid is retried when a signal interrupts it.
int waitStatus(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Starts a program with its standard output and error on pipes given (-1: inherited).
pid_t start(std::vector<std::string> argv, int out = -1, int err = -1) {
    // The dup2 actions run only in the child, so the test's own stdout and stderr stay as they
    // are; posix_spawn takes args[0] as a path and searches no PATH.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    if (err >= 0) posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    std::vector<char*> args;
    // argv is this function's own copy, so its data() pointers are writable, as the char* array
    // needs, and outlive the posix_spawn call.
    for (std::string& each : argv) args.push_back(each.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    // -1 tells callers the tool never started: run then returns -1, and a Running built on it
    // kills nothing when destroyed.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// A started program, killed if the test ends before it.
class Running {
public:
    explicit Running(pid_t pid) : pid_(pid) {}
    // Killing and reaping here means an assertion that leaves the test early leaves no tool
    // running on the bus and no zombie behind.
    ~Running() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitStatus(pid_);
        }
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    // pid_ becomes -1 first, so the destructor neither kills nor waits for a process already
    // reaped, whose number may belong to another by then.
    int wait() { return waitStatus(std::exchange(pid_, -1)); }

private:
    pid_t pid_;
};

int run(const std::vector<std::string>& argv) {
    const pid_t pid = start(argv);
    return pid < 0 ? -1 : waitStatus(pid);
}

// The lines a running program writes on a pipe, each waited for at most kPatienceMs.
class Lines {
public:
    Lines() {
        // O_CLOEXEC keeps both ends out of every spawned tool; the dup2 in start gives the chosen
        // child its stdout or stderr without that flag, so that child alone holds the write end.
        if (pipe2(fds_, O_CLOEXEC) < 0) fds_[0] = fds_[1] = -1;
    }
    ~Lines() {
        close(fds_[0]);
        if (fds_[1] >= 0) close(fds_[1]);
    }
    int writeEnd() const { return fds_[1]; }
    // Once the program started: only it writes now, so the end of its output is seen.
    void closeWriteEnd() {
        // While any write end stays open, read never reports the end, so next() would wait
        // kPatienceMs and return "<nothing>" instead of "<end>".
        close(fds_[1]);
        fds_[1] = -1;
    }
    // The next line without its newline; "<end>" at the end of the output, "<nothing>" on a hang.
    std::string next() {
        // Lines already buffered are handed out first, since one chunk can hold several. With
        // "a\nb" written and the pipe then closed, next() returns "a", then "b" (the rest, without
        // newline), then "<end>".
        for (;;) {
            const size_t newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                const std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                return line;
            }
            pollfd waiting{fds_[0], POLLIN, 0};
            if (poll(&waiting, 1, kPatienceMs) <= 0) return "<nothing>";
            char chunk[256];
            const ssize_t got = read(fds_[0], chunk, sizeof chunk);
            if (got <= 0) return buffer_.empty() ? "<end>" : std::exchange(buffer_, std::string());
            buffer_.append(chunk, static_cast<size_t>(got));
        }
    }

private:
    int fds_[2];
    std::string buffer_;
};

// A program run to its end: its status and everything it wrote on each stream.
struct Output {
    int status = -1;
    std::string out;
    std::string err;
};

// Both write ends are closed right after the start, so reading ends when the tool exits; each
// stream is read to its end or to a hang, and a last line without newline gains one.
Output runCapturing(const std::vector<std::string>& argv) {
    Lines out;
    Lines err;
    Running running(start(argv, out.writeEnd(), err.writeEnd()));
    out.closeWriteEnd();
    err.closeWriteEnd();
    Output result;
    for (std::string line; (line = out.next()) != "<end>" && line != "<nothing>";) result.out += line + "\n";
    for (std::string line; (line = err.next()) != "<end>" && line != "<nothing>";) result.err += line + "\n";
    result.status = running.wait();
    return result;
}

}  // namespace

TEST(CanTools, HelpGoesToStandardOutputAndAWrongLineToStandardError) {
    struct Case {
        std::vector<std::string> argv;
        bool asked;
    };
    const Case cases[] = {
        {{SIMCANSEND, "-h"}, true},
        {{SIMCANSEND, "--help"}, true},
        {{SIMCANSEND, "vcan0", "-h"}, true},
        {{SIMCANDUMP, "-h"}, true},
        {{SIMCANDUMP, "vcan0", "--help"}, true},
        {{SIMCANCTL, "-h"}, true},
        {{SIMCANCTL, "--help"}, true},
        {{SIMCANSEND, "vcan0"}, false},
        {{SIMCANDUMP}, false},
        {{SIMCANCTL, "vcan0", "sideways"}, false},
    };
    for (const Case& c : cases) {
        // The name after the last '/': "/x/simcansend" gives "simcansend"; with no '/', rfind
        // gives npos and npos + 1 wraps to 0, the whole string.
        const std::string tool = c.argv[0].substr(c.argv[0].rfind('/') + 1);
        const Output output = runCapturing(c.argv);
        // Help asked for must reach stdout with status 0 and an empty stderr; a wrong command line
        // puts the same usage text on stderr with status 1 and an empty stdout.
        const std::string& usage = c.asked ? output.out : output.err;
        EXPECT_EQ(output.status, c.asked ? 0 : 1) << tool << " " << c.argv.back();
        EXPECT_EQ(c.asked ? output.err : output.out, "") << tool << " " << c.argv.back();
        EXPECT_EQ(usage.rfind("usage: " + tool + " <interface>", 0), 0u) << usage;
        EXPECT_NE(usage.find("<id>#<data>"), std::string::npos) << usage;
        EXPECT_NE(usage.find("1400500#0000000000320000"), std::string::npos) << usage;
        EXPECT_NE(usage.find("environment variable CAN_SIM_DIR"), std::string::npos) << usage;
    }
}

TEST(CanTools, SendDumpAndControlTheSimulatedBus) {
    cantest::SimDir dir;
    Lines out;
    Lines err;
    // Three frames: a standard one and an extended one through the filters, then a bus-off.
    const pid_t dump = start({SIMCANDUMP, "vcan0", "-n", "3", "-e", "40", "123:7FF", "1400500:1FFFFFFF"},
                             out.writeEnd(), err.writeEnd());
    ASSERT_GT(dump, 0);
    Running running(dump);
    out.closeWriteEnd();
    err.closeWriteEnd();
    // Frames are sent only once the dump reports that it listens, so none goes out before it can
    // see it.
    ASSERT_EQ(err.next(), "simcandump: listening on vcan0");

    EXPECT_EQ(run({SIMCANSEND, "vcan0", "123#DEADBEEF"}), 0);
    EXPECT_EQ(out.next(), "  vcan0  123#DEADBEEF");
    EXPECT_EQ(run({SIMCANSEND, "vcan0", "124#00"}), 0);  // filtered out
    EXPECT_EQ(run({SIMCANSEND, "vcan0", "1400500#0000000000320000"}), 0);
    // The extended identifier is printed on eight hex digits, here with a leading 0.
    EXPECT_EQ(out.next(), "  vcan0  01400500#0000000000320000");

    EXPECT_EQ(run({SIMCANCTL, "vcan0", "down"}), 0);
    EXPECT_EQ(out.next(), "  vcan0  interface down");
    // The refused frame is never printed: the next line the dump writes is the interface coming
    // back up.
    EXPECT_EQ(run({SIMCANSEND, "vcan0", "123#01"}), 1);  // refused while down
    EXPECT_EQ(run({SIMCANCTL, "vcan0", "up"}), 0);
    EXPECT_EQ(out.next(), "  vcan0  interface up");

    EXPECT_EQ(run({SIMCANCTL, "vcan0", "crtl", "10"}), 0);  // not in the error mask
    EXPECT_EQ(run({SIMCANCTL, "vcan0", "busoff"}), 0);
    // 20000040 is the SocketCAN error flag with the bus-off class 0x40, the one class the mask -e
    // 40 lets through.
    EXPECT_EQ(out.next(), "  vcan0  20000040#0000000000000000");
    // The bus-off frame is the third frame, which ends a dump started with -n 3; the interface
    // lines were not counted, and the dump's exit closes its stdout.
    EXPECT_EQ(out.next(), "<end>");
    EXPECT_EQ(running.wait(), 0);
}

TEST(CanTools, ADumpThatCannotBeWrittenFails) {
    cantest::SimDir dir;
    // /dev/full refuses every write with ENOSPC; the dump gets it as its stdout, and the test's
    // copy is closed once the child holds its own.
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    Lines err;
    Running dump(start({SIMCANDUMP, "vcan0", "-n", "1"}, full, err.writeEnd()));
    close(full);
    err.closeWriteEnd();
    ASSERT_EQ(err.next(), "simcandump: listening on vcan0");
    EXPECT_EQ(run({SIMCANSEND, "vcan0", "123#01"}), 0);
    EXPECT_EQ(err.next(), "simcandump: standard output: No space left on device");
    EXPECT_EQ(dump.wait(), 1);
}

// Without a bus, the tool says what to set.
TEST(CanTools, WithoutABusTheToolNamesTheSimulatedBus) {
    // Unset in the test's own process, so the spawned tool inherits no simulated bus.
    unsetenv("CAN_SIM_DIR");
    const Output output = runCapturing({SIMCANSEND, "nocan7", "123#00"});
    EXPECT_EQ(output.status, 1);
    EXPECT_EQ(output.err.rfind("simcansend: ", 0), 0u) << output.err;
    EXPECT_NE(output.err.find("nocan7"), std::string::npos) << output.err;
    EXPECT_NE(output.err.find("set CAN_SIM_DIR to a folder for the simulated bus"), std::string::npos)
        << output.err;
}

TEST(CanTools, RefuseBadArgumentsAndEndOnTimeout) {
    cantest::SimDir dir;
    EXPECT_EQ(run({SIMCANSEND, "vcan0", "12G#00"}), 1);
    EXPECT_EQ(run({SIMCANSEND, "vcan0"}), 1);
    EXPECT_EQ(run({SIMCANCTL, "vcan0", "sideways"}), 1);
    EXPECT_EQ(run({SIMCANCTL, "vcan0", "crtl", "100"}), 1);
    EXPECT_EQ(run({SIMCANDUMP, "vcan0", "-n"}), 1);
    EXPECT_EQ(run({SIMCANDUMP, "vcan0", "12X:7FF"}), 1);
    // A dump started with -t 0 that receives no frame ends with status 0: ending by time-out is
    // not a failure.
    EXPECT_EQ(run({SIMCANDUMP, "vcan0", "-t", "0"}), 0);
}
