#pragma once
// A certificate authority made for one test run with the openssl command, and two server
// certificates it signed: one for "localhost", one for "elsewhere.test". Everything lives in a
// temporary folder removed with the object.

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

class TestAuthority {
public:
    TestAuthority()
    {
        char pattern[] = "/tmp/tidewire-tls-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        const std::string ec = "ec:" + dir_ + "/params.pem";
        ok_ = Run({"openssl", "ecparam", "-name", "prime256v1", "-out", dir_ + "/params.pem"}) &&
              Run({"openssl", "req", "-x509", "-newkey", ec, "-nodes", "-keyout", dir_ + "/ca.key", "-out", ca(),
                   "-days", "2", "-subj", "/CN=Tidewire Test Authority", "-addext",
                   "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"}) &&
              Server("localhost") && Server("elsewhere.test");
    }
    ~TestAuthority() { std::filesystem::remove_all(dir_); }
    TestAuthority(const TestAuthority&) = delete;
    TestAuthority& operator=(const TestAuthority&) = delete;

    // Whether every file could be made.
    bool ok() const { return ok_; }
    std::string ca() const { return dir_ + "/ca.pem"; }
    std::string cert(const std::string& name) const { return dir_ + "/" + name + ".pem"; }
    std::string key(const std::string& name) const { return dir_ + "/" + name + ".key"; }

    // Runs a program with its arguments, no shell, its output dropped; true when it ended with 0.
    static bool Run(std::vector<std::string> words)
    {
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int spawned = posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&quiet);
        if (spawned != 0)
            return false;
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    bool Server(const std::string& name)
    {
        const std::string csr = dir_ + "/" + name + ".csr";
        return Run({"openssl", "req", "-newkey", "ec:" + dir_ + "/params.pem", "-nodes", "-keyout", key(name),
                    "-out", csr, "-subj", "/CN=" + name, "-addext", "subjectAltName=DNS:" + name}) &&
               Run({"openssl", "x509", "-req", "-in", csr, "-CA", ca(), "-CAkey", dir_ + "/ca.key",
                    "-CAcreateserial", "-days", "2", "-copy_extensions", "copyall", "-out", cert(name)});
    }

    std::string dir_;
    bool ok_ = false;
};
