/*
 * Carries JSON over framed messages. WriteCompact and ParseJson convert between JSON values and
 * text, and ReadInt and ReadText fetch typed fields. Exchange performs one request and reply on a
 * fresh IpcEntity connection and records the outcome in the action report.
 */
#include "messway/ipc_json_base.h"

#include "messway/ipc_entity.h"

#include <json/reader.h>
#include <json/writer.h>

#include <exception>
#include <memory>

namespace messway {

std::string WriteCompact(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    // Writes one compact line with no indentation. The trailing newline is part of the message
    // text.
    return Json::writeString(builder, value) + "\n";
}

bool ParseJson(const std::string& text, Json::Value& value)
{
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    // The reader throws on nesting deeper than its stack limit: that text is no JSON either.
    try {
        return reader->parse(text.data(), text.data() + text.size(), &value, &errors);
    } catch (const std::exception&) {
        value = Json::Value();
        return false;
    }
}

bool ReadInt(const Json::Value& object, const char* name, int& value)
{
    // isConvertibleTo accepts more than true ints; for example, 3.0 or true both pass and are read
    // through asInt.
    if (!object.isMember(name) || !object[name].isConvertibleTo(Json::intValue))
        return false;
    value = object[name].asInt();
    return true;
}

bool ReadText(const Json::Value& object, const char* name, std::string& value)
{
    if (!object.isMember(name) || !object[name].isConvertibleTo(Json::stringValue))
        return false;
    value = object[name].asString();
    return true;
}

}  // namespace messway

void IpcJsonBase::SetTimeouts(int connectSeconds, int exchangeSeconds)
{
    connectTimeout_ = connectSeconds;
    exchangeTimeout_ = exchangeSeconds;
}

int IpcJsonBase::Exchange(const std::string& address, int port, const Json::Value& request,
                          Json::Value& reply)
{
    // reply is reset so that a failure never leaves an earlier reply visible to the caller.
    reply = Json::Value();
    IpcEntity link;
    std::string text;
    // Any failure to connect, send or receive, including a Receive that returns 0, is reported as
    // unreachable.
    if (link.Connect(address, port, connectTimeout_) != 1 ||
        link.Send(messway::WriteCompact(request), exchangeTimeout_) != 1 ||
        link.Receive(text, exchangeTimeout_) != 1) {
        SetActionReport(kStatusUnreachable, 0);
        return kStatusUnreachable;
    }
    const Json::Value& answer = reply;
    // Lookups go through the const reference answer, so a missing "status" or "error_code" is not
    // added to reply.
    if (!messway::ParseJson(text, reply) || !answer.isObject() || !answer["status"].isInt()) {
        SetActionReport(kStatusBadReply, 0);
        return kStatusBadReply;
    }
    const Json::Value& code = answer["error_code"];
    // error_code is optional and recorded as 0 when it is absent or not an int.
    SetActionReport(answer["status"].asInt(), code.isInt() ? code.asInt() : 0);
    return GetActionReport().status;
}
