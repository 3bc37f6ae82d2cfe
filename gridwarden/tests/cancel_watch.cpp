// Loaded into a program under test (LD_PRELOAD): says on its error output that it is there, then
// names every thread cancellation that the program or a library it uses asks for, and passes the
// cancellation on.

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

void say(const char* text)
{
    const ssize_t written = ::write(2, text, std::strlen(text));
    static_cast<void>(written);
}

__attribute__((constructor)) void announce()
{
    say("cancel watch: loaded\n");
}

}  // namespace

extern "C" int pthread_cancel(pthread_t thread)
{
    say("cancel watch: pthread_cancel\n");
    using Cancel = int (*)(pthread_t);
    const auto next = reinterpret_cast<Cancel>(::dlsym(RTLD_NEXT, "pthread_cancel"));
    return next ? next(thread) : ESRCH;
}
