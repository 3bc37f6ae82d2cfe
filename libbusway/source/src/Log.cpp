#include "Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace busway {

namespace {

const char* levelWord(int priority)
{
    switch (priority) {
    case LOG_ERR:
        return "LOG_ERR";
    case LOG_WARNING:
        return "LOG_WARNING";
    default:
        return "LOG_INFO";
    }
}

}  // namespace

void writeLog(int priority, const char* file, const char* function, const char* format, ...)
{
    const char* slash = std::strrchr(file, '/');
    const char* baseName = slash ? slash + 1 : file;

    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);

    // The blank after "|" is a no-break space (U+00A0), as in the other library's lines.
    syslog(priority, "[%s |\xC2\xA0%s()]  <%s>  %s", baseName, function, levelWord(priority), text);
}

}  // namespace busway
