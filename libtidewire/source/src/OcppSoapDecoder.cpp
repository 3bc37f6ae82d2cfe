#include "OcppSoapDecoder.h"

#include "JsonWalk.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

const char* localName(const char* tagName)
{
    const char* colon = std::strrchr(tagName, ':');
    return colon ? colon + 1 : tagName;
}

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
        errno = 0;
        const long long read = std::strtoll(text, &end, 10);
        while (end && (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r'))
            ++end;
        if (end == text || *end != '\0' || errno == ERANGE || read < INT32_MIN || read > INT32_MAX)
            return false;
        value = static_cast<std::int32_t>(read);
        return true;
    }
    bool Number(double& value) const override
    {
        return m_Element->QueryDoubleText(&value) == tinyxml2::XML_SUCCESS && std::isfinite(value);
    }
    bool Boolean(bool& value) const override { return m_Element->QueryBoolText(&value) == tinyxml2::XML_SUCCESS; }
    bool String(std::string& value) const override
    {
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
        const tinyxml2::XMLElement* child = OcppSoapDecoder::FindChildElement(m_Container, name);
        return child ? std::make_unique<SoapWalkValue>(child) : nullptr;
    }

private:
    const tinyxml2::XMLElement* m_Container;
};

// An element is an object when it holds at least one child element.
std::unique_ptr<tidewire::WalkObject> SoapWalkValue::Object() const
{
    return m_Element->FirstChildElement() ? std::make_unique<SoapWalkObject>(m_Element) : nullptr;
}

}  // namespace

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
    static const tidewire::WalkVariant variant{__FILE__, __func__, "SOAP", false};
    tidewire::JsonWalkSink output(parameters);
    return tidewire::WalkBody(variant, SoapWalkObject(container), definition, output);
}
