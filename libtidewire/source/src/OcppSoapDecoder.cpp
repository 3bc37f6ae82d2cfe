/*
 * Turns received SOAP text into a checked action and its JSON parameters. Decode parses the text
 * with tinyxml2. CheckMessage then validates the envelope and the WS-Addressing header against the
 * action, filling the action for a request and matching it for a response, and finds the body's
 * container. DecodeSoapBody walks that container through adapters that present XML elements as
 * walk values and objects, and writes into the action's request or response parameters. Envelope
 * and header parts match by local name plus the namespace their prefix resolves to through xmlns
 * declarations on the element or its ancestors.
 */
#include "OcppSoapDecoder.h"

#include "JsonText.h"
#include "JsonWalk.h"
#include "OcppLog.h"
#include "PayloadMask.h"
#include "SoapNames.h"


#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Everything after the last colon, so "s:Body" and "Body" both give "Body".
const char* localName(const char* tagName)
{
    const char* colon = std::strrchr(tagName, ':');
    return colon ? colon + 1 : tagName;
}

// Compares local names only, ignoring prefix and namespace, so the one-argument lookup matches a
// member under any prefix.
bool named(const tinyxml2::XMLElement* element, const char* name)
{
    return std::strcmp(localName(element->Name()), name) == 0;
}

class SoapWalkValue : public tidewire::WalkValue {
public:
    explicit SoapWalkValue(const tinyxml2::XMLElement* element) : m_Element(element) {}

    // A decimal integer, whole text: "16.5" or "16abc" is no integer.
    bool Integer(std::int32_t& value) const override
    {
        const char* text = m_Element->GetText();
        if (!text)
            return false;
        char* end = nullptr;
        // Cleared first so that an ERANGE seen below comes from this strtoll call alone.
        errno = 0;
        const long long read = std::strtoll(text, &end, 10);
        // Trailing whitespace is accepted, and strtoll already skips leading whitespace: " 42\n"
        // reads 42, while "16.5" stops at '.' and fails the test below.
        while (end && (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r'))
            ++end;
        // end == text means no digit was read; the range test refuses values such as 3000000000
        // that fit long long but not int32.
        if (end == text || *end != '\0' || errno == ERANGE || read < INT32_MIN || read > INT32_MAX)
            return false;
        value = static_cast<std::int32_t>(read);
        return true;
    }
    bool Number(double& value) const override
    {
        // A non-finite result is refused, so only finite numbers reach the parameters.
        return m_Element->QueryDoubleText(&value) == tinyxml2::XML_SUCCESS && std::isfinite(value);
    }
    bool Boolean(bool& value) const override { return m_Element->QueryBoolText(&value) == tinyxml2::XML_SUCCESS; }
    bool String(std::string& value) const override
    {
        // An element with no text node fails, so <x/> yields no string value.
        const char* text = m_Element->GetText();
        if (!text)
            return false;
        value = text;
        return true;
    }
    std::unique_ptr<tidewire::WalkObject> Object() const override;
    // The element and the siblings of the same local name that follow it without a break.
    bool Array(std::vector<std::unique_ptr<tidewire::WalkValue>>& items) const override
    {
        // Takes the element itself and then later siblings while their local name matches. The
        // first sibling of another name ends the array, so a, a, b, a gives two items.
        // NextSiblingElement skips the text nodes between them, and this never fails.
        const char* name = localName(m_Element->Name());
        for (const tinyxml2::XMLElement* item = m_Element; item && named(item, name); item = item->NextSiblingElement())
            items.push_back(std::make_unique<SoapWalkValue>(item));
        return true;
    }

private:
    const tinyxml2::XMLElement* m_Element;
};

// The members of an object are the child elements of its element.
class SoapWalkObject : public tidewire::WalkObject {
public:
    explicit SoapWalkObject(const tinyxml2::XMLElement* container) : m_Container(container) {}
    std::unique_ptr<tidewire::WalkValue> Member(const std::string& name) const override
    {
        // Takes the first child by local name only, whatever its namespace; an absent member
        // yields null.
        const tinyxml2::XMLElement* child = OcppSoapDecoder::FindChildElement(m_Container, name);
        return child ? std::make_unique<SoapWalkValue>(child) : nullptr;
    }

private:
    const tinyxml2::XMLElement* m_Container;
};

// An element is an object when it holds at least one child element.
std::unique_ptr<tidewire::WalkObject> SoapWalkValue::Object() const
{
    // An empty element, or one holding only text, gives null here.
    return m_Element->FirstChildElement() ? std::make_unique<SoapWalkObject>(m_Element) : nullptr;
}

// The namespace an element's prefix (or its lack of one) stands for, from the declarations of
// the element and its ancestors; empty when undeclared.
std::string namespaceOf(const tinyxml2::XMLElement* element)
{
    const char* tag = element->Name();
    const char* colon = std::strrchr(tag, ':');
    // Example: tag "s:Envelope" looks for attribute "xmlns:s", and an unprefixed tag looks for
    // "xmlns".
    const std::string attribute = colon ? "xmlns:" + std::string(tag, colon) : std::string("xmlns");
    // Climbs from the element itself upward, so the nearest declaration wins; the climb stops at
    // the document node, which is no element.
    for (const tinyxml2::XMLNode* node = element; node; node = node->Parent()) {
        const tinyxml2::XMLElement* ancestor = node->ToElement();
        if (!ancestor)
            break;
        if (const char* value = ancestor->Attribute(attribute.c_str()))
            return value;
    }
    return std::string();
}

// The text of an element, or null when it has none (empty counts as none).
const char* textOf(const tinyxml2::XMLElement* element)
{
    const char* text = element ? element->GetText() : nullptr;
    // A null element is allowed, so a lookup can be passed straight in; empty text is treated like
    // absent text.
    return text && *text ? text : nullptr;
}

// Reads a SOAP Fault: 0 (its code and reason logged) when it is well formed, else -1 (one line).
int readFault(const tinyxml2::XMLElement* fault)
{
    using tidewire::kSoapEnvelopeNs;
    // Logs under CheckMessage's name because readFault is called only from there; each failed
    // check gives one line and -1.
    const auto missing = [](const char* text) {
        tidewire::writeLog(LOG_ERR, __FILE__, "CheckMessage", "%s", text);
        return -1;
    };
    // The fault needs Code/Subcode/Value and Reason/Text, all in the envelope namespace; the
    // top-level Code/Value is not read.
    const tinyxml2::XMLElement* code = OcppSoapDecoder::FindChildElement(fault, kSoapEnvelopeNs, "Code");
    if (!code)
        return missing("Cannot get code in SOAP fault");
    const tinyxml2::XMLElement* subcode = OcppSoapDecoder::FindChildElement(code, kSoapEnvelopeNs, "Subcode");
    if (!subcode)
        return missing("Cannot get subcode in SOAP fault");
    const char* value = textOf(OcppSoapDecoder::FindChildElement(subcode, kSoapEnvelopeNs, "Value"));
    if (!value)
        return missing("Cannot get subcode value in SOAP fault");
    const tinyxml2::XMLElement* reason = OcppSoapDecoder::FindChildElement(fault, kSoapEnvelopeNs, "Reason");
    if (!reason)
        return missing("Cannot get reason in SOAP fault");
    const char* text = textOf(OcppSoapDecoder::FindChildElement(reason, kSoapEnvelopeNs, "Text"));
    if (!text)
        return missing("Cannot get reason text in SOAP fault");
    // A complete fault is still logged at error level, but returning 0 lets CheckMessage report a
    // fault rather than a malformed message.
    tidewire::writeLog(LOG_ERR, __FILE__, "CheckMessage", "Fault returned by superviser (code: \"%s\", reason: \"%s\")",
                       value, text);
    return 0;
}

}  // namespace

OcppSoapDecoder::OcppSoapDecoder(OcppDefContainer* container, e_OcppProtocol protocol)
    : m_DefContainer(container), m_Protocol(protocol)
{
}

tinyxml2::XMLElement* OcppSoapDecoder::FindChildElement(const tinyxml2::XMLElement* parent, const char* ns,
                                                        const char* name)
{
    if (!parent)
        return nullptr;
    for (const tinyxml2::XMLElement* child = parent->FirstChildElement(); child; child = child->NextSiblingElement()) {
        // Both the local name and the resolved namespace must match, so the same name under two
        // namespaces is told apart.
        if (named(child, name) && namespaceOf(child) == ns)
            return const_cast<tinyxml2::XMLElement*>(child);
    }
    return nullptr;
}

tinyxml2::XMLElement* OcppSoapDecoder::FindChildElement(const tinyxml2::XMLElement* parent, const std::string& name)
{
    if (!parent)
        return nullptr;
    for (const tinyxml2::XMLElement* child = parent->FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (named(child, name.c_str()))
            return const_cast<tinyxml2::XMLElement*>(child);
    }
    return nullptr;
}

int OcppSoapDecoder::DecodeSoapBody(const tinyxml2::XMLElement* container, const Json::Value& definition,
                                    Json::Value& parameters)
{
    // Built on the first call only; it labels the walk "SOAP" and passes this file and function
    // for its logs.
    static const tidewire::WalkVariant variant{__FILE__, __func__, "SOAP", false};
    tidewire::JsonWalkSink output(parameters);
    // The walk reads members from the container's child elements and writes converted values into
    // parameters; its code is returned unchanged.
    return tidewire::WalkBody(variant, SoapWalkObject(container), definition, output);
}

int OcppSoapDecoder::CheckMessage(tinyxml2::XMLDocument& document, e_MessageType kind, OcppSoapAction& action,
                                  tinyxml2::XMLElement** container) const
{
    using tidewire::kAddressingNs;
    using tidewire::kSoapEnvelopeNs;
    // Only the root element is examined; a document without one fails.
    const tinyxml2::XMLElement* envelope = document.RootElement();
    if (!envelope) {
        OCPP_LOG(LOG_ERR, "Cannot get SOAP envelope element");
        return -1;
    }
    if (!named(envelope, "Envelope") || namespaceOf(envelope) != kSoapEnvelopeNs) {
        OCPP_LOG(LOG_ERR, "Tag name of SOAP envelope element is invalid");
        return -1;
    }
    const tinyxml2::XMLElement* header = FindChildElement(envelope, kSoapEnvelopeNs, "Header");
    // Body is looked up before the header test so that a headerless response can still be
    // recognised as a fault.
    const tinyxml2::XMLElement* body = FindChildElement(envelope, kSoapEnvelopeNs, "Body");
    if (!header) {
        // A central system may answer with a bare fault, addressing header left out: still a fault.
        const tinyxml2::XMLElement* fault = FindChildElement(body, kSoapEnvelopeNs, "Fault");
        // Only responses get this leniency; a headerless request fails even when it carries a
        // fault.
        if (kind == OCPP_MESSAGE_RESPONSE && fault)
            return readFault(fault);
        OCPP_LOG(LOG_ERR, "Cannot get SOAP header element");
        return -1;
    }
    // The central system's requests belong to the charge point's service, its responses to its own.
    const char* ocpp = tidewire::OcppNamespace(
        m_Protocol, kind == OCPP_MESSAGE_REQUEST ? tidewire::OcppService::CHARGE_POINT
                                                 : tidewire::OcppService::CENTRAL_SYSTEM);
    const char* actionText = textOf(FindChildElement(header, kAddressingNs, "Action"));
    if (!actionText) {
        OCPP_LOG(LOG_ERR, "Cannot get Action element in SOAP header");
        return -1;
    }
    // The first character is the "/" of an Action such as /RemoteStartTransaction.
    const std::string name = actionText + 1;
    // Each setter runs as soon as its element is read, so a later failure leaves the earlier
    // fields already set on the action.
    if (kind == OCPP_MESSAGE_REQUEST) {
        action.SetType(name);
        const char* messageId = textOf(FindChildElement(header, kAddressingNs, "MessageID"));
        if (!messageId) {
            OCPP_LOG(LOG_ERR, "Cannot get MessageID element in SOAP header");
            return -1;
        }
        action.SetUniqueId(messageId);
        const char* identity = textOf(FindChildElement(header, ocpp, "chargeBoxIdentity"));
        if (!identity) {
            OCPP_LOG(LOG_ERR, "Cannot get chargeBoxIdentity element in SOAP header");
            return -1;
        }
        action.SetChargeBoxId(identity);
        // From is optional and only warned about, but a From without a non-empty Address fails;
        // that Address becomes the action's URL, which the encoder writes back as the response's
        // To.
        const tinyxml2::XMLElement* from = FindChildElement(header, kAddressingNs, "From");
        if (!from) {
            OCPP_LOG(LOG_WARNING, "Cannot get From element in SOAP header");
        } else {
            const char* address = textOf(FindChildElement(from, kAddressingNs, "Address"));
            if (!address) {
                OCPP_LOG(LOG_ERR, "Cannot get Address element in From element in SOAP header");
                return -1;
            }
            action.SetUrl(address);
        }
    } else {
        // Example: Action /StartTransactionResponse gives the name StartTransactionResponse, with
        // "Response" found at 16, so the prefix StartTransaction must equal the type of the
        // request sent.
        const size_t response = name.find("Response");
        if (response == std::string::npos) {
            OCPP_LOG(LOG_ERR, "Received message is not a response");
            return -1;
        }
        if (name.substr(0, response) != action.GetType()) {
            OCPP_LOG(LOG_ERR, "Invalid action type in received message");
            return -1;
        }
        // A response may omit chargeBoxIdentity, but if it is present it must equal the identity
        // the request was sent with.
        const char* identity = textOf(FindChildElement(header, ocpp, "chargeBoxIdentity"));
        if (!identity) {
            OCPP_LOG(LOG_WARNING, "Cannot get chargeBoxIdentity element in SOAP header");
        } else if (action.GetChargeBoxId() != identity) {
            OCPP_LOG(LOG_ERR, "Invalid charge box ID in received message");
            return -1;
        }
        const char* relatesTo = textOf(FindChildElement(header, kAddressingNs, "RelatesTo"));
        if (!relatesTo) {
            OCPP_LOG(LOG_ERR, "Cannot get RelatesTo element in SOAP header");
            return -1;
        }
        // RelatesTo must carry the message id of the request, which ties this response to that
        // exchange.
        if (action.GetUniqueId() != relatesTo) {
            OCPP_LOG(LOG_ERR, "Invalid unique ID in SOAP header");
            return -1;
        }
    }

    // Tested only after the header, so a header defect is the one reported.
    if (!body) {
        OCPP_LOG(LOG_ERR, "Cannot get SOAP body element");
        return -1;
    }
    // The container name is derived from the action type, which a request has just taken from its
    // Action header.
    const std::string containerName =
        tidewire::ContainerName(action.GetType(), kind == OCPP_MESSAGE_REQUEST ? "Request" : "Response");
    if (tinyxml2::XMLElement* found = FindChildElement(body, ocpp, containerName.c_str())) {
        *container = found;
        return 1;
    }
    // A request must carry its container, but a response without one may still hold a fault.
    if (kind == OCPP_MESSAGE_REQUEST) {
        OCPP_LOG(LOG_ERR, "Cannot get SOAP action container element in request");
        return -1;
    }
    const tinyxml2::XMLElement* fault = FindChildElement(body, kSoapEnvelopeNs, "Fault");
    if (!fault) {
        OCPP_LOG(LOG_ERR, "Cannot get SOAP action container element in response");
        return -1;
    }
    // Gives 0 for a complete fault and -1 when the fault itself is incomplete.
    return readFault(fault);
}

int OcppSoapDecoder::DecodeSuperviserRequest(OcppSoapAction& action) const
{
    return Decode(action, OCPP_MESSAGE_REQUEST);
}

int OcppSoapDecoder::DecodeSuperviserResponse(OcppSoapAction& action) const
{
    return Decode(action, OCPP_MESSAGE_RESPONSE);
}

int OcppSoapDecoder::Decode(OcppSoapAction& action, e_MessageType kind) const
{
    const bool request = kind == OCPP_MESSAGE_REQUEST;
    const char* const function = request ? "DecodeSuperviserRequest" : "DecodeSuperviserResponse";
    const char* const word = request ? "request" : "response";
    // The masked copy serves only the logs; parsing uses the raw text.
    const std::string received = tidewire::MaskSecrets(action.GetRxSoapContent());

    // Entities are processed and whitespace inside text is kept, so element text is read as sent.
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.Parse(action.GetRxSoapContent().c_str(), action.GetRxSoapContent().size()) != tinyxml2::XML_SUCCESS) {
        tidewire::writeLog(LOG_ERR, __FILE__, function, "Cannot parse (error: %s) input XML message %s",
                           document.ErrorStr(), received.c_str());
        return -1;
    }
    tinyxml2::XMLElement* container = nullptr;
    const int checked = CheckMessage(document, kind, action, &container);
    // CheckMessage's -1 becomes -2 here, which keeps -1 for text that is not XML.
    if (checked < 0) {
        tidewire::writeLog(LOG_ERR, __FILE__, function, "Invalid input XML message %s", received.c_str());
        return -2;
    }
    // A response answered with a complete fault ends here with 0, and no parameters are decoded.
    if (checked == 0)
        return 0;

    tidewire::writeTrace(std::string("SOAP content ") + word + " OK");
    tidewire::writeTrace("Action: " + action.GetType());
    tidewire::writeTrace("Message ID: " + action.GetUniqueId());
    tidewire::writeTrace("Charge box ID: " + action.GetChargeBoxId());
    // Only the request branch of CheckMessage sets the URL, so only requests trace it.
    if (request)
        tidewire::writeTrace("URL: " + tidewire::MaskSecrets(action.GetUrl()));

    const Json::Value* definition = m_DefContainer->GetJsonObj(action.GetType(), kind);
    if (!definition) {
        tidewire::writeLog(LOG_ERR, __FILE__, function, "Cannot find JSON definition object related to superviser %s %s",
                           word, action.GetType().c_str());
        return -3;
    }
    // Values go into the parameters that match the kind, request or response, on this same action.
    Json::Value& parameters = request ? action.GetJsonRequestParameters() : action.GetJsonResponseParameters();
    const int decoded = DecodeSoapBody(container, *definition, parameters);
    if (decoded != 1) {
        tidewire::writeLog(LOG_ERR, __FILE__, function, "Cannot decode SOAP body object for %s %s", word,
                           action.GetType().c_str());
        // The walk's own code (-4, -5 or -6) is returned as is, so callers can tell body faults
        // from envelope faults.
        return decoded;
    }
    tidewire::writeTrace(std::string("JSON superviser ") + word + ": " +
                         tidewire::MaskSecrets(tidewire::WriteJsonText(parameters)));
    return 1;
}
