#pragma once
// One OCPP exchange: a request of the charge point with the central system's response, or a
// request of the central system with the charge point's reply; and Timeout, the deadline that
// times exchanges out and spaces reconnection attempts.

#include "TidewireExport.h"

#include <json/value.h>

#include <cstdint>
#include <string>

// Why an exchange failed; 1 while it has not.
enum e_ErrorType {
    OCPP_ERROR_NONE = 1,
    OCPP_ERROR_INTERNAL = -1,        // encoding the request, or the reply to a central-system request, failed
    OCPP_ERROR_PROTOCOL = -2,        // a payload or frame of the central system failed its checks
    OCPP_ERROR_COMMUNICATION = -3,   // no connection in time, a write failed, or the connection was lost
    OCPP_ERROR_NO_RESPONSE = -4,     // written, but no response within the deadline
    OCPP_ERROR_SECURITY = -5,        // set by a host handler only
    OCPP_ERROR_NOT_SUPPORTED = -6,   // no handler for the central-system request
    OCPP_ERROR_SOAP_FAULT = -7,      // the central system answered with a SOAP fault
    OCPP_ERROR_HANDLER_FAILED = -8,  // a handler failed without choosing a type, or an unexpected state
    OCPP_ERROR_NOT_IMPLEMENTED = -9, // the central system's request names an action the library does not know
};

// A deadline in whole seconds of the station clock, with the count of attempts that spaces
// reconnections: 1 s for the first ten, then doubling every ten, up to 2^30 s.
class TIDEWIRE_EXPORT Timeout {
public:
    // Deadline = now + seconds.
    void SetTimeout(int seconds);
    // True once the current second is past the deadline; a fresh Timeout (deadline 0) is reached.
    bool IsReached() const;
    // Attempt count = 0; the deadline stays.
    void Reset();
    // Deadline = now + 2^(attempts / 10) seconds, then one more attempt.
    void ComputeNext();

    std::int64_t GetDeadline() const { return m_Deadline; }
    int GetAttemptCount() const { return m_AttemptCount; }

private:
    // Seconds since the epoch; 64 bits, so that deadlines past 2038 stay right.
    std::int64_t m_Deadline = 0;
    int m_AttemptCount = 0;
};

class TIDEWIRE_EXPORT OcppAction {
public:
    // A result callback of the host: called with (user, action); zero or more means handled.
    struct t_OutCallbackParameters {
        int (*function)(void* user, OcppAction* action) = nullptr;
        void* user = nullptr;
    };

    OcppAction();
    OcppAction(const std::string& type, const std::string& chargeBoxId, const std::string& url);
    virtual ~OcppAction();

    void SetType(const std::string& type) { m_Type = type; }
    const std::string& GetType() const { return m_Type; }
    void SetChargeBoxId(const std::string& chargeBoxId) { m_ChargeBoxId = chargeBoxId; }
    const std::string& GetChargeBoxId() const { return m_ChargeBoxId; }
    void SetUrl(const std::string& url) { m_Url = url; }
    const std::string& GetUrl() const { return m_Url; }
    void SetUniqueId(const std::string& uniqueId) { m_UniqueId = uniqueId; }
    const std::string& GetUniqueId() const { return m_UniqueId; }
    void SetErrorType(e_ErrorType errorType) { m_ErrorType = errorType; }
    e_ErrorType GetErrorType() const { return m_ErrorType; }

    Timeout& GetActionTimeout() { return m_ActionTimeout; }
    Json::Value& GetJsonRequestParameters() { return m_RequestParameters; }
    Json::Value& GetJsonResponseParameters() { return m_ResponseParameters; }

    // Replaces the unique id with a fresh one.
    void CreateUniqueId();

    void SetOutSuccessCallback(const t_OutCallbackParameters* parameters);
    void SetOutErrorCallback(const t_OutCallbackParameters* parameters);
    // 1 when the callback handled the outcome, 0 when none is set, -1 when it failed.
    int CallOutSuccessCallback();
    int CallOutErrorCallback();

private:
    std::string m_Type;
    std::string m_ChargeBoxId;
    std::string m_Url;
    std::string m_UniqueId;
    e_ErrorType m_ErrorType = OCPP_ERROR_NONE;
    Timeout m_ActionTimeout;
    t_OutCallbackParameters m_SuccessCallback;
    t_OutCallbackParameters m_ErrorCallback;
    Json::Value m_RequestParameters;
    Json::Value m_ResponseParameters;
};

// A new time-based unique id: 36 lower-case characters, groups of 8-4-4-4-12 hex digits.
TIDEWIRE_EXPORT std::string GenerateUniqueId();
