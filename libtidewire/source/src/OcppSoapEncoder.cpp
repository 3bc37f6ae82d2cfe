#include "OcppSoapEncoder.h"

#include "JsonText.h"
#include "JsonWalk.h"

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
        return std::make_unique<SoapWalkSink>(m_Document, m_Document.NewElement(("ns2:" + name).c_str()));
    }
    void Attach(const std::string&, tidewire::WalkSink& nested) override
    {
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

}  // namespace

int OcppSoapEncoder::EncodeSoapBody(const Json::Value& parameters, const Json::Value& definition,
                                    tinyxml2::XMLDocument& document, tinyxml2::XMLElement* container)
{
    static const tidewire::WalkVariant variant{__FILE__, __func__, "JSON", true};
    SoapWalkSink output(document, container);
    return tidewire::WalkBody(variant, tidewire::JsonWalkObject(parameters), definition, output);
}
