#pragma once
// Test helper: starts a program (searched in PATH when its name has no slash), its descriptors set
// up by the caller's file actions, without a shell. posix_spawn, never fork: a forked copy of a
// test process that has threads may only call exec, which the thread sanitizer checks.

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

// The program's pid, or -1 when it could not be started. groupeAPart: the program leads a process
// group of its own (kill(-pid, ...) then reaches it and every child it starts). variables:
// "NAME=value" entries the program gets in place of, or beside, the test's own.
inline pid_t lancerProgramme(std::vector<std::string> args,
                             const std::function<void(posix_spawn_file_actions_t&)>& descripteurs,
                             bool groupeAPart = false, std::vector<std::string> variables = {})
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entree(*e);
        const std::string_view nom = entree.substr(0, entree.find('=') + 1);
        if (std::none_of(variables.begin(), variables.end(),
                         [&](const std::string& v) { return std::string_view(v).substr(0, nom.size()) == nom; }))
            envp.push_back(*e);
    }
    for (std::string& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    descripteurs(actions);
    posix_spawnattr_t attributs;
    posix_spawnattr_init(&attributs);
    if (groupeAPart) {
        posix_spawnattr_setflags(&attributs, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributs, 0);
    }
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, &attributs, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawnattr_destroy(&attributs);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The program with its standard output and error written to that file (created or emptied).
inline pid_t lancerVers(const std::vector<std::string>& args, const std::string& fichierSortie)
{
    return lancerProgramme(args, [&](posix_spawn_file_actions_t& actions) {
        posix_spawn_file_actions_addopen(&actions, 1, fichierSortie.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    });
}
