#pragma once
// The system-log lines of the set-point server: "[<unit> | <function>()]  <LOG_INFO>  <text>"
// at priority LOG_INFO, whatever the level word says.

#include <syslog.h>

void journalEVSE(const char* unite, const char* fonction, int niveau, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
