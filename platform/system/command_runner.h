#pragma once
// The one way the programs run another program: an argument vector, never a shell.
// Commands that act on the machine itself (reboot, clock, network interfaces, killing
// processes) are run with runMachineCommand(): when STATION_ROOT is set they resolve to
// <root>/sbin/<name>, so a test or the demo can never reboot or re-clock the host.

#include <chrono>
#include <string>
#include <vector>

namespace plateforme {

struct CommandResult {
    enum class Issue {
        Exited,         // the program ended by itself: see exitCode
        Signaled,       // the program was killed by a signal: see signal
        FailedToStart,  // the program could not be started (not found, not executable...)
        TimedOut        // the time limit ran out; the program was killed
    };
    Issue issue = Issue::FailedToStart;
    int exitCode = -1;  // when Exited
    int signal = 0;     // when Signaled or TimedOut (the signal that ended it)
    std::string output; // standard output, when captured
    std::string error;  // why it failed to start

    bool succeeded() const { return issue == Issue::Exited && exitCode == 0; }
};

// The usual bound of a machine command that may hang (a slow real-time clock answers in tens of
// seconds, a dead one never): past it the runner kills the program. The station's clock sets and
// its SMS commands run under it.
constexpr std::chrono::seconds kMachineCommandTimeout{30};

struct CommandOptions {
    // No limit when zero.
    std::chrono::milliseconds timeout{0};
    // Standard output is captured into CommandResult::output (else inherited).
    bool captureOutput = false;
    // Standard error is merged into the captured output.
    bool mergeStderr = false;
    // Folder the program starts in (empty: the caller's); a relative argv[0] is looked up there.
    std::string workingDirectory;
};

// Runs argv[0] (looked up in PATH when it has no slash) with the arguments argv[1..].
CommandResult runCommand(const std::vector<std::string>& argv, const CommandOptions& options = {});

// Same, for a command that acts on the machine: argv[0] is a bare name ("reboot", "hwclock",
// "ip", "ifconfig", "kill"); under STATION_ROOT it becomes <root>/sbin/<name>.
CommandResult runMachineCommand(const std::vector<std::string>& argv,
                                const CommandOptions& options = {});

// Readable summary for log lines: "exit 0", "exit 3", "signal 9", "timed out", "not started: ...".
std::string describe(const CommandResult& result);
// The command's words and that summary, as a failed command's log line gives them:
// "ip link set can0 down : timed out".
std::string describe(const std::vector<std::string>& argv, const CommandResult& result);

}  // namespace plateforme
