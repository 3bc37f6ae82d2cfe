#pragma once
// The one walk that tests a payload member by member against its message definition and
// converts it between its wire form and the parameters the host sees. Each of the four codecs
// (JSON and SOAP, decoding and encoding) gives it a reader of its input and a writer of its
// output; the walk itself owns the rules, the messages and the result codes.

#include <json/value.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tidewire {

// Which codec walks: names its log lines and chooses its result codes and rules.
struct WalkVariant {
    const char* file;      // source file of the codec, for the log line
    const char* function;  // the codec's walk, for the log line
    const char* input;     // "JSON" or "SOAP", the last words of the messages about the input
    bool encoder;          // encoders convert seconds to text; decoders text to seconds
};

class WalkObject;

// One member value or array item of the input.
class WalkValue {
public:
    virtual ~WalkValue() = default;
    // Each reader returns false when the value is not of its kind.
    virtual bool Integer(std::int32_t& value) const = 0;
    virtual bool Number(double& value) const = 0;
    virtual bool Boolean(bool& value) const = 0;
    virtual bool String(std::string& value) const = 0;
    virtual std::unique_ptr<WalkObject> Object() const = 0;
    virtual bool Array(std::vector<std::unique_ptr<WalkValue>>& items) const = 0;
    // The value whole, for a member whose definition gives no type (any JSON value); false when
    // the input holds no JSON values.
    virtual bool Any(Json::Value&) const { return false; }
};

// One object of the input.
class WalkObject {
public:
    virtual ~WalkObject() = default;
    // The member of that name, or null when absent.
    virtual std::unique_ptr<WalkValue> Member(const std::string& name) const = 0;
};

// One object of the output. Scalars come as JSON values: integers, doubles, booleans, strings,
// and unsigned 64-bit seconds.
class WalkSink {
public:
    virtual ~WalkSink() = default;
    virtual void Put(const std::string& name, const Json::Value& scalar) = 0;
    virtual void PutItem(const std::string& name, Json::ArrayIndex index, const Json::Value& scalar) = 0;
    // A fresh output for the nested object named `name`, joined by Attach once it passed.
    virtual std::unique_ptr<WalkSink> Open(const std::string& name) = 0;
    virtual void Attach(const std::string& name, WalkSink& nested) = 0;
    virtual void AttachItem(const std::string& name, Json::ArrayIndex index, WalkSink& nested) = 0;
    // Writes any JSON value as it is (a member whose definition gives no type); false when the
    // output cannot hold one.
    virtual bool PutAny(const std::string&, const Json::Value&) { return false; }
};

// 1 when the input matches the definition; else the code of the first fault's kind (decoders:
// definition -4, missing member -5, value -6; encoders: -2, -3, -4), with its log lines.
int WalkBody(const WalkVariant& variant, const WalkObject& input, const Json::Value& definition, WalkSink& output);

}  // namespace tidewire
