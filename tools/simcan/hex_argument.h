#pragma once
// Hexadecimal command-line values of the simcan tools ("7FF", "0x40").

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace simcan {

// True when the whole text is one hexadecimal number that fits in 32 bits.
inline bool parseHex(const std::string& text, uint32_t& value) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long parsed = std::strtoul(text.c_str(), &end, 16);
    if (errno != 0 || *end != '\0' || parsed > UINT32_MAX) return false;
    value = static_cast<uint32_t>(parsed);
    return true;
}

}  // namespace simcan
