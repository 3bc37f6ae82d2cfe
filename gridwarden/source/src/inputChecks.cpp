/*
 * Checks texts and values from outside before they are used, each returning false on anything it
 * cannot accept.
 */
#include "inputChecks.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdlib>

bool IsIPv4Address(const std::string& text)
{
    in_addr address{};
    return text.find('\0') == std::string::npos &&
           ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

bool IsSessionReference(const std::string& text)
{
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Dashes at 8, 13, 18 and 23 give the 8-4-4-4-12 layout; every other character must be a
        // hex digit of either case.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

bool ParseBoundedInteger(const std::string& text, long long low, long long high, long long& value)
{
    // strtoll would skip leading blanks, so " 5" is refused here.
    if (text.empty() || text.find('\0') != std::string::npos ||
        std::isspace(static_cast<unsigned char>(text.front())))
        return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // end catches trailing text ("12a"), errno catches overflow; "70000" with 0..65535 fails the
    // bound.
    if (errno != 0 || *end != '\0' || v < low || v > high)
        return false;
    value = v;
    return true;
}

bool IsValidSessionRange(const EVSESessionConf& conf)
{
    return conf.charge_mode >= 0 && conf.charge_mode <= 3 && conf.phase_id >= 0 &&
           conf.phase_id <= 3 && conf.min_current >= 0 && conf.min_current <= conf.max_current &&
           conf.max_current <= kMaxAmperes && conf.port > 0 && conf.port <= 65535;
}

bool IsValidMeasure(const EVData& data)
{
    return data.ev_current >= 0 && data.ev_current <= kMaxAmperes && data.ev_voltage >= 0 &&
           data.ev_voltage <= kMaxVolts && data.phase_id >= 0 && data.phase_id <= 3;
}
