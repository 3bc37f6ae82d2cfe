#pragma once
// The walk's reader of a JSON input and writer of a JSON output, shared by the codecs whose
// input or output is a JSON value.

#include "BodyWalk.h"

namespace tidewire {

// An object of a JSON input; a value that is no object has no members.
class JsonWalkObject : public WalkObject {
public:
    explicit JsonWalkObject(const Json::Value& value) : m_Value(value) {}
    std::unique_ptr<WalkValue> Member(const std::string& name) const override;

private:
    const Json::Value& m_Value;
};

// Writes into `target`, which becomes an object.
class JsonWalkSink : public WalkSink {
public:
    explicit JsonWalkSink(Json::Value& target);
    void Put(const std::string& name, const Json::Value& scalar) override;
    void PutItem(const std::string& name, Json::ArrayIndex index, const Json::Value& scalar) override;
    std::unique_ptr<WalkSink> Open(const std::string& name) override;
    void Attach(const std::string& name, WalkSink& nested) override;
    void AttachItem(const std::string& name, Json::ArrayIndex index, WalkSink& nested) override;
    bool PutAny(const std::string& name, const Json::Value& value) override;

private:
    JsonWalkSink();
    Json::Value m_Own{Json::objectValue};  // the value of a nested object
    Json::Value& m_Target;
};

}  // namespace tidewire
