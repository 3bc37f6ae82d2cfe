#pragma once
// The CPU time this process has spent so far, user and system, in seconds: the difference over a
// window, divided by the window, is the process's share of one core; and its resident memory.

#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <string>

inline double secondesCPU()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// "VmRSS" or "VmHWM" of this process, in kB.
inline long memoire(const std::string& cle)
{
    std::ifstream status("/proc/self/status");
    std::string ligne;
    while (std::getline(status, ligne))
        if (ligne.rfind(cle + ":", 0) == 0)
            return std::atol(ligne.c_str() + cle.size() + 1);
    return -1;
}
