#pragma once
// Crash points: a power cut at a chosen instant. Each write of a charge's transaction state
// names the instant before and after it; when the environment variable STATION_CRASH_AT names
// one of them ("name", "name/detail", optionally ":n" for the n-th time it is reached, 1 by
// default), the process ends there at once by SIGKILL on itself: no stream flushed, no
// destructor run, as a power cut does. Unset, a point costs one test of a flag read once.
// Only a build made with STATION_CRASH_POINTS (one with the tests, by default) has them: in any
// other, a station's own, a point does nothing and STATION_CRASH_AT is never read.

#include <string_view>

namespace plateforme {

// The point of that name is reached; detail (a request's kind) qualifies it, so that
// "name/detail" aims at that kind only and "name" at every kind.
void crashPoint(std::string_view name, std::string_view detail = {});

}  // namespace plateforme
