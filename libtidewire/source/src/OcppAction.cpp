#include "OcppAction.h"

#include "OcppLog.h"
#include "system/clock.h"

#include <uuid/uuid.h>

#include <chrono>

namespace {

// The station clock's current second.
std::int64_t now()
{
    using namespace std::chrono;
    return floor<seconds>(plateforme::horloge().wall().time_since_epoch()).count();
}

// Beyond this the back-off stops doubling: 2^30 s already exceeds any useful wait.
constexpr int kLargestBackOffExponent = 30;

}  // namespace

void Timeout::SetTimeout(int seconds)
{
    m_Deadline = now() + seconds;
}

bool Timeout::IsReached() const
{
    return m_Deadline < now();
}

void Timeout::Reset()
{
    m_AttemptCount = 0;
}

void Timeout::ComputeNext()
{
    int exponent = m_AttemptCount / 10;
    if (exponent > kLargestBackOffExponent)
        exponent = kLargestBackOffExponent;
    m_Deadline = now() + (std::int64_t{1} << exponent);
    // The count stops where it no longer changes the delay, so it never overflows.
    if (m_AttemptCount / 10 <= kLargestBackOffExponent)
        ++m_AttemptCount;
}

std::string GenerateUniqueId()
{
    uuid_t uuid;
    uuid_generate_time(uuid);
    char text[37];
    uuid_unparse_lower(uuid, text);
    return text;
}

OcppAction::OcppAction() = default;

OcppAction::OcppAction(const std::string& type, const std::string& chargeBoxId, const std::string& url)
    : m_Type(type), m_ChargeBoxId(chargeBoxId), m_Url(url)
{
}

OcppAction::~OcppAction() = default;

void OcppAction::CreateUniqueId()
{
    m_UniqueId = GenerateUniqueId();
}

namespace {

// Runs one result callback of the host; the log lines name the public operation that asked.
int callOut(const OcppAction::t_OutCallbackParameters& callback, OcppAction* action, const char* operation,
            const char* kind, const char* lowerKind)
{
    if (!callback.function) {
        tidewire::writeLog(LOG_ERR, __FILE__, operation, "%s callback is undefined for current request %s", kind,
                           action->GetType().c_str());
        return 0;
    }
    if (callback.function(callback.user, action) >= 0)
        return 1;
    tidewire::writeLog(LOG_ERR, __FILE__, operation, "Problem occurred in %s callback for current request %s",
                       lowerKind, action->GetType().c_str());
    return -1;
}

}  // namespace

// A null record unsets the callback.
void OcppAction::SetOutSuccessCallback(const t_OutCallbackParameters* parameters)
{
    m_SuccessCallback = parameters ? *parameters : t_OutCallbackParameters{};
}

void OcppAction::SetOutErrorCallback(const t_OutCallbackParameters* parameters)
{
    m_ErrorCallback = parameters ? *parameters : t_OutCallbackParameters{};
}

int OcppAction::CallOutSuccessCallback()
{
    return callOut(m_SuccessCallback, this, __func__, "Success", "success");
}

int OcppAction::CallOutErrorCallback()
{
    return callOut(m_ErrorCallback, this, __func__, "Error", "error");
}
