#pragma once
// Runs central_system.js (the OCPP-J central system of the tests and benchmarks) as a child
// process: commands go to its standard input, its events are collected from its standard output.
// See central_system.js for the events and commands.

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class CentralSystem {
public:
    using Match = std::function<bool(const Json::Value&)>;

    // How long a wait for an event that is due lasts at most. A wait ends as soon as its event
    // comes, so the limit costs nothing then; it only has to outlast a machine loaded far beyond
    // its cores, where the peer and the library may each wait seconds for a processor.
    static constexpr std::chrono::seconds kWait{60};
    // The peer's start: node loads its modules and compiles the schemas, two seconds of a
    // processor that such a machine hands out over a minute or more.
    static constexpr std::chrono::seconds kStartWait{180};

    // Starts the peer with the given options ("--raw", "--tls", cert, key, "--no-auto-pong") and
    // waits until it listens; throws when it does not. Another script of the same events
    // (soap_peer.js) may be given.
    explicit CentralSystem(const std::vector<std::string>& options = {},
                           const std::string& script = OCPPJ_CENTRAL_SYSTEM_SCRIPT)
    {
        std::vector<std::string> words{NODE_EXECUTABLE, script};
        words.insert(words.end(), options.begin(), options.end());
        int from = -1;
        pid_ = Spawn(words, toPeer_, from);
        if (pid_ < 0)
            throw std::runtime_error("cannot start the central system");
        reader_ = std::thread([this, from] { read(from); });
        const Json::Value listening =
            waitFor([](const Json::Value& e) { return e["event"] == "listening"; }, kStartWait);
        if (!listening) {
            stop();
            throw std::runtime_error("the central system does not listen");
        }
        port_ = listening["port"].asInt();
    }

    // Runs a node script to its end; what it wrote on its standard output.
    static std::string RunScript(const std::vector<std::string>& words)
    {
        std::vector<std::string> all{NODE_EXECUTABLE};
        all.insert(all.end(), words.begin(), words.end());
        return RunProgram(all);
    }

    // What node's HTTP client gets when it posts that file's bytes to the url as a SOAP request
    // without a length, so in chunks of `chunk` bytes (0: the whole body in one chunk):
    // {"status", "body"}, or {"error"} when the connection ended with no answer (soap_peer.js post).
    static Json::Value PostInChunks(const std::string& url, const std::string& file, size_t chunk)
    {
        const std::string output =
            RunScript({SOAP_PEER_SCRIPT, "post", "--url", url, "--file", file, "--chunk", std::to_string(chunk)});
        Json::Value outcome;
        Json::CharReaderBuilder builder;
        std::string errors;
        const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        if (!reader->parse(output.data(), output.data() + output.size(), &outcome, &errors))
            outcome["error"] = "no outcome: " + output;
        return outcome;
    }

    // Runs a program (found on the PATH) with its arguments to its end, no shell; what it wrote on
    // its standard output.
    static std::string RunProgram(const std::vector<std::string>& words)
    {
        int to = -1;
        int from = -1;
        const pid_t pid = Spawn(words, to, from);
        if (pid < 0)
            return std::string();
        ::close(to);
        std::string output;
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(from, buffer, sizeof buffer)) > 0)
            output.append(buffer, static_cast<size_t>(got));
        ::close(from);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return output;
    }

    ~CentralSystem() { stop(); }

    CentralSystem(const CentralSystem&) = delete;
    CentralSystem& operator=(const CentralSystem&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& scheme = "ws", const std::string& host = "127.0.0.1") const
    {
        return scheme + "://" + host + ":" + std::to_string(port_) + "/ocpp";
    }

    void command(const Json::Value& command)
    {
        Json::StreamWriterBuilder writer;
        writer["indentation"] = "";
        const std::string line = Json::writeString(writer, command) + "\n";
        if (::write(toPeer_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            throw std::runtime_error("cannot write to the central system");
    }

    // The first event from `from` on that matches, waiting up to `limit`; null when none came, at
    // once when the peer has ended (no event can come any more).
    Json::Value waitFor(const Match& match, std::chrono::milliseconds limit = kWait, size_t from = 0)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        Json::Value found;
        changed_.wait_for(lock, limit, [&] {
            for (size_t i = from; i < events_.size(); ++i) {
                if (match(events_[i])) {
                    found = events_[i];
                    return true;
                }
            }
            return ended_;
        });
        return found;
    }
    Json::Value waitEvent(const std::string& event, std::chrono::milliseconds limit = kWait, size_t from = 0)
    {
        return waitFor([&](const Json::Value& e) { return e["event"] == event; }, limit, from);
    }

    // Every event so far, in order.
    std::vector<Json::Value> events() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    size_t count() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_.size();
    }
    std::vector<Json::Value> eventsOf(const std::string& event) const
    {
        std::vector<Json::Value> out;
        for (const Json::Value& e : events()) {
            if (e["event"] == event)
                out.push_back(e);
        }
        return out;
    }

    // Freezes and thaws the peer: its sockets stay open but nothing is read or answered.
    void freeze() { ::kill(pid_, SIGSTOP); }
    void resume() { ::kill(pid_, SIGCONT); }

private:
    // Ends the peer (it ends with its input; killed when it lingers) and its reader.
    void stop()
    {
        resume();
        ::close(toPeer_);
        int status = 0;
        for (int i = 0; i < 200 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        reader_.join();
    }

    // Starts the program and arguments `words`, its standard input and output piped to `to` and
    // `from`; the process id, or -1.
    static pid_t Spawn(const std::vector<std::string>& words, int& to, int& from)
    {
        int input[2];
        int output[2];
        if (::pipe2(input, O_CLOEXEC) != 0)
            return -1;
        if (::pipe2(output, O_CLOEXEC) != 0) {
            ::close(input[0]);
            ::close(input[1]);
            return -1;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        std::vector<std::string> all = words;
        std::vector<char*> argv;
        for (std::string& word : all)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        to = input[1];
        from = output[0];
        if (spawned != 0) {
            ::close(to);
            ::close(from);
            return -1;
        }
        return pid;
    }

    void read(int from)
    {
        std::string pending;
        char buffer[65536];
        ssize_t got = 0;
        while ((got = ::read(from, buffer, sizeof buffer)) > 0) {
            pending.append(buffer, static_cast<size_t>(got));
            for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                Json::Value event;
                std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
                if (!reader->parse(line.data(), line.data() + line.size(), &event, nullptr))
                    event["event"] = "unreadable", event["line"] = line;
                std::lock_guard<std::mutex> lock(mutex_);
                events_.push_back(event);
                changed_.notify_all();
            }
        }
        ::close(from);
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }

    pid_t pid_ = -1;
    int toPeer_ = -1;
    int port_ = 0;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Json::Value> events_;
    bool ended_ = false;  // its output closed
};
