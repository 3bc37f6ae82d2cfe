#pragma once
// The CPU time this process has spent so far, user and system, in seconds: the difference over a
// window, divided by the window, is the process's share of one core.

#include <sys/resource.h>

inline double secondesCPU()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
