#pragma once
// What the tests of the OCPP-J transport share: a station root holding the built definitions, the
// station clock held still (deadlines move only when a test advances it), the library's lines
// captured (shown when a test fails), the outcome of the host's requests, and the scripted central
// system (central_system.h).
#include "OcppJsonManager.h"
#include "central_system.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The outcome of one request of the host, as its callbacks report it.
class Outcome {
public:
    static int OnSuccess(void* user, OcppAction* action) { return static_cast<Outcome*>(user)->End(true, *action); }
    static int OnError(void* user, OcppAction* action) { return static_cast<Outcome*>(user)->End(false, *action); }

    // Waits (real time) for the outcome; false when none came.
    bool Wait(std::chrono::milliseconds limit = CentralSystem::kWait)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return ended_.wait_for(lock, limit, [this] { return calls_ > 0; });
    }
    bool Ended()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_ > 0;
    }
    int Calls()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    bool Succeeded()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return success_;
    }
    int ErrorType()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return errorType_;
    }
    Json::Value Response()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return response_;
    }

private:
    int End(bool success, OcppAction& action)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++calls_;
        success_ = success;
        errorType_ = action.GetErrorType();
        response_ = action.GetJsonResponseParameters();
        ended_.notify_all();
        return 0;
    }

    std::mutex mutex_;
    std::condition_variable ended_;
    int calls_ = 0;
    bool success_ = false;
    int errorType_ = 0;
    Json::Value response_;
};

class Transport : public ::testing::Test {
protected:
    // 2024-03-05 08:00:00 UTC, on a whole second.
    static constexpr std::chrono::seconds kStart{1709625600};

    Transport() : clock_(std::chrono::system_clock::time_point(kStart))
    {
        std::filesystem::create_directories(root_.path() + "/etc");
        std::filesystem::create_directory_symlink(std::string(TIDEWIRE_DEFS_DIR) + "/etc/ocpp", root_.path() + "/etc/ocpp");
    }

    void TearDown() override
    {
        // Close returns once every accepted request has ended, and a request ends by its deadline
        // on the station clock, which the tests hold still: a test that failed while a request
        // was pending would wait for it for ever. Past every deadline, each ends at the next pass.
        PassEveryDeadline();
        DestroyOcppManagerInstance();
        out_.stop();
        if (HasFailure())
            ShowCapture();
    }

    // What the library wrote, for a test that failed; each line cut at 4 KiB (a payload dump of
    // megabytes would take minutes to go through a loaded machine's test runner).
    void ShowCapture()
    {
        constexpr size_t kShown = 4096;
        ReadCapture();
        for (size_t line = 0; line + 1 < lineStarts_.size(); ++line) {
            const size_t length = lineStarts_[line + 1] - 1 - lineStarts_[line];
            std::cerr.write(captured_.data() + lineStarts_[line], static_cast<std::streamsize>(std::min(length, kShown)));
            if (length > kShown)
                std::cerr << " ... (" << length - kShown << " bytes more)";
            std::cerr << '\n';
        }
    }

    // The process-wide manager for `protocol`, started, with the handlers given.
    OcppManager* Start(e_OcppProtocol protocol = OCPP16_JSON,
                       const std::map<std::string, OcppManager::t_InCallbackParameters>& handlers = {})
    {
        OcppManager* manager = GetOcppManagerInstance(protocol);
        for (const auto& [action, handler] : handlers)
            manager->SetCallbackParameters(action, &handler);
        EXPECT_EQ(manager->Init(), 1);
        return manager;
    }

    // Hands a request to the manager; its outcome is reported to the Outcome returned.
    std::shared_ptr<Outcome> Send(const std::string& type, const Json::Value& parameters, const std::string& url,
                                  const std::string& chargeBoxId = "CP1")
    {
        auto outcome = std::make_shared<Outcome>();
        OcppAction* action = OcppManager::m_pOcppManager->CreateAction(type, chargeBoxId, url);
        action->GetJsonRequestParameters() = parameters;
        OcppAction::t_OutCallbackParameters success{Outcome::OnSuccess, outcome.get()};
        OcppAction::t_OutCallbackParameters error{Outcome::OnError, outcome.get()};
        action->SetOutSuccessCallback(&success);
        action->SetOutErrorCallback(&error);
        {
            std::lock_guard<std::mutex> lock(outcomesLock_);  // host threads may send at once
            outcomes_.push_back(outcome);                     // outlives the manager's callbacks
        }
        if (OcppManager::m_pOcppManager->SendAction(action) != 1) {
            delete action;
            return nullptr;
        }
        return outcome;
    }

    // Waits (real time) until the library wrote a line holding `text`, from line `from` on; the
    // index of that line, or -1. Only what the library wrote since the last look is read and
    // searched: with a payload dump of megabytes in the capture, reading it all again at every
    // look would take the processor from the worker that is to write the line.
    int WaitLine(const std::string& text, std::chrono::milliseconds limit = kWait, int from = 0)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        size_t searched = 0;  // where a match may still begin
        do {
            ReadCapture();
            if (from >= 0 && static_cast<size_t>(from) < lineStarts_.size()) {
                searched = std::max(searched, lineStarts_[static_cast<size_t>(from)]);
                const size_t at = captured_.find(text, searched);
                // Only a whole line counts.
                if (at < lineStarts_.back())
                    return LineOf(at);
                searched = lineStarts_.back();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < end);
        return -1;
    }
    // How many whole lines hold `text`.
    int CountLines(const std::string& text)
    {
        ReadCapture();
        int count = 0;
        for (size_t at = captured_.find(text); at < lineStarts_.back();) {
            ++count;
            at = captured_.find(text, lineStarts_[static_cast<size_t>(LineOf(at)) + 1]);
        }
        return count;
    }
    // How many whole lines the library wrote so far.
    int Lines()
    {
        ReadCapture();
        return static_cast<int>(lineStarts_.size()) - 1;
    }

    // The station trusts the authority whose certificate is the file `ca`, and it alone.
    void TrustAuthority(const std::string& ca)
    {
        std::ifstream in(ca);
        root_.write("/etc/ssl/certs/ca-certificates.crt", std::string(std::istreambuf_iterator<char>(in), {}));
    }

    static constexpr std::chrono::seconds kWait = CentralSystem::kWait;

    // Reads what the library wrote since the last look.
    void ReadCapture()
    {
        const size_t old = captured_.size();
        captured_ += out_.text(old);
        for (size_t at = captured_.find('\n', old); at != std::string::npos; at = captured_.find('\n', at + 1))
            lineStarts_.push_back(at + 1);
    }
    // The line that holds byte `at` of the capture.
    int LineOf(size_t at) const
    {
        return static_cast<int>(std::upper_bound(lineStarts_.begin(), lineStarts_.end(), at) - lineStarts_.begin()) - 1;
    }

    void Advance(std::chrono::milliseconds by) { clock_.clock().advance(by); }
    // Moves the station clock past the deadline of every request accepted so far (none lies more
    // than 21 s ahead).
    void PassEveryDeadline() { Advance(std::chrono::hours(1)); }
    // Long enough for the worker to have made at least one pass (it makes one every 250 ms).
    static void AfterAPass() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

    StationRoot root_;
    ClockOverride clock_;
    StdoutCapture out_;
    // What the library wrote, as read so far, and where each of its lines begins (the last one
    // unfinished, or not yet begun).
    std::string captured_;
    std::vector<size_t> lineStarts_{0};
    std::mutex outcomesLock_;
    std::vector<std::shared_ptr<Outcome>> outcomes_;
};

// A request of each kind with a valid 1.6 payload.
inline Json::Value Payload(const std::string& text)
{
    Json::Value value;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, nullptr)) << text;
    return value;
}
