/*
 * Wraps a pthread mutex as an error-checking lock that is taken with a time-out in whole seconds.
 * The deadline is absolute, as pthread_mutex_timedlock requires.
 */
#include "TimedLock.h"

#include <ctime>

namespace busway {

void initLock(pthread_mutex_t& mutex)
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK);
    pthread_mutex_init(&mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

void destroyLock(pthread_mutex_t& mutex)
{
    pthread_mutex_destroy(&mutex);
}

bool takeLock(pthread_mutex_t& mutex, int timeoutSeconds)
{
    if (timeoutSeconds < 0)
        return pthread_mutex_lock(&mutex) == 0;
    timespec deadline{};
    // The deadline is read from the real-time clock, so a clock jump during the wait lengthens or
    // shortens it.
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += timeoutSeconds;
    return pthread_mutex_timedlock(&mutex, &deadline) == 0;
}

bool releaseLock(pthread_mutex_t& mutex)
{
    return pthread_mutex_unlock(&mutex) == 0;
}

}  // namespace busway
