/*
 * Builds the shared log line: the file's base name, the function, the level word, then the
 * printf-style text.
 */
#include "common/library_log.h"

#include <cstdio>
#include <cstring>
#include <syslog.h>

namespace liblog {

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

std::string formatLine(int priority, const char* file, const char* function, const char* format, va_list args)
{
    const char* slash = std::strrchr(file, '/');
    std::string line = "[";
    line += slash ? slash + 1 : file;
    line += " |\xC2\xA0";
    line += function;
    line += "()]  <";
    line += levelWord(priority);
    line += ">  ";

    va_list measure;
    // vsnprintf uses up a va_list, so the length is measured on a copy and args stays usable for
    // the real formatting.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // An empty text or a formatting error leaves the header alone.
    if (length > 0) {
        const size_t start = line.size();
        // The extra byte takes the terminator vsnprintf writes; the resize that follows drops it.
        line.resize(start + static_cast<size_t>(length) + 1);
        std::vsnprintf(&line[start], static_cast<size_t>(length) + 1, format, args);
        line.resize(start + static_cast<size_t>(length));
    }
    return line;
}

}  // namespace liblog
