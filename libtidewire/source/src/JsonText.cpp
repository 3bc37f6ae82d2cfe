#include "JsonText.h"

#include <json/writer.h>

#include <charconv>

namespace tidewire {

std::string FixedNumber(double value)
{
    char text[400];  // the longest double in fixed notation has 309 digits before the point
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed).ptr;
    return std::string(text, end);
}

namespace {

void write(const Json::Value& value, std::string& out)
{
    switch (value.type()) {
    case Json::nullValue:
        out += "null";
        break;
    case Json::intValue:
        out += std::to_string(value.asInt64());
        break;
    case Json::uintValue:
        out += std::to_string(value.asUInt64());
        break;
    case Json::realValue:
        out += FixedNumber(value.asDouble());
        break;
    case Json::stringValue:
        out += Json::valueToQuotedString(value.asCString());
        break;
    case Json::booleanValue:
        out += value.asBool() ? "true" : "false";
        break;
    case Json::arrayValue: {
        out += '[';
        for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
            if (i)
                out += ',';
            write(value[i], out);
        }
        out += ']';
        break;
    }
    case Json::objectValue: {
        out += '{';
        bool first = true;
        for (auto member = value.begin(); member != value.end(); ++member) {
            if (!first)
                out += ',';
            first = false;
            out += Json::valueToQuotedString(member.name().c_str());
            out += ':';
            write(*member, out);
        }
        out += '}';
        break;
    }
    }
}

}  // namespace

std::string WriteJsonText(const Json::Value& value)
{
    std::string out;
    write(value, out);
    return out;
}

}  // namespace tidewire
