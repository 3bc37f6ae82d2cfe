/*
 * Connects jsoncpp values to the walk. JsonWalkObject and JsonWalkValue read an input by reference
 * and wrap each member or element only when asked for it. JsonWalkSink writes members into a
 * target value and builds each nested object in a sink of its own, whose value Attach then moves
 * in. The input value must outlive every reader made from it.
 */
#include "JsonWalk.h"

#include <cmath>

namespace tidewire {

namespace {

class JsonWalkValue : public WalkValue {
public:
    explicit JsonWalkValue(const Json::Value& value) : m_Value(value) {}

    bool Integer(std::int32_t& value) const override
    {
        double number;
        // Goes through Number, so a real 3.0 counts while 3.5 fails, and 2147483648 is out of
        // range.
        if (!Number(number) || std::trunc(number) != number || number < -2147483648.0 || number > 2147483647.0)
            return false;
        value = static_cast<std::int32_t>(number);
        return true;
    }
    bool Number(double& value) const override
    {
        const Json::ValueType type = m_Value.type();
        if (type != Json::intValue && type != Json::uintValue && type != Json::realValue)
            return false;
        value = m_Value.asDouble();
        // NaN and infinities are refused.
        return std::isfinite(value);
    }
    bool Boolean(bool& value) const override
    {
        if (!m_Value.isBool())
            return false;
        value = m_Value.asBool();
        return true;
    }
    bool String(std::string& value) const override
    {
        if (!m_Value.isString())
            return false;
        value = m_Value.asString();
        return true;
    }
    std::unique_ptr<WalkObject> Object() const override
    {
        return m_Value.isObject() ? std::make_unique<JsonWalkObject>(m_Value) : nullptr;
    }
    bool Array(std::vector<std::unique_ptr<WalkValue>>& items) const override
    {
        if (!m_Value.isArray())
            return false;
        // Appends without clearing `items`; each element is wrapped by reference.
        for (const Json::Value& item : m_Value)
            items.push_back(std::make_unique<JsonWalkValue>(item));
        return true;
    }
    bool Any(Json::Value& value) const override
    {
        // Copies the whole value; a value of any JSON type passes.
        value = m_Value;
        return true;
    }

private:
    const Json::Value& m_Value;
};

}  // namespace

std::unique_ptr<WalkValue> JsonWalkObject::Member(const std::string& name) const
{
    // A non-object has no members, so each member the definition requires counts as missing.
    if (!m_Value.isObject())
        return nullptr;
    const Json::Value* member = m_Value.find(name.data(), name.data() + name.size());
    return member ? std::make_unique<JsonWalkValue>(*member) : nullptr;
}

JsonWalkSink::JsonWalkSink(Json::Value& target)
    : m_Target(target)
{
    // Anything `target` held that is not an object is replaced by an empty object; an object keeps
    // its members.
    if (!m_Target.isObject())
        m_Target = Json::Value(Json::objectValue);
}

// A nested sink writes into its own m_Own, which Attach later moves out.
JsonWalkSink::JsonWalkSink()
    : m_Target(m_Own)
{
}

void JsonWalkSink::Put(const std::string& name, const Json::Value& scalar)
{
    m_Target[name] = scalar;
}

void JsonWalkSink::PutItem(const std::string& name, Json::ArrayIndex index, const Json::Value& scalar)
{
    // jsoncpp turns a null member into an array here and grows it to index + 1 elements.
    m_Target[name][index] = scalar;
}

std::unique_ptr<WalkSink> JsonWalkSink::Open(const std::string&)
{
    // The name is not used; each nested sink starts from an empty object.
    return std::unique_ptr<WalkSink>(new JsonWalkSink());
}

void JsonWalkSink::Attach(const std::string& name, WalkSink& nested)
{
    // `nested` must come from this class's Open, since the cast and the move depend on it;
    // afterwards the nested sink's own value is left moved-from.
    m_Target[name] = std::move(static_cast<JsonWalkSink&>(nested).m_Own);
}

void JsonWalkSink::AttachItem(const std::string& name, Json::ArrayIndex index, WalkSink& nested)
{
    m_Target[name][index] = std::move(static_cast<JsonWalkSink&>(nested).m_Own);
}

bool JsonWalkSink::PutAny(const std::string& name, const Json::Value& value)
{
    m_Target[name] = value;
    return true;
}

}  // namespace tidewire
