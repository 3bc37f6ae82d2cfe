#pragma once
// What the benchmarks of libtidewire share: the library quietened, and a host's thread.
#include "OcppManager.h"

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

// The library reads the definitions of the build (TIDEWIRE_DEFS_DIR as its station root) and its
// lines go nowhere; the figures go to the stream returned, the real standard output.
inline std::FILE* QuietLibrary()
{
    ::setenv("STATION_ROOT", TIDEWIRE_DEFS_DIR, 1);
    std::FILE* figures = ::fdopen(::dup(STDOUT_FILENO), "w");
    const int nowhere = ::open("/dev/null", O_WRONLY);
    ::dup2(nowhere, STDOUT_FILENO);
    ::close(nowhere);
    return figures;
}

// Requests of one host thread (one connection for OCPP-J): each sent, then its outcome awaited.
class Caller {
public:
    Caller(OcppManager& manager, std::string url, std::string identity)
        : manager_(manager), url_(std::move(url)), identity_(std::move(identity))
    {
    }

    // Sends one request and waits for its outcome; true when it succeeded.
    bool Call(const std::string& type, const Json::Value& parameters)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = false;
        }
        OcppAction* action = manager_.CreateAction(type, identity_, url_);
        action->GetJsonRequestParameters() = parameters;
        OcppAction::t_OutCallbackParameters success{OnSuccess, this};
        OcppAction::t_OutCallbackParameters error{OnError, this};
        action->SetOutSuccessCallback(&success);
        action->SetOutErrorCallback(&error);
        if (manager_.SendAction(action) != 1) {
            delete action;
            return false;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        ended_.wait(lock, [this] { return done_; });
        return succeeded_;
    }

private:
    static int End(void* user, bool succeeded)
    {
        auto* caller = static_cast<Caller*>(user);
        std::lock_guard<std::mutex> lock(caller->mutex_);
        caller->done_ = true;
        caller->succeeded_ = succeeded;
        caller->ended_.notify_one();
        return 0;
    }
    static int OnSuccess(void* user, OcppAction*) { return End(user, true); }
    static int OnError(void* user, OcppAction*) { return End(user, false); }

    OcppManager& manager_;
    std::string url_;
    std::string identity_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    bool succeeded_ = false;
};
