// Reaches the crash point "sonde" once, then says so: run with STATION_CRASH_AT=sonde, it ends by
// SIGKILL where the build arms crash points, and with status 0 where it does not.
#include "system/crash_point.h"

#include <cstdio>

int main()
{
    plateforme::crashPoint("sonde");
    std::puts("past the crash point");
    return 0;
}
