#pragma once
// The library's log line, written to standard output:
//   "2024-03-05 08:07:09  <program>  [OcppManager.cpp |\u00A0SendAction()]  <LOG_ERR>  <text>"
// The date is the station clock's local time; the program is the name the host was invoked
// under, without its directory. Every line is written; the stream is not flushed.

#include <syslog.h>

namespace tidewire {

void writeLog(int priority, const char* file, const char* function, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace tidewire

// The emitting function is the one that names itself with __func__.
#define OCPP_LOG(priority, ...) ::tidewire::writeLog(priority, __FILE__, __func__, __VA_ARGS__)
