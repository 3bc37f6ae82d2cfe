#pragma once
// The library's log line, written to the system log: "[<source file> |<no-break space><function>()]
// <level word>" then the text, e.g. "[CanFrame.cpp | Encode()]  <LOG_ERR>  Board type is out
// of range for used CAN header format". The syslog priority follows the level (LOG_ERR,
// LOG_WARNING, LOG_INFO); the host program chooses ident and facility with its own openlog().

#include <syslog.h>

namespace busway {

void writeLog(int priority, const char* file, const char* function, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace busway

#define BUSWAY_LOG(priority, ...) ::busway::writeLog(priority, __FILE__, __func__, __VA_ARGS__)
