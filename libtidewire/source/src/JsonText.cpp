#include "JsonText.h"

#include <charconv>

namespace tidewire {

std::string FixedNumber(double value)
{
    char text[400];  // the longest double in fixed notation has 309 digits before the point
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed).ptr;
    return std::string(text, end);
}

namespace {

// A JSON string: quotes, backslashes and control characters escaped, other bytes (UTF-8) as they are.
void quote(const std::string& text, std::string& out)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
}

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
        quote(value.asString(), out);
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
            quote(member.name(), out);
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
