#pragma once
// The containers' lock: an error-checking mutex taken with a time-out in whole seconds.

#include <pthread.h>

namespace busway {

// Error-checking rather than default: releasing a mutex the caller does not hold fails instead
// of corrupting it, and a thread that takes it twice (a callback calling back into its own
// container) gets a failure instead of waiting forever.
void initLock(pthread_mutex_t& mutex);
void destroyLock(pthread_mutex_t& mutex);

// A negative time-out waits without limit; otherwise the deadline is the real-time clock plus
// that many seconds, and 0 succeeds only when the mutex is free. True when locked.
bool takeLock(pthread_mutex_t& mutex, int timeoutSeconds);
bool releaseLock(pthread_mutex_t& mutex);

}  // namespace busway
