/*
 * Formats one log line from the priority, source file, function and printf arguments, then writes
 * it to syslog as plain text.
 */
#include "Log.h"

#include "common/library_log.h"

#include <cstdarg>

namespace busway {

void writeLog(int priority, const char* file, const char* function, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string line = liblog::formatLine(priority, file, function, format, args);
    va_end(args);
    syslog(priority, "%s", line.c_str());
}

}  // namespace busway
