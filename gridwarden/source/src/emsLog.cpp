#include "emsLog.h"

#include "system/clock.h"

#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

DltContext EMSMainCtx;
DltContext EMSChargeStationCtx;
DltContext EMSEVSESessionCtx;
DltContext EMSEMSRequestCtx;

namespace {

std::mutex nameMutex;
std::mutex writeMutex;
std::string programName = "gridwarden";

// A DLT message holds about 1.3 kB; longer texts (a large request quoted in a line) are cut at a
// character boundary rather than lost.
constexpr std::size_t kMaxLineBytes = 1200;

const char* baseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void cutToFit(std::string& text)
{
    if (text.size() <= kMaxLineBytes)
        return;
    std::size_t end = kMaxLineBytes - 1;  // room for the final line feed
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    text += '\n';
}

}  // namespace

void EmsLogRegister(const char* programPath)
{
    {
        std::lock_guard<std::mutex> lock(nameMutex);
        programName = baseName(programPath ? programPath : "gridwarden");
    }
    // The time zone is read once here, before any thread: the lines' local times then never
    // reload it concurrently.
    tzset();
#ifdef EMS_LOG_WITHOUT_DAEMON
    // The ThreadSanitizer build hands its DLT messages to /dev/null rather than to a daemon: the
    // library then starts none of its own threads, which its exit handler would cancel. They are
    // not instrumented, and one cancelled while it holds the sanitizer's own lock leaves the exit
    // hanging for ever. The lines are still printed as DLT_LOCAL_PRINT_MODE says. This comes
    // before the other DLT calls, which would otherwise open the link to the daemon.
    dlt_init_file("/dev/null");
    dlt_set_filesize_max(UINT_MAX);
#endif
    dlt_check_library_version("2", "18");
    // Without a daemon the library would wait 10 s at exit to hand over its buffer; a service
    // that ends (help, failed start-up) should not hang.
    dlt_set_resend_timeout_atexit(100);
    dlt_register_app("EMS", "Energy Management System module");
    dlt_register_context(&EMSMainCtx, "MAIN", "EMS main function");
    dlt_register_context(&EMSChargeStationCtx, "CS", "Charge Station");
    dlt_register_context(&EMSEVSESessionCtx, "EVSE", "EVSE Session");
    dlt_register_context(&EMSEMSRequestCtx, "REQ", "EMS Request");
}

void EmsLogUnregister()
{
    dlt_unregister_context(&EMSEMSRequestCtx);
    dlt_unregister_context(&EMSEVSESessionCtx);
    dlt_unregister_context(&EMSChargeStationCtx);
    dlt_unregister_context(&EMSMainCtx);
    dlt_unregister_app();
}

void EmsLog(DltContext& context, DltLogLevelType level, const char* file, const char* function,
            const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::vector<char> message(size > 0 ? static_cast<std::size_t>(size) + 1 : 1);
    const bool built = size >= 0 && std::vsnprintf(message.data(), message.size(), format, args) >= 0;
    va_end(args);
    if (!built)
        return;

    const std::time_t now = std::chrono::system_clock::to_time_t(plateforme::horloge().wall());
    std::tm t{};
    localtime_r(&now, &t);
    char date[80];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    std::string name;
    {
        std::lock_guard<std::mutex> lock(nameMutex);
        name = programName;
    }
    // The blank between "|" and the function name is a no-break space (U+00A0).
    std::string line = std::string(date) + "  " + name + "  [" + baseName(file) + " |\u00A0" +
                       function + "()]  " + message.data() + "\n";
    cutToFit(line);
    // The record is started only once the text exists: a started record must be finished.
    // Lines are handed over one at a time: when DLT prints them locally too, it formats their
    // time with the non-reentrant localtime().
    std::lock_guard<std::mutex> lock(writeMutex);
    DltContextData record;
    if (dlt_user_log_write_start(&context, &record, level) <= 0)
        return;
    dlt_user_log_write_string(&record, line.c_str());
    dlt_user_log_write_finish(&record);
}
