#include "OcppLog.h"

#include "common/library_log.h"
#include "common/log.h"
#include "system/clock.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>

namespace tidewire {

void writeLog(int priority, const char* file, const char* function, const char* format, ...)
{
    const std::time_t now = std::chrono::system_clock::to_time_t(plateforme::horloge().wall());
    std::tm local{};
    localtime_r(&now, &local);
    char date[80];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);

    va_list args;
    va_start(args, format);
    const std::string tail = liblog::formatLine(priority, file, function, format, args);
    va_end(args);

    // One insertion per line, so that lines of several threads do not interleave; built in one
    // buffer, as a payload dump can be megabytes long.
    std::string line;
    line.reserve(std::strlen(date) + std::strlen(program_invocation_short_name) + tail.size() + 5);
    line.append(date).append("  ").append(program_invocation_short_name).append("  ");
    line.append(texteAffichable(tail)).append("\n");
    std::cout << line;
}

void writeTrace(const std::string& text)
{
    std::cout << (texteAffichable(text) + '\n');
}

}  // namespace tidewire
