/*
 * Writes jsoncpp values as compact JSON text by recursion: integers as decimal integers, doubles
 * through FixedNumber so no exponent appears, and strings escaped by quote. WriteJsonText starts
 * one empty buffer, and write and quote only append to it.
 */
#include "JsonText.h"

#include <charconv>

namespace tidewire {

std::string FixedNumber(double value)
{
    char text[400];  // the longest double in fixed notation has 309 digits before the point
    // With no precision given, to_chars writes the shortest text that reads back exactly, still in
    // fixed form.
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed).ptr;
    return std::string(text, end);
}

namespace {

// A JSON string: quotes, backslashes and control characters escaped, other bytes (UTF-8) as they are.
void quote(const std::string& text, std::string& out)
{
    static const char hex[] = "0123456789abcdef";
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    // Runs of bytes that need no escape are copied whole: a payload of megabytes costs a copy.
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        // Bytes 0x80 and up pass unchanged: the cast to unsigned keeps them from counting as
        // control characters.
        if (c != '"' && c != '\\' && byte >= 0x20)
            continue;
        // Copies the run of plain bytes before the one that needs an escape; `run` then points
        // past that byte.
        out.append(text, run, i - run);
        run = i + 1;
        if (byte < 0x20) {
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        } else {
            out += '\\';
            out += c;
        }
    }
    out.append(text, run, std::string::npos);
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
        // Members are written in the value's own iteration order.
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
