/*
 * Starts a program with posix_spawnp, never through a shell, and waits for it by calling waitpid
 * without blocking. Between those calls it reads the program's output from a nonblocking pipe, and
 * it kills the program when a time limit runs out. runMachineCommand only rewrites argv[0] under
 * the station root before calling runCommand, and the describe functions turn a CommandResult into
 * a log phrase.
 */
#include "system/command_runner.h"

#include "system/station_path.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace plateforme {

namespace {

using Clock = std::chrono::steady_clock;

void closePipe(int fds[2])
{
    for (int i = 0; i < 2; ++i)
        if (fds[i] >= 0) {
            ::close(fds[i]);
            // Marking each end -1 makes a second call harmless.
            fds[i] = -1;
        }
}

// Reads what is waiting on the pipe; returns false at end of file.
bool drain(int fd, std::string& into)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // True only when the pipe is empty for now; false at end of file (read returns 0) and on
        // any other error.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

}  // namespace

CommandResult runCommand(const std::vector<std::string>& argv, const CommandOptions& options)
{
    CommandResult result;
    if (argv.empty() || argv.front().empty()) {
        result.error = "empty command";
        return result;
    }

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int out[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.captureOutput) {
        // O_CLOEXEC keeps both ends out of the child; the dup2 copy on standard output is a new
        // descriptor without the flag.
        if (::pipe2(out, O_CLOEXEC) != 0) {
            result.error = std::string("pipe: ") + std::strerror(errno);
            posix_spawn_file_actions_destroy(&actions);
            return result;
        }
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        if (options.mergeStderr)
            posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    }

    if (!options.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());

    pid_t pid = -1;
    const int spawnError = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end, so end of file comes once the program, and anything it
    // passed the pipe to, have closed theirs.
    if (out[1] >= 0) {
        ::close(out[1]);
        out[1] = -1;
    }
    if (spawnError != 0) {
        closePipe(out);
        result.error = argv.front() + ": " + std::strerror(spawnError);
        return result;
    }
    if (out[0] >= 0)
        ::fcntl(out[0], F_SETFL, ::fcntl(out[0], F_GETFL) | O_NONBLOCK);

    const bool limited = options.timeout.count() > 0;
    const auto deadline = Clock::now() + options.timeout;
    // Short waits first so that quick commands return at once, then a steady pace.
    int pace = 1;
    int status = 0;
    bool timedOut = false;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR) {
            result.error = std::string("waitpid: ") + std::strerror(errno);
            closePipe(out);
            return result;
        }
        // After SIGKILL, a blocking waitpid reaps the child, so no zombie is left.
        if (limited && Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            timedOut = true;
            break;
        }
        int wait = pace;
        if (limited) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // A wait never passes the deadline: with 3 ms left and a pace of 8, the wait is 3; an
            // overdue deadline gives 0.
            wait = static_cast<int>(std::clamp<long long>(left, 0, pace));
        }
        if (out[0] >= 0) {
            pollfd p{out[0], POLLIN, 0};
            // Reading while the program runs keeps it from blocking on a full pipe; at end of file
            // the read end is closed, and later rounds only sleep.
            if (::poll(&p, 1, wait) > 0 && !drain(out[0], result.output)) {
                ::close(out[0]);
                out[0] = -1;
            }
        } else {
            ::poll(nullptr, 0, wait);
        }
        // The pace runs 1, 2, 4, 8, 16, 32, then stays at 50 ms.
        pace = std::min(pace * 2, 50);
    }
    if (out[0] >= 0) {
        // The program has ended: what it wrote is in the pipe. Only what is there is taken, so
        // a grandchild that keeps the pipe open cannot hold us.
        drain(out[0], result.output);
        closePipe(out);
    }

    if (timedOut) {
        result.issue = CommandResult::Issue::TimedOut;
        result.signal = SIGKILL;
    } else if (WIFSIGNALED(status)) {
        result.issue = CommandResult::Issue::Signaled;
        result.signal = WTERMSIG(status);
    } else {
        result.issue = CommandResult::Issue::Exited;
        result.exitCode = WEXITSTATUS(status);
    }
    return result;
}

CommandResult runMachineCommand(const std::vector<std::string>& argv, const CommandOptions& options)
{
    const std::string root = stationRoot();
    if (root.empty() || argv.empty())
        return runCommand(argv, options);
    std::vector<std::string> resolved = argv;
    const auto slash = argv.front().find_last_of('/');
    const std::string name = slash == std::string::npos ? argv.front() : argv.front().substr(slash + 1);
    // Only the last component of argv[0] is kept: "/usr/sbin/hwclock" under root "/tmp/r" becomes
    // "/tmp/r/sbin/hwclock".
    resolved.front() = root + "/sbin/" + name;
    return runCommand(resolved, options);
}

std::string describe(const CommandResult& result)
{
    switch (result.issue) {
    case CommandResult::Issue::Exited:
        return "exit " + std::to_string(result.exitCode);
    case CommandResult::Issue::Signaled:
        return "signal " + std::to_string(result.signal);
    case CommandResult::Issue::TimedOut:
        return "timed out";
    case CommandResult::Issue::FailedToStart:
        // FailedToStart leaves the switch to give the error text.
        break;
    }
    return "not started: " + result.error;
}

std::string describe(const std::vector<std::string>& argv, const CommandResult& result)
{
    std::string line;
    for (const std::string& word : argv)
        line += (line.empty() ? "" : " ") + word;
    return line + " : " + describe(result);
}

}  // namespace plateforme
