#include "PayloadMask.h"

#include <json/reader.h>
#include <json/writer.h>
#include <tinyxml2.h>

#include <cstring>
#include <memory>
#include <set>

namespace tidewire {

namespace {

// Where the user information of a URL ends at the latest; "?" and "#" are not among them, so that
// a password that holds them unencoded is still masked whole.
bool endsUserInfo(char c)
{
    return c == '/' || c == '"' || c == '\'' || c == '<' || c == '>' || c == ' ' ||
           c == '\t' || c == '\r' || c == '\n';
}

// "scheme://user:password@host" becomes "scheme://user:***@host". The password runs to the last
// "@" before the path, as the URL is read, so that one holding "@" is masked whole.
std::string maskUrlPasswords(const std::string& text)
{
    std::string out;
    size_t copied = 0;
    for (size_t scheme = text.find("://"); scheme != std::string::npos; scheme = text.find("://", scheme + 3)) {
        const size_t start = scheme + 3;
        size_t end = std::string::npos;
        for (size_t at = start; at < text.size() && !endsUserInfo(text[at]); ++at) {
            if (text[at] == '@')
                end = at;
        }
        if (end == std::string::npos)
            continue;
        const size_t colon = text.find(':', start);
        if (colon == std::string::npos || colon >= end)
            continue;
        out.append(text, copied, colon + 1 - copied);
        out += "***";
        copied = end;
    }
    out.append(text, copied, std::string::npos);
    return out;
}

bool holds(const Json::Value& object, const char* member, const char* text)
{
    const Json::Value* value = object.find(member, member + std::strlen(member));
    return value && value->isString() && value->asString() == text;
}

void collectJsonSecrets(const Json::Value& value, std::set<std::string>& secrets)
{
    if (value.isObject()) {
        // {"key": "AuthorizationKey", "value": ...} and {"variable": {"name": "BasicAuthPassword"}, "attributeValue": ...}
        if (holds(value, "key", "AuthorizationKey") && value["value"].isString())
            secrets.insert(value["value"].asString());
        if (value["variable"].isObject() && holds(value["variable"], "name", "BasicAuthPassword") &&
            value["attributeValue"].isString())
            secrets.insert(value["attributeValue"].asString());
    }
    if (value.isObject() || value.isArray()) {
        for (const Json::Value& child : value)
            collectJsonSecrets(child, secrets);
    }
}

const char* localName(const char* tagName)
{
    const char* colon = std::strrchr(tagName, ':');
    return colon ? colon + 1 : tagName;
}

// <key>AuthorizationKey</key> beside <value>...</value>.
void collectXmlSecrets(const tinyxml2::XMLElement* element, std::set<std::string>& secrets)
{
    for (const tinyxml2::XMLElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (std::strcmp(localName(child->Name()), "key") == 0 && child->GetText() &&
            std::strcmp(child->GetText(), "AuthorizationKey") == 0) {
            for (const tinyxml2::XMLElement* sibling = element->FirstChildElement(); sibling;
                 sibling = sibling->NextSiblingElement()) {
                if (std::strcmp(localName(sibling->Name()), "value") == 0 && sibling->GetText())
                    secrets.insert(sibling->GetText());
            }
        }
        collectXmlSecrets(child, secrets);
    }
}

std::string xmlEscaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

std::string MaskSecrets(const std::string& dump)
{
    std::string masked = maskUrlPasswords(dump);
    if (masked.find("AuthorizationKey") == std::string::npos && masked.find("BasicAuthPassword") == std::string::npos)
        return masked;

    std::set<std::string> secrets;
    Json::Value json;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    if (reader->parse(masked.data(), masked.data() + masked.size(), &json, nullptr)) {
        collectJsonSecrets(json, secrets);
        secrets.erase(std::string());  // an empty value hides nothing
        for (const std::string& secret : secrets)
            replaceAll(masked, Json::valueToQuotedString(secret.c_str()), "\"***\"");
        return masked;
    }
    tinyxml2::XMLDocument xml;
    if (xml.Parse(masked.c_str(), masked.size()) == tinyxml2::XML_SUCCESS && xml.RootElement()) {
        collectXmlSecrets(xml.RootElement(), secrets);
        secrets.erase(std::string());
        for (const std::string& secret : secrets)
            replaceAll(masked, ">" + xmlEscaped(secret) + "<", ">***<");
    }
    return masked;
}

}  // namespace tidewire
