// board_sim: plays the AC board, the DC board and the power unit of one station on a CAN
// interface (the simulated bus when CAN_SIM_DIR is set). Commands come from a scenario file,
// then from standard input and from a named pipe as they arrive; docs/tools.md gives the
// command language.
#include "board_sim.h"

#include "can/can_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <string>

namespace can = plateforme::can;
using boardsim::Clock;

namespace {

// Set by the signal handler and polled at the top of each loop pass; sig_atomic_t and volatile are
// what a handler may safely write.
volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int) { stopRequested = 1; }

// Returns 2 so that main can return it directly as the exit status.
int usage()
{
    std::fprintf(stderr,
                 "usage: board_sim [--interface NAME] [--variant 0..3] [--script FILE]\n"
                 "                 [--record FILE] [--no-stdin] [--commands FIFO]\n"
                 "Plays the AC board, the DC board and the power unit on the CAN interface\n"
                 "(default can0; the simulated bus when CAN_SIM_DIR is set). Commands come\n"
                 "from the script, then from standard input and from the named pipe FIFO\n"
                 "(created when missing, e.g. echo 'plug 12' > FIFO), one per line:\n"
                 "  plug|unplug <11|12|21|22|31|32>    badge <hex uid> [type]\n"
                 "  fault ac <side> md3|ef <code>      fault ac <side> breaker on|off\n"
                 "  fault dc <error state>             fault gpu <status register> on|off\n"
                 "  estop on|off    door on|off        silence ac|dc|gpu|all on|off\n"
                 "  set ac <side> demand <A>           set ac <side> mono on|off\n"
                 "  set dc voltage <V>                 set dc demand <A>\n"
                 "  set dc underpower on|off\n"
                 "  set peer <station id>              version <number> <revision>\n"
                 "  station <id> <aru> <door> <d1> <d7> <dc session>\n"
                 "  send <id#data>   record <file>|off   wait <ms>   status   quit\n");
    return 2;
}

struct Command {
    std::string text;
    std::string origin;  // "script:N", "stdin" or the named pipe's path
};

// A stream of command lines read as they arrive: standard input or the named pipe.
struct LineInput {
    // -1 means no input; poll ignores entries with a negative descriptor.
    int fd = -1;
    std::string origin;
    std::string pending;  // the start of a line not ended yet

    // Reads what is there and queues every whole line. At the end of the input the descriptor
    // is dropped (fd -1): the boards keep playing.
    void readInto(std::deque<Command>& queue)
    {
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // An interrupted or empty non-blocking read keeps the descriptor; 0 (end of input) or any
        // other error drops it.
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (n <= 0) {
            fd = -1;
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        // Text after the last newline stays in pending until the rest of its line arrives.
        for (std::size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
            queue.push_back({pending.substr(0, eol), origin});
            pending.erase(0, eol + 1);
        }
    }
};

// Opens the named pipe, creating it (0600) when missing. It is opened for reading and writing,
// so a writer that closes it (each `echo ... > FIFO`) never ends the input.
int openCommandPipe(const std::string& path, bool& created)
{
    // mkfifo fails with EEXIST when the path exists; the path is then accepted only if stat shows
    // a FIFO. created tells main to unlink it on exit.
    created = ::mkfifo(path.c_str(), 0600) == 0;
    struct stat st {};
    if (!created && (errno != EEXIST || ::stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)))
        return -1;
    // O_NONBLOCK keeps readInto from blocking on an empty pipe; an open failure removes a pipe
    // that was just created.
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && created)
        ::unlink(path.c_str());
    return fd;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string interfaceName = "can0";
    std::string scriptPath, recordPath, pipePath;
    int variant = 0;
    bool readStdin = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Consumes the next argument, or gives null when the option is the last one.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--interface" || a == "--script" || a == "--record" || a == "--variant" ||
            a == "--commands") {
            const char* v = value();
            if (v == nullptr)
                return usage();
            if (a == "--interface")
                interfaceName = v;
            else if (a == "--script")
                scriptPath = v;
            else if (a == "--record")
                recordPath = v;
            else if (a == "--commands")
                pipePath = v;
            else if (std::strlen(v) != 1 || v[0] < '0' || v[0] > '3')
                return usage();
            else
                variant = v[0] - '0';
        } else if (a == "--no-stdin") {
            readStdin = false;
        } else {
            return usage();
        }
    }

    std::deque<Command> queue;
    if (!scriptPath.empty()) {
        std::ifstream script(scriptPath);
        if (!script) {
            std::fprintf(stderr, "board_sim: cannot read %s\n", scriptPath.c_str());
            return 1;
        }
        // Script lines are queued before any input is read, so they run first; each is tagged with
        // its 1-based line number for error messages.
        int n = 0;
        for (std::string line; std::getline(script, line);)
            queue.push_back({line, "script:" + std::to_string(++n)});
    }

    std::string error;
    auto endpoint = can::open(interfaceName, &error);
    if (!endpoint) {
        std::fprintf(stderr, "board_sim: cannot open %s: %s\n", interfaceName.c_str(),
                     error.c_str());
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // Writing to a closed pipe then fails with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    std::ofstream record;
    // Closes any current recording first; an empty path turns recording off, and a new file is
    // truncated.
    auto openRecord = [&](const std::string& path) {
        record.close();
        record.clear();
        if (path.empty())
            return true;
        record.open(path, std::ios::trunc);
        return static_cast<bool>(record);
    };
    if (!openRecord(recordPath)) {
        std::fprintf(stderr, "board_sim: cannot write %s\n", recordPath.c_str());
        return 1;
    }

    LineInput stdinInput{readStdin ? 0 : -1, "stdin", {}};
    LineInput pipeInput{-1, pipePath, {}};
    bool pipeCreated = false;
    if (!pipePath.empty() && (pipeInput.fd = openCommandPipe(pipePath, pipeCreated)) < 0) {
        std::fprintf(stderr, "board_sim: cannot open the named pipe %s: %s\n", pipePath.c_str(),
                     std::strerror(errno));
        return 1;
    }

    // endl flushes after each event, so a reader on a pipe sees it at once.
    auto say = [](const std::string& text) { std::cout << text << std::endl; };
    boardsim::Simulator sim(
        [&](const boardsim::Frame& f) {
            can_frame frame{};
            // Every frame goes out as an extended frame with 8 data bytes.
            frame.can_id = f.id | CAN_EFF_FLAG;
            frame.can_dlc = 8;
            std::memcpy(frame.data, f.data.data(), 8);
            endpoint->write(frame);  // a bus that is down loses the frame, as a board would
        },
        say, variant);

    say("ready on " + interfaceName);
    Clock::time_point resumeAt{};
    bool quit = false;
    while (!stopRequested && !quit) {
        pollfd fds[3] = {{endpoint->fd(), POLLIN, 0}, {stdinInput.fd, POLLIN, 0},
                         {pipeInput.fd, POLLIN, 0}};
        ::poll(fds, 3, 5);
        const Clock::time_point now = Clock::now();

        can_frame frame{};
        // Drains every waiting frame with a zero timeout. Error frames are skipped, all others are
        // recorded, and only extended frames reach the simulator.
        while (endpoint->read(frame, 0) > 0) {
            if (frame.can_id & CAN_ERR_FLAG)
                continue;
            if (record.is_open()) {
                // The recording is stamped with the wall clock, as seconds.microseconds, while the
                // simulator runs on the steady clock.
                const auto wall = std::chrono::system_clock::now().time_since_epoch();
                const auto us = std::chrono::duration_cast<std::chrono::microseconds>(wall).count();
                char stamp[40];
                std::snprintf(stamp, sizeof stamp, "(%lld.%06lld) ",
                              static_cast<long long>(us / 1000000),
                              static_cast<long long>(us % 1000000));
                record << stamp << interfaceName << ' ' << can::formatFrame(frame) << std::endl;
            }
            if (frame.can_id & CAN_EFF_FLAG) {
                boardsim::Frame f;
                f.id = frame.can_id & CAN_EFF_MASK;
                std::memcpy(f.data.data(), frame.data, 8);
                sim.receive(f, now);
            }
        }

        // POLLHUP also triggers a read, which returns 0 and drops stdin.
        if (fds[1].revents & (POLLIN | POLLHUP))
            stdinInput.readInto(queue);
        if (fds[2].revents & POLLIN)
            pipeInput.readInto(queue);

        // While a wait is pending the queue is held, but new lines keep arriving in it.
        while (!queue.empty() && now >= resumeAt) {
            const Command c = queue.front();
            queue.pop_front();
            // Here the line is split at the first space only, while Simulator::command splits on
            // any whitespace.
            std::string word = c.text.substr(0, c.text.find(' '));
            const std::string rest =
                c.text.find(' ') == std::string::npos ? "" : c.text.substr(c.text.find(' ') + 1);
            std::string problem;
            if (word == "wait") {
                char* end = nullptr;
                const long ms = std::strtol(rest.c_str(), &end, 10);
                // strtol must consume the whole text, so "wait 10x" is refused; "wait 0" is
                // accepted.
                if (rest.empty() || *end != '\0' || ms < 0)
                    problem = "wait <milliseconds>";
                else
                    resumeAt = now + std::chrono::milliseconds(ms);
            } else if (word == "quit") {
                quit = true;
                // Lines still queued are abandoned, and the loop ends after this pass.
                break;
            } else if (word == "status") {
                say(sim.status());
            } else if (word == "record") {
                if (rest.empty())
                    problem = "record <file>|off";
                else if (!openRecord(rest == "off" ? "" : rest))
                    problem = "cannot write " + rest;
            } else if (word == "send") {
                can_frame raw{};
                if (!can::parseFrame(rest, raw))
                    problem = "send <id#data>, e.g. send 1C00100#0005010000000000";
                else
                    endpoint->write(raw);
            } else {
                // Any other word, a comment line included, goes to the simulator's command parser.
                sim.command(c.text, now, problem);  // sets problem when refused
            }
            if (!problem.empty())
                std::cerr << "error: " << c.origin << ": " << problem << std::endl;
        }

        // Runs after the commands, so the frames sent in this pass already reflect them.
        sim.tick(now);
    }
    // Only a pipe that this run created is removed.
    if (pipeCreated)
        ::unlink(pipePath.c_str());
    return 0;
}
