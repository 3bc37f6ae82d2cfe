/*
 * Builds the OCPP-J frames the charge point sends and leaves each one, serialised, in the action.
 * The body generators look up the action's request or response definition, log the masked
 * parameters, and walk them through EncodeJsonBody into a temporary. Only on success is that
 * temporary moved into the caller's payload. The encode methods then wrap the payload in a type-2
 * or type-3 array, or build a type-4 error array from the action's error type. `store` writes that
 * array as the action's transmit text and logs it masked. A request gets a fresh unique id first;
 * a response and an error reuse the id already set on the action.
 */
#include "OcppJsonEncoder.h"

#include "JsonText.h"
#include "JsonWalk.h"
#include "OcppDefContainer.h"
#include "OcppLog.h"
#include "PayloadMask.h"


namespace {

// The words of one direction's log lines.
struct Direction {
    // Which of the action's definitions is looked up: request or response.
    e_MessageType definition;
    const char* noDefinition;
    const char* dump;
    const char* walkFailed;
};

const Direction kRequest = {OCPP_MESSAGE_REQUEST, "Cannot find JSON definition object related to charger request %s",
                            "Charger request: %s", "Cannot encode JSON body object for request %s"};
const Direction kResponse = {OCPP_MESSAGE_RESPONSE,
                             "Cannot find JSON definition object related to charger response %s",
                             "Charger response: %s", "Cannot encode JSON body object for response %s"};

// The steps both body generators share; `function` names the public operation in the log lines.
int generateBody(OcppDefContainer& container, const Direction& direction, const char* function,
                 const std::string& action, const Json::Value& parameters, Json::Value& payload)
{
    // No definition gives -1 here, whereas the decoder returns -3 in the same case.
    const Json::Value* definition = container.GetJsonObj(action, direction.definition);
    if (!definition) {
        tidewire::writeLog(LOG_ERR, __FILE__, function, direction.noDefinition, action.c_str());
        return -1;
    }
    // Logged before the walk, so parameters that the walk then refuses are still shown, masked.
    tidewire::writeLog(LOG_INFO, __FILE__, function, direction.dump,
                       tidewire::MaskSecrets(tidewire::WriteJsonText(parameters)).c_str());
    // The walk writes into a local so that `payload` stays untouched when it fails.
    Json::Value result;
    const int walked = OcppJsonEncoder::EncodeJsonBody(parameters, *definition, result);
    if (walked != 1) {
        tidewire::writeLog(LOG_ERR, __FILE__, function, direction.walkFailed, action.c_str());
        return walked;
    }
    payload = std::move(result);
    return 1;
}

// Stores the frame made of `elements` as the action's text and logs it under `what`.
void store(OcppJsonAction& action, const Json::Value& elements, const char* function, const char* what)
{
    // This stored text is what the manager later writes to the socket; the log line reads it back
    // from the action.
    action.SetTxJsonContent(tidewire::WriteJsonText(elements));
    tidewire::writeLog(LOG_INFO, __FILE__, function, "JSON message for charger %s: %s", what,
                       tidewire::MaskSecrets(action.GetTxJsonContent()).c_str());
}

}  // namespace

OcppJsonEncoder::OcppJsonEncoder(OcppDefContainer* container)
    : m_DefContainer(container)
{
}

int OcppJsonEncoder::GenerateRequestBody(OcppJsonAction& action, Json::Value& payload)
{
    return generateBody(*m_DefContainer, kRequest, __func__, action.GetType(), action.GetJsonRequestParameters(),
                        payload);
}

int OcppJsonEncoder::GenerateResponseBody(OcppJsonAction& action, Json::Value& payload)
{
    return generateBody(*m_DefContainer, kResponse, __func__, action.GetType(), action.GetJsonResponseParameters(),
                        payload);
}

int OcppJsonEncoder::EncodeChargerRequest(OcppJsonAction& action)
{
    // The id is renewed even when the body then fails, so each attempt has its own id.
    action.CreateUniqueId();
    Json::Value payload;
    const int result = GenerateRequestBody(action, payload);
    if (result != 1)
        return result;
    Json::Value frame(Json::arrayValue);
    frame.append(2);
    frame.append(action.GetUniqueId());
    frame.append(action.GetType());
    frame.append(std::move(payload));
    store(action, frame, __func__, "request");
    return 1;
}

int OcppJsonEncoder::EncodeChargerResponse(OcppJsonAction& action)
{
    Json::Value payload;
    const int result = GenerateResponseBody(action, payload);
    if (result != 1)
        return result;
    Json::Value frame(Json::arrayValue);
    frame.append(3);
    frame.append(action.GetUniqueId());
    frame.append(std::move(payload));
    store(action, frame, __func__, "response");
    return 1;
}

int OcppJsonEncoder::EncodeChargerError(OcppJsonAction& action)
{
    // These defaults cover every error type the switch does not name, such as internal,
    // communication or no-response errors.
    const char* code = "InternalError";
    const char* description =
        "An internal error occurred and the receiver was not able to process the requested action successfully.";
    switch (action.GetErrorType()) {
    case OCPP_ERROR_NONE:
        OCPP_LOG(LOG_ERR, "No error to be processed");
        // Nothing is stored in the action; the manager checks for -5 to end the request without
        // answering.
        return -5;
    case OCPP_ERROR_PROTOCOL:
        code = "ProtocolError";
        description = "Payload for action is invalid.";
        break;
    case OCPP_ERROR_SECURITY:
        code = "SecurityError";
        description = "During the processing of action, a security issue occurred preventing receiver from "
                      "completing the action successfully.";
        break;
    case OCPP_ERROR_NOT_SUPPORTED:
        code = "NotSupported";
        description = "The receiver does not support the requested operation.";
        break;
    case OCPP_ERROR_NOT_IMPLEMENTED:
        code = "NotImplemented";
        description = "The requested action is not known by the receiver.";
        break;
    default:
        break;
    }
    Json::Value frame(Json::arrayValue);
    frame.append(4);
    frame.append(action.GetUniqueId());
    frame.append(code);
    frame.append(description);
    // The details element is an empty object, so every error frame has its five elements.
    frame.append(Json::Value(Json::objectValue));
    store(action, frame, __func__, "fault");
    return 1;
}

int OcppJsonEncoder::EncodeJsonBody(const Json::Value& parameters, const Json::Value& definition,
                                    Json::Value& payload)
{
    // The same walk as DecodeJsonBody, with the variant's last field set to true.
    static const tidewire::WalkVariant variant{__FILE__, __func__, "JSON", true};
    tidewire::JsonWalkSink output(payload);
    return tidewire::WalkBody(variant, tidewire::JsonWalkObject(parameters), definition, output);
}
