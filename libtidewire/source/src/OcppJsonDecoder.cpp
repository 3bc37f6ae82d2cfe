/*
 * Checks each received OCPP-J text and splits it into the fields of its frame, then tests a
 * frame's payload against the definition of its action and converts it. CheckMessage parses the
 * whole text strictly and walks the per-type element tables to report the first defect. On success
 * it fills the frame's unique id, type, action or error fields and the payload. The payload is
 * kept as the raw text of the body object, so the decode methods parse it a second time. Those
 * methods look the definition up in the container, then pass the parsed object to DecodeJsonBody,
 * which fills the action's parameters.
 */
#include "OcppJsonDecoder.h"

#include "JsonWalk.h"
#include "OcppDefContainer.h"
#include "OcppLog.h"
#include "PayloadMask.h"

#include <json/reader.h>

#include <iterator>
#include <memory>

namespace {

// Whole texts, read strictly: one JSON value and nothing after it, no comments, no duplicate
// members. A zero byte is never part of JSON text (the reader would take it for the end).
bool readStrict(const std::string& text, Json::Value& value)
{
    if (text.find('\0') != std::string::npos)
        return false;
    // Built once, on the first call; function-local static initialisation runs only once even when
    // threads race, and afterwards the builder is only read.
    static const Json::CharReaderBuilder builder = [] {
        Json::CharReaderBuilder b;
        Json::CharReaderBuilder::strictMode(&b.settings_);
        return b;
    }();
    // Each call makes its own reader from the shared builder, so no parse state is kept between
    // texts.
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // The explicit end pointer bounds the parse to the string's size; the null error pointer
    // discards the reader's message, so any defect shows only as false.
    return reader->parse(text.data(), text.data() + text.size(), &value, nullptr);
}

// The first text element found missing or of the wrong kind, with the refusal it gives.
struct Element {
    // Position in the frame array; the elements of each table are listed in rising order and
    // checked in that order.
    Json::ArrayIndex index;
    Json::ValueType type;          // stringValue or objectValue
    const char* missing;           // the refusal when the array ends before it
    const char* wrong;             // the refusal when it is of another kind
};

// The refusal shared by every body element, whether the array ends before it or it is not an
// object.
const char* const kNoBody = "Invalid received message (problem with JSON body)";

// The elements after the message type and unique id, by message type.
const Element kCallElements[] = {
    {2, Json::stringValue, "Invalid received message (problem with action type)",
     "Invalid received message (problem with action type)"},
    {3, Json::objectValue, "Invalid received message (',' is missing after action type)", kNoBody},
};
// For a result the body at index 2 is the last element: [3,"a",{}] passes, while [3,"a"] and
// [3,"a",5] both give kNoBody.
const Element kResultElements[] = {
    {2, Json::objectValue, kNoBody, kNoBody},
};
// For example [4,"a","Code"] stops at index 3 with "',' is missing after error code", and
// [4,"a","Code",7,{}] gives "problem with error description".
const Element kErrorElements[] = {
    {2, Json::stringValue, "Invalid received message (problem with error code)",
     "Invalid received message (problem with error code)"},
    {3, Json::stringValue, "Invalid received message (',' is missing after error code)",
     "Invalid received message (problem with error description)"},
    {4, Json::objectValue, kNoBody, kNoBody},
};

// The text of a value as it was received.
std::string sourceText(const std::string& text, const Json::Value& value)
{
    // Uses the byte offsets the reader recorded while parsing `text`, so `value` must come from
    // this same string. For [3,"a",{"x":1}] the body spans offsets 7 to 14, which gives {"x":1}.
    return text.substr(static_cast<size_t>(value.getOffsetStart()),
                       static_cast<size_t>(value.getOffsetLimit() - value.getOffsetStart()));
}

}  // namespace

// Only keeps the pointer; the container is read by the two decode methods and must outlive the
// decoder.
OcppJsonDecoder::OcppJsonDecoder(OcppDefContainer* container)
    : m_DefContainer(container)
{
}

int OcppJsonDecoder::CheckMessage(const std::string& text, s_OcppJsonMessageParameters& frame)
{
    // Captured here because __func__ inside the lambda would name the lambda's call operator
    // rather than CheckMessage.
    const char* const function = __func__;
    const auto refuse = [function](const char* why) {
        tidewire::writeLog(LOG_ERR, __FILE__, function, "%s", why);
        return -2;
    };
    Json::Value parsed;
    // A zero byte, trailing text, comments and duplicate members all fail here, and the text's
    // first non-blank character then picks one of the two refusals below.
    if (!readStrict(text, parsed)) {
        // Not one whole JSON value: no array begins, or it does not end where the text ends.
        const size_t first = text.find_first_not_of(" \t\n\v\f\r");
        // For example "  {}" or an empty text gives '[' missing, while [2,"a" or [2]x gives ']'
        // missing.
        if (first == std::string::npos || text[first] != '[')
            return refuse("Invalid received message ('[' is missing)");
        return refuse("Invalid received message (']' is missing)");
    }
    const Json::Value& message = parsed;
    // Valid JSON that is not an array, such as {} or "x".
    if (!message.isArray())
        return refuse("Invalid received message ('[' is missing)");
    const Json::ArrayIndex size = message.size();

    // Refuses [] and any type that is not a non-negative integer. jsoncpp stores a small literal
    // like 2 as intValue, hence both kinds; -1, 2.0 and "2" are refused.
    if (size < 1 || !(message[0].type() == Json::uintValue ||
                      (message[0].type() == Json::intValue && message[0].asInt64() >= 0)))
        return refuse("Invalid received message (problem with message type)");
    const Json::UInt64 type = message[0].asUInt64();
    if (size < 2)
        return refuse("Invalid received message (',' is missing after message type)");
    if (!message[1].isString())
        return refuse("Invalid received message (problem with unique ID)");
    // Set before the later checks, so a refused frame can still carry the unique id it was given.
    frame.uniqueId = message[1].asString();
    if (size < 3)
        return refuse("Invalid received message (',' is missing after unique ID)");

    const Element* elements = nullptr;
    size_t count = 0;
    // Only 2, 3 and 4 are known; any other non-negative number, such as 5, is refused here.
    switch (type) {
    case 2:
        elements = kCallElements;
        count = std::size(kCallElements);
        break;
    case 3:
        elements = kResultElements;
        count = std::size(kResultElements);
        break;
    case 4:
        elements = kErrorElements;
        count = std::size(kErrorElements);
        break;
    default:
        return refuse("Invalid received message (unknown message type)");
    }
    // The cast cannot overflow, since only 2, 3 or 4 get this far.
    frame.messageType = static_cast<int>(type);
    // The first element that is missing or of the wrong kind decides the refusal. For example
    // [2,"a",5,{}] gives "problem with action type", and [2,"a","Heartbeat"] gives "',' is missing
    // after action type".
    for (size_t i = 0; i < count; ++i) {
        const Element& element = elements[i];
        if (size <= element.index)
            return refuse(element.missing);
        if (message[element.index].type() != element.type)
            return refuse(element.wrong);
    }
    // Any element past the body is refused the same way as an unclosed array, e.g. [3,"a",{},1].
    if (size > elements[count - 1].index + 1)
        return refuse("Invalid received message (']' is missing)");

    // In every table the body is the last element.
    const Json::Value& body = message[elements[count - 1].index];
    if (type == 2)
        frame.action = message[2].asString();
    if (type == 4) {
        frame.errorCode = message[2].asString();
        frame.errorDescription = message[3].asString();
    }
    // The body's original text, not a re-serialised copy; the decode methods parse it again.
    frame.payload = sourceText(text, body);
    return 1;
}

namespace {

// The words of one direction's log lines.
struct Direction {
    e_MessageType definition;
    const char* noDefinition;
    const char* noJson;
    const char* dump;
    const char* walkFailed;
};

const Direction kRequest = {OCPP_MESSAGE_REQUEST, "Cannot find JSON definition object related to superviser request %s",
                            "Cannot convert superviser request body '%s' into JSON object", "Superviser request: %s",
                            "Cannot decode JSON body object for request %s"};
const Direction kResponse = {OCPP_MESSAGE_RESPONSE,
                             "Cannot find JSON definition object related to superviser response %s",
                             "Cannot convert superviser response body '%s' into JSON object",
                             "Superviser response: %s", "Cannot decode JSON body object for response %s"};

// The steps both decodes share; `function` names the public operation in the log lines.
int decodePayload(OcppDefContainer& container, const Direction& direction, const char* function,
                  const std::string& action, const std::string& payloadText, Json::Value& parameters)
{
    // Null when the container holds no definition of this direction for the action name.
    const Json::Value* definition = container.GetJsonObj(action, direction.definition);
    if (!definition) {
        tidewire::writeLog(LOG_ERR, __FILE__, function, direction.noDefinition, action.c_str());
        return OcppJsonDecoder::kNoDefinition;
    }
    // Masked before parsing, so the failure line and the dump both log only the masked text.
    const std::string masked = tidewire::MaskSecrets(payloadText);
    Json::Value payload;
    // The second parse is needed because the frame holds only text. Non-objects are refused here,
    // since a caller may pass any text.
    if (!readStrict(payloadText, payload) || !payload.isObject()) {
        tidewire::writeLog(LOG_ERR, __FILE__, function, direction.noJson, masked.c_str());
        return -1;
    }
    tidewire::writeLog(LOG_INFO, __FILE__, function, direction.dump, masked.c_str());
    // A walk failure code is returned unchanged after its log line.
    const int result = OcppJsonDecoder::DecodeJsonBody(payload, *definition, parameters);
    if (result != 1)
        tidewire::writeLog(LOG_ERR, __FILE__, function, direction.walkFailed, action.c_str());
    return result;
}

}  // namespace

int OcppJsonDecoder::DecodeSuperviserRequest(const s_OcppJsonMessageParameters& frame, OcppJsonAction& action)
{
    return decodePayload(*m_DefContainer, kRequest, __func__, frame.action, frame.payload,
                         action.GetJsonRequestParameters());
}

int OcppJsonDecoder::DecodeSuperviserResponse(const s_OcppJsonMessageParameters& frame, OcppJsonAction& action)
{
    // A result frame carries no action name, so the definition is chosen by the type of the action
    // that sent the request.
    return decodePayload(*m_DefContainer, kResponse, __func__, action.GetType(), frame.payload,
                         action.GetJsonResponseParameters());
}

int OcppJsonDecoder::DecodeJsonBody(const Json::Value& payload, const Json::Value& definition,
                                    Json::Value& parameters)
{
    static const tidewire::WalkVariant variant{__FILE__, __func__, "JSON", false};
    tidewire::JsonWalkSink output(parameters);
    // The payload is read through a walk object, and the parameters are filled through a sink; the
    // variant differs from the encoder's in its function name and its last field.
    return tidewire::WalkBody(variant, tidewire::JsonWalkObject(payload), definition, output);
}
