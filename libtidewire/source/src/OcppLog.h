#pragma once
// The library's log line, written to standard output:
//   "2024-03-05 08:07:09  <program>  [OcppManager.cpp |\u00A0SendAction()]  <LOG_ERR>  <text>"
// The date is the station clock's local time; the program is the name the host was invoked
// under, without its directory. Every line is written; the stream is not flushed.
// Lines show text that peers sent (identities, message ids, whole payloads): every control
// character of a line is shown as "?", so that no peer can start a line of its own in the log
// nor drive the operator's terminal. Each call is thus one line.

#include <syslog.h>

#include <string>

namespace tidewire {

void writeLog(int priority, const char* file, const char* function, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// A trace line of the library, without the prefix, its control characters shown as "?" too.
void writeTrace(const std::string& text);

}  // namespace tidewire

// The emitting function is the one that names itself with __func__.
#define OCPP_LOG(priority, ...) ::tidewire::writeLog(priority, __FILE__, __func__, __VA_ARGS__)
