/*
 * Checks an input object against a JSON-schema-like message definition and copies each accepted
 * member into an output sink, turning date-time strings into seconds or seconds into text as the
 * variant's direction says. WalkBody builds a Walker for one call. Object orders the definition's
 * properties and hands each present member to Member. Member handles scalars itself, passes
 * strings to StringMember and arrays to ArrayMember, and recurses into Object for nested objects,
 * each with a fresh sink from Open. Every check returns 1 or a negative code through Fault, which
 * logs first; the first fault ends the whole walk, and members written before it stay in the
 * output.
 */
#include "BodyWalk.h"

#include "DateTime.h"
#include "OcppLog.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>

namespace tidewire {

namespace {

// Carries the variant and the three fault codes it picks, so every step of one walk returns the
// same codec's numbers; it keeps no other state, and all its methods are const.
class Walker {
public:
    // The codes overlap across directions: -4 is an encoder's value fault but a decoder's
    // definition fault, so a caller must know which codec it called to read a result.
    explicit Walker(const WalkVariant& variant)
        : m_Variant(variant),
          m_DefinitionFault(variant.encoder ? -2 : -4),
          m_MissingMember(variant.encoder ? -3 : -5),
          m_ValueFault(variant.encoder ? -4 : -6)
    {
    }

    // Returns 1 when each member the definition names either passes or is absent and not required,
    // else the first fault's code; Member and ArrayMember call it again for nested objects.
    int Object(const WalkObject& input, const Json::Value& definition, WalkSink& output) const;

private:
    int Member(const std::string& name, const WalkValue& value, const Json::Value& definition,
               WalkSink& output) const;
    int StringMember(const std::string& name, const WalkValue& value, const Json::Value& definition,
                     WalkSink& output) const;
    int ArrayMember(const std::string& name, const WalkValue& value, const Json::Value& definition,
                    WalkSink& output) const;

    // Logs one line of the codec's walk and returns `code`.
    int Fault(int code, const char* format, ...) const __attribute__((format(printf, 3, 4)));
    // A definition fault whose message names only the member.
    int Definition(const char* format, const std::string& name) const
    {
        // `format` must hold exactly one %s, which takes the member name.
        return Fault(m_DefinitionFault, format, name.c_str());
    }

    // A reference: the variant must outlive the Walker, which WalkBody ensures by keeping both
    // within one call.
    const WalkVariant& m_Variant;
    const int m_DefinitionFault;
    const int m_MissingMember;
    const int m_ValueFault;
};

int Walker::Fault(int code, const char* format, ...) const
{
    va_list args;
    va_start(args, format);
    char text[1024];
    // A message longer than 1023 bytes is cut short by vsnprintf, which still ends the buffer with
    // a null byte.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The text goes through "%s" so that a percent sign in a member name or value is printed, not
    // read as a conversion.
    writeLog(LOG_ERR, m_Variant.file, m_Variant.function, "%s", text);
    // Returning the code lets each check end with a single return of Fault.
    return code;
}

int Walker::Object(const WalkObject& input, const Json::Value& definition, WalkSink& output) const
{
    // Checked before anything else, so a nested definition that is, say, a string fails here
    // before any input member is read.
    if (!definition.isObject())
        return Fault(m_DefinitionFault, "Current element is not defined as an object in definition file");

    // With no 'required' key every member is optional, and the missing-member loop below then runs
    // over this empty array.
    static const Json::Value none(Json::arrayValue);
    // find takes the key as a byte range, the eight bytes of "required", and gives null when the
    // key is absent.
    const Json::Value* required = definition.find("required", "required" + 8);
    if (!required) {
        required = &none;
    } else {
        if (!required->isArray())
            return Fault(m_DefinitionFault, "Field 'required' is not an array for current element in definition file");
        // All items are checked up front, so a non-string item fails even when the input lacks no
        // member.
        for (const Json::Value& item : *required) {
            if (!item.isString())
                return Fault(m_DefinitionFault,
                             "An item in field 'required' is not a string for current element in definition file");
        }
    }
    if (!definition.isMember("properties"))
        return Fault(m_DefinitionFault, "Field 'properties' is not specified for current element in definition file");
    const Json::Value& properties = definition["properties"];
    if (!properties.isObject())
        return Fault(m_DefinitionFault, "Field 'properties' is not an object for current element in definition file");

    // Members in the order of the definition's "sequence", the schema's order that a SOAP body
    // must keep; then those it does not name, in ascending byte order of their names (the order
    // in which a JSON object iterates).
    std::vector<std::string> order;
    if (const Json::Value* sequence = definition.find("sequence", "sequence" + 8)) {
        if (!sequence->isArray())
            return Fault(m_DefinitionFault, "Field 'sequence' is not an array for current element in definition file");
        for (const Json::Value& item : *sequence) {
            if (!item.isString())
                return Fault(m_DefinitionFault,
                             "An item in field 'sequence' is not a string for current element in definition file");
            // Names the properties do not define are skipped, and a name listed twice keeps only
            // its first place; e.g. sequence ["b","x","b"] with properties a and b gives the order
            // b, then a.
            if (properties.isMember(item.asString()) &&
                std::find(order.begin(), order.end(), item.asString()) == order.end())
                order.push_back(item.asString());
        }
    }
    for (const std::string& name : properties.getMemberNames()) {
        if (std::find(order.begin(), order.end(), name) == order.end())
            order.push_back(name);
    }

    // Only names from the definition are read; members the input holds beyond them are neither
    // checked nor written.
    for (const std::string& name : order) {
        const std::unique_ptr<WalkValue> value = input.Member(name);
        if (!value) {
            // A linear search per absent member; the items of 'required' are all strings by the
            // check above.
            for (const Json::Value& wanted : *required) {
                if (wanted.asString() == name)
                    return Fault(m_MissingMember, "Member %s is missing in %s input object", name.c_str(),
                                 m_Variant.input);
            }
            // An absent optional member writes nothing to the output.
            continue;
        }
        const int result = Member(name, *value, properties[name], output);
        // The first member that fails ends the walk, and members written before it remain in
        // `output`.
        if (result != 1)
            return result;
    }
    return 1;
}

// Checks one present member by its definition's 'type' and writes it on success; returns 1 or a
// fault code.
int Walker::Member(const std::string& name, const WalkValue& value, const Json::Value& definition,
                   WalkSink& output) const
{
    if (!definition.isObject())
        return Definition("Current member %s is not defined as an object in definition file", name);
    if (!definition.isMember("type")) {
        // A schema without a type allows any value (OCPP 2.0.1 DataTransfer's data): it passes as
        // it is where input and output are JSON.
        Json::Value any;
        // Both sides must agree: the reader must give the whole value and the sink must take it;
        // if either declines, the member is reported as a definition fault.
        if (value.Any(any) && output.PutAny(name, any))
            return 1;
        return Definition("Field 'type' is not specified for member %s in definition file", name);
    }
    if (!definition["type"].isString())
        return Definition("Field 'type' is not a string for member %s in definition file", name);
    const std::string type = definition["type"].asString();

    if (type == "integer") {
        std::int32_t integer;
        // The reader decides what counts as an integer; it yields a 32-bit value, so a number
        // beyond that range fails as a value fault.
        if (!value.Integer(integer))
            return Fault(m_ValueFault, "Member %s is not an integer in %s input object", name.c_str(), m_Variant.input);
        output.Put(name, Json::Value(integer));
        return 1;
    }
    if (type == "number") {
        double number;
        if (!value.Number(number))
            return Fault(m_ValueFault, "Member %s is not a number in %s input object", name.c_str(), m_Variant.input);
        output.Put(name, Json::Value(number));
        return 1;
    }
    if (type == "boolean") {
        bool boolean;
        if (!value.Boolean(boolean))
            return Fault(m_ValueFault, "Member %s is not a boolean in %s input object", name.c_str(), m_Variant.input);
        output.Put(name, Json::Value(boolean));
        return 1;
    }
    if (type == "string")
        return StringMember(name, value, definition, output);
    if (type == "object") {
        const std::unique_ptr<WalkObject> object = value.Object();
        if (!object)
            return Fault(m_ValueFault, "Member %s is not an object in %s input object", name.c_str(), m_Variant.input);
        // Nested members go to a separate sink and join this output only after the whole object
        // has passed, so a failed nested object adds nothing under `name`.
        const std::unique_ptr<WalkSink> nested = output.Open(name);
        const int result = Object(*object, definition, *nested);
        if (result != 1)
            return Fault(result, "Problem detected for object member %s", name.c_str());
        output.Attach(name, *nested);
        return 1;
    }
    if (type == "array")
        return ArrayMember(name, value, definition, output);
    // Any type name not handled above, such as 'null', ends here as a definition fault.
    return Fault(m_DefinitionFault, "Unknown type (%s) for member %s in definition file", type.c_str(), name.c_str());
}

// Checks and writes a string member: first the encoder's seconds-to-text case, then the string
// itself, then at most one check, on length, format or allowed values.
int Walker::StringMember(const std::string& name, const WalkValue& value, const Json::Value& definition,
                         WalkSink& output) const
{
    // Encoders convert a date-time from seconds whatever else the definition says.
    if (m_Variant.encoder && definition.isMember("format")) {
        if (!definition["format"].isString())
            return Definition("Field 'format' is not a string for string member %s in definition file", name);
        if (definition["format"].asString() == "date-time") {
            double seconds;
            // Example: 86400 gives "1970-01-02T00:00:00Z"; 1.5, -1 or a value past
            // kLastWritableSecond fails, so FormatDateTime only gets seconds that a four-digit
            // year can hold.
            if (!value.Number(seconds) || std::trunc(seconds) != seconds || seconds < 0 ||
                seconds > static_cast<double>(kLastWritableSecond))
                return Fault(m_ValueFault,
                             "Member %s which is defined as a timestamp is not an unsigned integer in %s input object",
                             name.c_str(), m_Variant.input);
            output.Put(name, Json::Value(FormatDateTime(static_cast<std::uint64_t>(seconds))));
            return 1;
        }
    }

    // In an encoder, a format other than date-time falls through to here and is then checked as a
    // decoder would check it.
    std::string text;
    if (!value.String(text))
        return Fault(m_ValueFault, "Member %s is not a string in %s input object", name.c_str(), m_Variant.input);

    // The first of these keys that the definition holds decides, and only it.
    if (definition.isMember("maxLength")) {
        const Json::Value& maxLength = definition["maxLength"];
        if (!maxLength.isInt64())
            return Definition("Field 'maxLength' is not an integer for string member %s in definition file", name);
        // Compared as unsigned numbers: a negative limit limits nothing.
        if (text.size() > static_cast<std::uint64_t>(maxLength.asInt64()))
            return Fault(m_ValueFault, "Value of string member %s is too long (%lld chars max) in %s input object",
                         name.c_str(), static_cast<long long>(maxLength.asInt64()), m_Variant.input);
    } else if (definition.isMember("format")) {
        if (!definition["format"].isString())
            return Definition("Field 'format' is not a string for string member %s in definition file", name);
        const std::string format = definition["format"].asString();
        if (format == "date-time") {
            std::uint64_t seconds;
            // A decoder turns the text into seconds, e.g. "1970-01-02T00:00:00Z" into 86400, and
            // writes that number in place of the text.
            if (!ParseDateTime(text, seconds))
                return Fault(m_ValueFault, "Value of date-time member %s is invalid (%s) in %s input object",
                             name.c_str(), text.c_str(), m_Variant.input);
            output.Put(name, Json::Value(static_cast<Json::UInt64>(seconds)));
            return 1;
        }
        // 'uri' is accepted with no check of the text; any other format is a definition fault.
        if (format != "uri")
            return Fault(m_DefinitionFault, "Field 'format' is unknown (%s) for string member %s in definition file",
                         format.c_str(), name.c_str());
    } else if (definition.isMember("enum")) {
        const Json::Value& allowed = definition["enum"];
        if (!allowed.isArray())
            return Definition("Field 'enum' is not an array for string member %s in definition file", name);
        bool found = false;
        for (const Json::Value& item : allowed) {
            if (!item.isString())
                return Definition("An item in field 'enum' for string member %s is not a string in definition file",
                                  name);
            // The match is exact and case-sensitive, byte for byte.
            if (item.asString() == text) {
                found = true;
                break;
            }
        }
        if (!found)
            return Fault(m_ValueFault, "Value of string member %s is undefined (%s) in %s input object", name.c_str(),
                         text.c_str(), m_Variant.input);
    }
    // Reached by text that passed its one check, or by a string whose definition holds none of the
    // three keys.
    output.Put(name, Json::Value(text));
    return 1;
}

// Checks the 'items' definition, then each element in order against that single item type, writing
// scalars with PutItem and nested objects with Open and AttachItem at the element's index.
int Walker::ArrayMember(const std::string& name, const WalkValue& value, const Json::Value& definition,
                        WalkSink& output) const
{
    if (!definition.isMember("items"))
        return Definition("Field 'items' is not specified for array member %s in definition file", name);
    const Json::Value& items = definition["items"];
    if (!items.isObject())
        return Definition("Field 'items' is not an object for array member %s in definition file", name);
    if (!items.isMember("type"))
        return Definition("Field 'type' is not specified in field 'items' of array member %s in definition file", name);
    if (!items["type"].isString())
        return Definition("Field 'type' is not a string in field 'items' of array member %s in definition file", name);
    const std::string type = items["type"].asString();

    // The reader fills this vector, which owns the element readers for the length of the loop.
    std::vector<std::unique_ptr<WalkValue>> elements;
    if (!value.Array(elements))
        return Fault(m_ValueFault, "Member %s is not an array in %s input object", name.c_str(), m_Variant.input);

    // With no elements the loop does not run and nothing is written, so the output gets no member
    // of that name.
    for (Json::ArrayIndex index = 0; index < elements.size(); ++index) {
        const WalkValue& item = *elements[index];
        // Converted to int for the %d of the messages.
        const int at = static_cast<int>(index);
        // The item type is compared anew for each element; 'boolean' is not among the cases and
        // ends in the last branch.
        if (type == "integer") {
            std::int32_t integer;
            if (!item.Integer(integer))
                return Fault(m_ValueFault, "%d-th item of array member %s is not an integer in %s input object", at,
                             name.c_str(), m_Variant.input);
            output.PutItem(name, index, Json::Value(integer));
        } else if (type == "number") {
            double number;
            if (!item.Number(number))
                return Fault(m_ValueFault, "%d-th item of array member %s is not a number in %s input object", at,
                             name.c_str(), m_Variant.input);
            output.PutItem(name, index, Json::Value(number));
        } else if (type == "string") {
            std::string text;
            if (!item.String(text))
                return Fault(m_ValueFault, "%d-th item of array member %s is not a string in %s input object", at,
                             name.c_str(), m_Variant.input);
            // Only maxLength applies to string items; 'format' and 'enum' inside 'items' are not
            // read.
            if (items.isMember("maxLength")) {
                if (!items["maxLength"].isInt64())
                    return Definition("Field 'maxLength' is not an integer for array member %s in definition file",
                                      name);
                const long long maxLength = static_cast<long long>(items["maxLength"].asInt64());
                if (text.size() > static_cast<std::uint64_t>(maxLength))
                    return Fault(m_ValueFault,
                                 "%d-th string item of array member %s is too long (%lld chars max) in %s input object",
                                 at, name.c_str(), maxLength, m_Variant.input);
            }
            output.PutItem(name, index, Json::Value(text));
        } else if (type == "object") {
            const std::unique_ptr<WalkObject> object = item.Object();
            if (!object)
                return Fault(m_ValueFault, "%d-th item of array member %s is not an object in %s input object", at,
                             name.c_str(), m_Variant.input);
            // Each object element gets its own fresh sink, which is attached at the element's
            // index only after it passed.
            const std::unique_ptr<WalkSink> nested = output.Open(name);
            // `items` is the definition of every object element, so it must hold 'properties' just
            // as any object's definition does.
            const int result = Object(*object, items, *nested);
            if (result != 1)
                return Fault(result, "Problem detected for %d-th object item of array member %s", at, name.c_str());
            output.AttachItem(name, index, *nested);
        } else {
            return Fault(m_DefinitionFault, "Unknown item type (%s) for array member %s in definition file",
                         type.c_str(), name.c_str());
        }
    }
    return 1;
}

}  // namespace

// A Walker lives for this one call only and holds the variant by reference.
int WalkBody(const WalkVariant& variant, const WalkObject& input, const Json::Value& definition, WalkSink& output)
{
    return Walker(variant).Object(input, definition, output);
}

}  // namespace tidewire
