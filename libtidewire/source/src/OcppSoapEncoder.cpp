/*
 * Builds the SOAP text sent for an action. Encode looks up the definition for the action's type
 * and kind. It walks the action's parameters through that definition with a sink that turns each
 * member into an ns2-prefixed element inside a detached container. Only when the walk succeeds
 * does GenerateMessage wrap the container in the envelope and header, and the result is printed
 * compactly into the transmit text. EncodeChargerError builds a Fault element instead and wraps it
 * with a response header; every element belongs to one local XMLDocument per call.
 */
#include "OcppSoapEncoder.h"

#include "JsonText.h"
#include "JsonWalk.h"
#include "OcppLog.h"
#include "PayloadMask.h"
#include "SoapNames.h"


namespace {

// Appends member elements to one element of the document.
class SoapWalkSink : public tidewire::WalkSink {
public:
    SoapWalkSink(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* element)
        : m_Document(document), m_Element(element)
    {
    }

    void Put(const std::string& name, const Json::Value& scalar) override
    {
        // Booleans are written as tinyxml2 bool text, reals through FixedNumber, and every other
        // scalar through asString.
        tinyxml2::XMLElement* element = m_Document.NewElement(("ns2:" + name).c_str());
        if (scalar.isBool())
            element->SetText(scalar.asBool());
        else if (scalar.type() == Json::realValue)
            element->SetText(tidewire::FixedNumber(scalar.asDouble()).c_str());
        else
            element->SetText(scalar.asString().c_str());
        m_Element->InsertEndChild(element);
    }
    // Items are elements of the member's name, appended in order.
    void PutItem(const std::string& name, Json::ArrayIndex, const Json::Value& scalar) override { Put(name, scalar); }
    // The element of a nested object joins the document only once its walk passed.
    std::unique_ptr<tidewire::WalkSink> Open(const std::string& name) override
    {
        // The element starts detached and is owned by the document, so if the nested walk fails it
        // is freed with the document and never printed.
        return std::make_unique<SoapWalkSink>(m_Document, m_Document.NewElement(("ns2:" + name).c_str()));
    }
    void Attach(const std::string&, tidewire::WalkSink& nested) override
    {
        // The static_cast relies on the nested sink having come from Open on a SoapWalkSink.
        m_Element->InsertEndChild(static_cast<SoapWalkSink&>(nested).m_Element);
    }
    void AttachItem(const std::string& name, Json::ArrayIndex, tidewire::WalkSink& nested) override
    {
        Attach(name, nested);
    }

private:
    tinyxml2::XMLDocument& m_Document;
    tinyxml2::XMLElement* m_Element;
};

// The printed document: no line break nor indentation between elements.
std::string print(const tinyxml2::XMLDocument& document)
{
    tinyxml2::XMLPrinter printer(nullptr, true);
    document.Print(&printer);
    // CStrSize counts the terminating null, so one byte is dropped: "<a/>" has size 5 and yields 4
    // characters.
    return std::string(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1));
}

struct FaultText {
    const char* code;
    const char* subcode;
    const char* reason;
};

FaultText faultOf(e_ErrorType errorType)
{
    // Protocol and security errors are put on the sender; not-supported and any other type are put
    // on the receiver, with InternalError as the catch-all.
    switch (errorType) {
    case OCPP_ERROR_PROTOCOL:
        return {"SOAP-ENV:Sender", "ProtocolError", "Sender's message does not comply with protocol specification."};
    case OCPP_ERROR_SECURITY:
        return {"SOAP-ENV:Sender", "SecurityError",
                "Sender failed authentication or is not authorized to use the requested operation."};
    case OCPP_ERROR_NOT_SUPPORTED:
        return {"SOAP-ENV:Receiver", "NotSupported", "The receiver does not support the requested operation."};
    default:
        return {"SOAP-ENV:Receiver", "InternalError",
                "An internal error occurred and the receiver is not able to complete the operation."};
    }
}

}  // namespace

OcppSoapEncoder::OcppSoapEncoder(e_OcppProtocol protocol, OcppDefContainer* container)
    : m_Protocol(protocol), m_DefContainer(container)
{
}

void OcppSoapEncoder::GenerateMessage(tinyxml2::XMLDocument& document, int kind, const OcppSoapAction& action,
                                      tinyxml2::XMLElement* content) const
{
    const bool request = kind == OCPP_MESSAGE_REQUEST;
    document.InsertEndChild(document.NewDeclaration("xml version=\"1.0\" encoding=\"UTF-8\""));
    tinyxml2::XMLElement* envelope = document.NewElement("SOAP-ENV:Envelope");
    envelope->SetAttribute("xmlns:SOAP-ENV", tidewire::kSoapEnvelopeNs);
    envelope->SetAttribute("xmlns:SOAP-ENC", tidewire::kSoapEncodingNs);
    envelope->SetAttribute("xmlns:wsa5", tidewire::kAddressingNs);
    // ns2 is the central system's namespace for requests and the charge point's for responses, the
    // reverse of what the decoder expects for the same kind.
    envelope->SetAttribute("xmlns:ns2", tidewire::OcppNamespace(m_Protocol, request ? tidewire::OcppService::CENTRAL_SYSTEM
                                                                                     : tidewire::OcppService::CHARGE_POINT));
    document.InsertEndChild(envelope);

    tinyxml2::XMLElement* header = envelope->InsertNewChildElement("SOAP-ENV:Header");
    // mustUnderstand is set only on Action, To and chargeBoxIdentity below.
    auto add = [&](tinyxml2::XMLElement* parent, const char* name, const std::string& text, bool mustUnderstand) {
        tinyxml2::XMLElement* element = parent->InsertNewChildElement(name);
        if (mustUnderstand)
            element->SetAttribute("SOAP-ENV:mustUnderstand", "true");
        element->SetText(text.c_str());
    };
    // A request reuses the id made in EncodeChargerRequest. A response gets a new id, and
    // RelatesTo carries the request's id, which the receiver compares.
    add(header, "wsa5:MessageID", request ? action.GetUniqueId() : GenerateUniqueId(), false);
    if (!request)
        add(header, "wsa5:RelatesTo", action.GetUniqueId(), false);
    // Example: type Heartbeat gives /Heartbeat for a request and /HeartbeatResponse for a
    // response.
    add(header, "wsa5:Action", "/" + action.GetType() + (request ? "" : "Response"), true);
    // A response carries To only when the request supplied a From address.
    if (request || !action.GetUrl().empty())
        add(header, "wsa5:To", action.GetUrl(), true);
    add(header, "ns2:chargeBoxIdentity", action.GetChargeBoxId(), true);
    add(header->InsertNewChildElement("wsa5:From"), "wsa5:Address", action.GetFromAddress(), false);

    // The content joins the Body last, and it must have been created by this same document.
    envelope->InsertNewChildElement("SOAP-ENV:Body")->InsertEndChild(content);
}

int OcppSoapEncoder::EncodeChargerRequest(OcppSoapAction& action) const
{
    // The message id is made when the request is written.
    action.CreateUniqueId();
    // The id changes before Encode runs, so it is new even when encoding then fails.
    return Encode(action, OCPP_MESSAGE_REQUEST);
}

int OcppSoapEncoder::EncodeChargerResponse(OcppSoapAction& action) const
{
    return Encode(action, OCPP_MESSAGE_RESPONSE);
}

int OcppSoapEncoder::Encode(OcppSoapAction& action, e_MessageType kind) const
{
    const bool request = kind == OCPP_MESSAGE_REQUEST;
    const char* const function = request ? "EncodeChargerRequest" : "EncodeChargerResponse";
    const char* const word = request ? "request" : "response";
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    // Created before the definition lookup; on any failure it stays detached and is freed with the
    // local document.
    tinyxml2::XMLElement* container =
        document.NewElement(("ns2:" + tidewire::ContainerName(action.GetType(), request ? "Request" : "Response")).c_str());
    const Json::Value* definition = m_DefContainer->GetJsonObj(action.GetType(), kind);
    if (!definition) {
        tidewire::writeLog(LOG_ERR, __FILE__, function, "Cannot find JSON definition object related to charger %s %s",
                           word, action.GetType().c_str());
        return -1;
    }
    const int encoded = EncodeSoapBody(request ? action.GetJsonRequestParameters() : action.GetJsonResponseParameters(),
                                       *definition, document, container);
    if (encoded != 1) {
        tidewire::writeLog(LOG_ERR, __FILE__, function, "Cannot encode SOAP body object for %s %s", word,
                           action.GetType().c_str());
        // The transmit text keeps its earlier value, since nothing has been printed.
        return encoded;
    }
    GenerateMessage(document, kind, action, container);
    action.SetTxSoapContent(print(document));
    tidewire::writeTrace(std::string("SOAP body for charger ") + word + ": " +
                         tidewire::MaskSecrets(action.GetTxSoapContent()));
    return 1;
}

int OcppSoapEncoder::EncodeChargerError(OcppSoapAction& action) const
{
    // OCPP_ERROR_NONE is rejected before faultOf, whose default branch would otherwise turn it
    // into InternalError.
    if (action.GetErrorType() == OCPP_ERROR_NONE) {
        OCPP_LOG(LOG_ERR, "No error to be processed");
        return -5;
    }
    const FaultText text = faultOf(action.GetErrorType());
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    tinyxml2::XMLElement* fault = document.NewElement("SOAP-ENV:Fault");
    tinyxml2::XMLElement* code = fault->InsertNewChildElement("SOAP-ENV:Code");
    code->InsertNewChildElement("SOAP-ENV:Value")->SetText(text.code);
    code->InsertNewChildElement("SOAP-ENV:Subcode")->InsertNewChildElement("SOAP-ENV:Value")->SetText(text.subcode);
    tinyxml2::XMLElement* reason = fault->InsertNewChildElement("SOAP-ENV:Reason")->InsertNewChildElement("SOAP-ENV:Text");
    reason->SetAttribute("xml:lang", "en");
    reason->SetText(text.reason);
    // Any kind other than the request's gives a response header: a new MessageID, RelatesTo the
    // failed request's id, and Action <type>Response.
    GenerateMessage(document, 2, action, fault);
    action.SetTxSoapContent(print(document));
    tidewire::writeTrace("SOAP body for charger fault: " + action.GetTxSoapContent());
    return 1;
}

int OcppSoapEncoder::EncodeSoapBody(const Json::Value& parameters, const Json::Value& definition,
                                    tinyxml2::XMLDocument& document, tinyxml2::XMLElement* container)
{
    static const tidewire::WalkVariant variant{__FILE__, __func__, "JSON", true};
    SoapWalkSink output(document, container);
    // Members are appended to the container as they pass, so a failed walk can leave children
    // behind; Encode never prints the container in that case.
    return tidewire::WalkBody(variant, tidewire::JsonWalkObject(parameters), definition, output);
}
