#pragma once
// Date-time members: RFC 3339 text on the wire, seconds since 1970-01-01T00:00:00Z in the
// parameters.

#include <cstdint>
#include <string>

namespace tidewire {

// The last second that four-digit years can write: 9999-12-31T23:59:59Z.
constexpr std::uint64_t kLastWritableSecond = 253402300799ULL;

// Reads "YYYY-MM-DDThh:mm:ss", an optional fraction (dropped), then "Z", "+hh:mm" or "-hh:mm"
// (applied) or nothing (UTC). False for text that is no such date or lies before 1970.
bool ParseDateTime(const std::string& text, std::uint64_t& seconds);

// "YYYY-MM-DDThh:mm:ssZ" for seconds up to kLastWritableSecond.
std::string FormatDateTime(std::uint64_t seconds);

}  // namespace tidewire
