// The four walks of a payload against its definition, one table each: every message and result
// code, nesting, partial output, and the decided rules (numbers are doubles, date-time offsets
// are applied, SOAP members match by exact local name, a SOAP array is the run of its siblings).
#include "JsonText.h"
#include "OcppJsonDecoder.h"
#include "OcppJsonEncoder.h"
#include "OcppSoapDecoder.h"
#include "OcppSoapEncoder.h"
#include "support.h"

#include <json/reader.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Parses `text` as JSON for the tables with jsoncpp's default reader; a text that does not parse
// is reported with the text and the reader's message, and the test still runs on with whatever
// value came back, so that row also fails on its own checks.
Json::Value J(const std::string& text)
{
    Json::Value value;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    // Holds the reader's message, so a mistyped row shows where its text went wrong.
    std::string errors;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text << errors;
    return value;
}

// Every member kind, "i" required.
const char* const kAll = R"({"required":["i"],"properties":{
  "a":{"type":"array","items":{"type":"integer"}},
  "b":{"type":"boolean"},
  "e":{"type":"string","enum":["A","B"]},
  "i":{"type":"integer"},
  "n":{"type":"number"},
  "o":{"type":"object","properties":{"p":{"type":"string"}}},
  "s":{"type":"string","maxLength":3},
  "t":{"type":"string","format":"date-time"},
  "u":{"type":"string","format":"uri"}}})";

// a.b.c, an integer three objects deep.
const char* const kDeep = R"({"properties":{"a":{"type":"object","properties":{
  "b":{"type":"object","properties":{"c":{"type":"integer"}}}}}}})";

// Arrays of each item kind.
const char* const kArrays = R"({"properties":{
  "bs":{"type":"array","items":{"type":"boolean"}},
  "is":{"type":"array","items":{"type":"integer"}},
  "ns":{"type":"array","items":{"type":"number"}},
  "os":{"type":"array","items":{"type":"object","required":["k"],"properties":{"k":{"type":"integer"}}}},
  "ss":{"type":"array","items":{"type":"string","maxLength":2}}}})";

// The 1.6 SendLocalList request, shortened: the list comes before updateType.
const char* const kSendLocalList = R"({"required":["listVersion","updateType"],"properties":{
  "listVersion":{"type":"integer"},
  "localAuthorizationList":{"type":"array","items":{"type":"object","required":["idTag"],"properties":{
     "idTag":{"type":"string","maxLength":20},
     "idTagInfo":{"type":"object","required":["status"],"properties":{
        "expiryDate":{"type":"string","format":"date-time"},
        "status":{"type":"string","enum":["Accepted","Blocked"]}}}}}},
  "updateType":{"type":"string","enum":["Differential","Full"]}}})";

// Members in the schema's order ("sequence"): z, a, then m (named by no sequence) in byte order
// after them; "gone" names no member.
const char* const kOrdered = R"({"sequence":["z","gone","a","z"],"properties":{
  "m":{"type":"integer"},"a":{"type":"integer"},
  "z":{"type":"object","sequence":["y","b"],"properties":{"b":{"type":"integer"},"y":{"type":"integer"}}},
  "l":{"type":"array","items":{"type":"object","sequence":["y","b"],"properties":{"b":{"type":"integer"},"y":{"type":"integer"}}}}}})";

// Builds a definition holding one member "m" from one member schema, with no "required" list, so a
// row testing one member kind stays short: def(R"({"type":"integer"})") gives
// {"properties":{"m":{"type":"integer"}}}. Because "m" is not required, an input without it
// passes, as TypeMissingButAbsent shows.
std::string def(const std::string& member)
{
    // The member text is pasted in unparsed, so def("3") gives a definition whose "m" is the
    // number 3 (the MemberNoObject row); a malformed member only shows up when J parses the whole
    // definition.
    return R"({"properties":{"m":)" + member + "}}";
}

// One row of any of the four walk tables; the same fields serve the JSON and SOAP walks, each
// suite reading the input and output texts in its own way.
struct WalkCase {
    // Becomes the case's name through caseName, so it must be unique within a suite and made only
    // of characters gtest accepts in a parameter name.
    const char* name;
    std::string definition;
    std::string input;   // JSON text, or XML whose root element is the container
    // The code the walk returns: 1 on success in every table, otherwise the negative code that
    // suite's walk gives for that kind of fault (in the decoding rows, -4 comes with definition
    // faults, -5 with missing members and -6 with bad input values).
    int result;
    // Compared even when the walk fails, so it records partial output: in NumberNoNumber the "i"
    // decoded before the fault stays, giving {"i":1}.
    std::string output;  // compact JSON text, or the container printed as XML
    // Only the text after the level; errors() adds the "LOG_ERR: " word, and messages() returns
    // lines of every level, so a line at any other level would also fail the row.
    std::vector<std::string> lines;  // texts of the LOG_ERR lines
};

// gtest prints a parameter with PrintTo when a case fails; printing only the name keeps the long
// definition and input texts out of the report.
void PrintTo(const WalkCase& c, std::ostream* os)
{
    *os << c.name;
}

// Names each instantiated case after its row, so a run lists Walk/DecodeJsonBody.Table/EveryKind
// rather than a numeric index.
std::string caseName(const ::testing::TestParamInfo<WalkCase>& info)
{
    return info.param.name;
}

// Puts the level word that StdoutCapture::messages() gives error lines in front of each expected
// text, so the tables hold only the texts; an empty list expects no library line with a level at
// all.
std::vector<std::string> errors(const std::vector<std::string>& texts)
{
    std::vector<std::string> out;
    for (const std::string& text : texts)
        out.push_back("LOG_ERR: " + text);
    return out;
}

// ---------------------------------------------------------------------------------------------
class DecodeJsonBody : public ::testing::TestWithParam<WalkCase> {};

// Runs one DecodeJsonBody row: parses the definition and the input, decodes with standard output
// captured, then checks the code, the compact JSON built, the error lines, and that the definition
// is as it was before the walk.
TEST_P(DecodeJsonBody, Table)
{
    const WalkCase& c = GetParam();
    const Json::Value definition = J(c.definition);
    // Kept to compare with after the walk; any change to the definition, such as a member inserted
    // by a lookup, fails the last check.
    const Json::Value copy = definition;
    Json::Value parameters;
    // Opened just before the walk and stopped just after it, so the messages compared are those
    // written around the decode call.
    StdoutCapture out;
    // In EveryKind, the "i" given as 16.0 comes out as 16, the "t" date-time as 1577872800
    // seconds, and "x", which the definition does not name, is dropped. FirstFaultInByteOrder
    // shows that, without a "sequence", members are walked in byte order and the walk stops at the
    // first fault: "a" is kept, "b" fails, and the bad "e" is never reported.
    const int result = OcppJsonDecoder::DecodeJsonBody(J(c.input), definition, parameters);
    // Stopped before the checks, so what they print on failure stays out of the capture being
    // compared.
    out.stop();
    EXPECT_EQ(result, c.result);
    // The expected texts list members in byte order, the order in which jsoncpp keeps the members
    // of an object.
    EXPECT_EQ(tidewire::WriteJsonText(parameters), c.output);
    EXPECT_EQ(out.messages(), errors(c.lines));
    EXPECT_EQ(definition, copy);
}

INSTANTIATE_TEST_SUITE_P(Walk, DecodeJsonBody, ::testing::Values(
    WalkCase{"EveryKind", kAll,
             R"({"a":[1,2],"b":true,"e":"B","i":16.0,"n":16.5,"o":{},"s":"abc","t":"2020-01-01T10:00:00Z",)"
             R"("u":"http://x/","x":"not defined"})",
             1, R"({"a":[1,2],"b":true,"e":"B","i":16,"n":16.5,"o":{},"s":"abc","t":1577872800,"u":"http://x/"})", {}},
    WalkCase{"NoPayload", kAll, "null", -5, "{}", {"Member i is missing in JSON input object"}},
    WalkCase{"PayloadNoObject", kAll, "[1]", -5, "{}", {"Member i is missing in JSON input object"}},
    WalkCase{"DefinitionNoObject", "[]", "{}", -4, "{}",
             {"Current element is not defined as an object in definition file"}},
    WalkCase{"RequiredNoArray", R"({"required":"i","properties":{}})", "{}", -4, "{}",
             {"Field 'required' is not an array for current element in definition file"}},
    WalkCase{"RequiredItemNoString", R"({"required":[1],"properties":{}})", "{}", -4, "{}",
             {"An item in field 'required' is not a string for current element in definition file"}},
    WalkCase{"PropertiesMissing", R"({"required":[]})", "{}", -4, "{}",
             {"Field 'properties' is not specified for current element in definition file"}},
    WalkCase{"PropertiesNoObject", R"({"properties":[]})", "{}", -4, "{}",
             {"Field 'properties' is not an object for current element in definition file"}},
    WalkCase{"RequiredWithoutProperty", R"({"required":["z"],"properties":{}})", "{}", 1, "{}", {}},
    WalkCase{"SequenceNoArray", R"({"sequence":"a","properties":{}})", "{}", -4, "{}",
             {"Field 'sequence' is not an array for current element in definition file"}},
    WalkCase{"SequenceItemNoString", R"({"sequence":[1],"properties":{}})", "{}", -4, "{}",
             {"An item in field 'sequence' is not a string for current element in definition file"}},
    WalkCase{"FirstFaultInSchemaOrder", kOrdered, R"({"a":"x","m":1,"z":{"b":"x","y":"x"}})", -6, "{}",
             {"Member y is not an integer in JSON input object", "Problem detected for object member z"}},
    WalkCase{"MemberNoObject", def("3"), R"({"m":1})", -4, "{}",
             {"Current member m is not defined as an object in definition file"}},
    WalkCase{"TypeMissingButAbsent", def("{}"), "{}", 1, "{}", {}},
    WalkCase{"TypeMissingTakesAnyValue", def("{}"), R"({"m":{"x":[1,"a",null],"y":false}})", 1,
             R"({"m":{"x":[1,"a",null],"y":false}})", {}},
    WalkCase{"TypeNoString", def(R"({"type":1})"), R"({"m":1})", -4, "{}",
             {"Field 'type' is not a string for member m in definition file"}},
    WalkCase{"TypeUnknown", def(R"({"type":"null"})"), R"({"m":1})", -4, "{}",
             {"Unknown type (null) for member m in definition file"}},
    WalkCase{"IntegerWithFraction", def(R"({"type":"integer"})"), R"({"m":16.5})", -6, "{}",
             {"Member m is not an integer in JSON input object"}},
    WalkCase{"IntegerTooLarge", def(R"({"type":"integer"})"), R"({"m":2147483648})", -6, "{}",
             {"Member m is not an integer in JSON input object"}},
    WalkCase{"IntegerSmallest", def(R"({"type":"integer"})"), R"({"m":-2147483648})", 1, R"({"m":-2147483648})", {}},
    WalkCase{"IntegerAsText", def(R"({"type":"integer"})"), R"({"m":"16"})", -6, "{}",
             {"Member m is not an integer in JSON input object"}},
    WalkCase{"NumberLarge", def(R"({"type":"number"})"), R"({"m":1e20})", 1, R"({"m":100000000000000000000})", {}},
    WalkCase{"NumberAsBoolean", def(R"({"type":"number"})"), R"({"m":true})", -6, "{}",
             {"Member m is not a number in JSON input object"}},
    WalkCase{"BooleanAsNumber", def(R"({"type":"boolean"})"), R"({"m":1})", -6, "{}",
             {"Member m is not a boolean in JSON input object"}},
    WalkCase{"StringAsNumber", def(R"({"type":"string"})"), R"({"m":1})", -6, "{}",
             {"Member m is not a string in JSON input object"}},
    WalkCase{"StringExactlyMaxLength", def(R"({"type":"string","maxLength":4})"), R"({"m":"\u00e9\u00e9"})", 1,
             "{\"m\":\"\xC3\xA9\xC3\xA9\"}", {}},
    WalkCase{"StringOneByteTooLong", def(R"({"type":"string","maxLength":4})"), R"({"m":"\u00e9\u00e9a"})", -6,
             "{}", {"Value of string member m is too long (4 chars max) in JSON input object"}},
    WalkCase{"NegativeMaxLength", def(R"({"type":"string","maxLength":-1})"), R"({"m":"any length"})", 1,
             R"({"m":"any length"})", {}},
    WalkCase{"MaxLengthNoInteger", def(R"({"type":"string","maxLength":"4"})"), R"({"m":"a"})", -4, "{}",
             {"Field 'maxLength' is not an integer for string member m in definition file"}},
    WalkCase{"MaxLengthHidesFormat", def(R"({"type":"string","maxLength":25,"format":"date-time"})"),
             R"({"m":"2020-01-01T10:00:00Z"})", 1, R"({"m":"2020-01-01T10:00:00Z"})", {}},
    WalkCase{"FormatNoString", def(R"({"type":"string","format":1})"), R"({"m":"a"})", -4, "{}",
             {"Field 'format' is not a string for string member m in definition file"}},
    WalkCase{"FormatUnknown", def(R"({"type":"string","format":"email"})"), R"({"m":"a"})", -4, "{}",
             {"Field 'format' is unknown (email) for string member m in definition file"}},
    WalkCase{"DateTimeFraction", def(R"({"type":"string","format":"date-time"})"),
             R"({"m":"2020-01-01T10:00:00.999Z"})", 1, R"({"m":1577872800})", {}},
    WalkCase{"DateTimeOffsetApplied", def(R"({"type":"string","format":"date-time"})"),
             R"({"m":"2020-01-01T10:00:00+02:00"})", 1, R"({"m":1577865600})", {}},
    WalkCase{"DateTimeNegativeOffset", def(R"({"type":"string","format":"date-time"})"),
             R"({"m":"2020-01-01T10:00:00.5-01:30"})", 1, R"({"m":1577878200})", {}},
    WalkCase{"DateTimeWithoutZoneIsUtc", def(R"({"type":"string","format":"date-time"})"),
             R"({"m":"2020-01-01T10:00:00"})", 1, R"({"m":1577872800})", {}},
    WalkCase{"DateTimeBeyond2038", def(R"({"type":"string","format":"date-time"})"),
             R"({"m":"2106-02-07T06:28:16Z"})", 1, R"({"m":4294967296})", {}},
    WalkCase{"DateTimeEpoch", def(R"({"type":"string","format":"date-time"})"), R"({"m":"1970-01-01T00:00:00Z"})",
             1, R"({"m":0})", {}},
    WalkCase{"DateTimeBefore1970", def(R"({"type":"string","format":"date-time"})"),
             R"({"m":"1969-12-31T23:59:59Z"})", -6, "{}",
             {"Value of date-time member m is invalid (1969-12-31T23:59:59Z) in JSON input object"}},
    WalkCase{"DateTimeNoDate", def(R"({"type":"string","format":"date-time"})"), R"({"m":"yesterday"})", -6, "{}",
             {"Value of date-time member m is invalid (yesterday) in JSON input object"}},
    WalkCase{"DateTimeNoSuchDay", def(R"({"type":"string","format":"date-time"})"),
             R"({"m":"2023-02-29T00:00:00Z"})", -6, "{}",
             {"Value of date-time member m is invalid (2023-02-29T00:00:00Z) in JSON input object"}},
    WalkCase{"DateTimeTrailingText", def(R"({"type":"string","format":"date-time"})"),
             R"({"m":"2020-01-01T10:00:00Zulu"})", -6, "{}",
             {"Value of date-time member m is invalid (2020-01-01T10:00:00Zulu) in JSON input object"}},
    WalkCase{"EnumNoArray", def(R"({"type":"string","enum":"A"})"), R"({"m":"A"})", -4, "{}",
             {"Field 'enum' is not an array for string member m in definition file"}},
    WalkCase{"EnumMatchBeforeNonString", def(R"({"type":"string","enum":["A",1]})"), R"({"m":"A"})", 1,
             R"({"m":"A"})", {}},
    WalkCase{"EnumMatchAfterNonString", def(R"({"type":"string","enum":["A",1,"B"]})"), R"({"m":"B"})", -4, "{}",
             {"An item in field 'enum' for string member m is not a string in definition file"}},
    WalkCase{"EnumNoMatch", def(R"({"type":"string","enum":["A","B"]})"), R"({"m":"a"})", -6, "{}",
             {"Value of string member m is undefined (a) in JSON input object"}},
    WalkCase{"ObjectAsArray", kAll, R"({"i":1,"o":[]})", -6, R"({"i":1})",
             {"Member o is not an object in JSON input object"}},
    WalkCase{"ObjectAllAbsent", kAll, R"({"i":1,"o":{"q":1}})", 1, R"({"i":1,"o":{}})", {}},
    WalkCase{"ThreeDeep", kDeep, R"({"a":{"b":{"c":"x"}}})", -6, "{}",
             {"Member c is not an integer in JSON input object", "Problem detected for object member b",
              "Problem detected for object member a"}},
    WalkCase{"FirstFaultInByteOrder", kAll, R"({"i":1,"b":2,"e":"C","a":[3]})", -6, R"({"a":[3])" "}",
             {"Member b is not a boolean in JSON input object"}},
    WalkCase{"ItemsMissing", def(R"({"type":"array"})"), R"({"m":[]})", -4, "{}",
             {"Field 'items' is not specified for array member m in definition file"}},
    WalkCase{"ItemsNoObject", def(R"({"type":"array","items":[]})"), R"({"m":[]})", -4, "{}",
             {"Field 'items' is not an object for array member m in definition file"}},
    WalkCase{"ItemsTypeMissing", def(R"({"type":"array","items":{}})"), R"({"m":[]})", -4, "{}",
             {"Field 'type' is not specified in field 'items' of array member m in definition file"}},
    WalkCase{"ItemsTypeNoString", def(R"({"type":"array","items":{"type":2}})"), R"({"m":[]})", -4, "{}",
             {"Field 'type' is not a string in field 'items' of array member m in definition file"}},
    WalkCase{"ArrayAsObject", kArrays, R"({"is":{}})", -6, "{}", {"Member is is not an array in JSON input object"}},
    WalkCase{"EmptyArraysAreLeftOut", kArrays, R"({"bs":[],"is":[],"os":[],"ss":[]})", 1, "{}", {}},
    WalkCase{"EveryItemKind", kArrays, R"({"is":[1,-2],"ns":[0.5,2],"os":[{"k":1,"z":0}],"ss":["ab",""]})", 1,
             R"({"is":[1,-2],"ns":[0.5,2],"os":[{"k":1}],"ss":["ab",""]})", {}},
    WalkCase{"BooleanItems", kArrays, R"({"bs":[true]})", -4, "{}",
             {"Unknown item type (boolean) for array member bs in definition file"}},
    WalkCase{"IntegerItem", kArrays, R"({"is":[1,1.5]})", -6, R"({"is":[1]})",
             {"1-th item of array member is is not an integer in JSON input object"}},
    WalkCase{"NumberItem", kArrays, R"({"ns":["1"]})", -6, "{}",
             {"0-th item of array member ns is not a number in JSON input object"}},
    WalkCase{"StringItem", kArrays, R"({"ss":[1]})", -6, "{}",
             {"0-th item of array member ss is not a string in JSON input object"}},
    WalkCase{"StringItemTooLong", kArrays, R"({"ss":["ab","abc"]})", -6, R"({"ss":["ab"]})",
             {"1-th string item of array member ss is too long (2 chars max) in JSON input object"}},
    WalkCase{"ItemMaxLengthNoInteger", def(R"({"type":"array","items":{"type":"string","maxLength":true}})"),
             R"({"m":["a"]})", -4, "{}",
             {"Field 'maxLength' is not an integer for array member m in definition file"}},
    WalkCase{"ObjectItem", kArrays, R"({"os":[{"k":1},2]})", -6, R"({"os":[{"k":1}]})",
             {"1-th item of array member os is not an object in JSON input object"}},
    WalkCase{"ObjectItemNested", kArrays, R"({"os":[{"k":1},{}]})", -5, R"({"os":[{"k":1}]})",
             {"Member k is missing in JSON input object", "Problem detected for 1-th object item of array member os"}}),
    caseName);

// Checks the value types the decoder stores, which the compact texts cannot tell apart: "i" given
// as 16.0 is kept as an int, "n" given as 16 as a double (numbers are doubles even when whole),
// and the date-time as an unsigned count of seconds.
TEST(DecodeJsonBodyKinds, IntegersAreIntegersNumbersDoublesTimesUnsigned)
{
    Json::Value parameters;
    ASSERT_EQ(OcppJsonDecoder::DecodeJsonBody(J(R"({"i":16.0,"n":16,"t":"2020-01-01T10:00:00Z"})"), J(kAll),
                                              parameters), 1);
    EXPECT_EQ(parameters["i"].type(), Json::intValue);
    EXPECT_EQ(parameters["n"].type(), Json::realValue);
    EXPECT_EQ(parameters["t"].type(), Json::uintValue);
}

// ---------------------------------------------------------------------------------------------
class EncodeJsonBody : public ::testing::TestWithParam<WalkCase> {};

// Runs one EncodeJsonBody row, from the host's parameters to the payload sent; its codes differ
// from decoding, with -2 for definition faults, -3 for a missing required member and -4 for a bad
// value, and the definition is not checked for changes here.
TEST_P(EncodeJsonBody, Table)
{
    const WalkCase& c = GetParam();
    Json::Value payload;
    StdoutCapture out;
    const int result = OcppJsonEncoder::EncodeJsonBody(J(c.input), J(c.definition), payload);
    out.stop();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(tidewire::WriteJsonText(payload), c.output);
    EXPECT_EQ(out.messages(), errors(c.lines));
}

// The reverse of decoding: "t" given as 1577872800 is written "2020-01-01T10:00:00Z". 253402300799
// is the last second written, as 9999-12-31T23:59:59Z; one second more is refused like a negative
// or fractional value. Here "format" is handled before "maxLength", so in FormatBeforeMaxLength a
// 20-character timestamp passes a maxLength of 3, while in decoding (MaxLengthHidesFormat) the
// maxLength keeps the value a plain string.
INSTANTIATE_TEST_SUITE_P(Walk, EncodeJsonBody, ::testing::Values(
    WalkCase{"TypeMissingTakesAnyValue", def("{}"), R"({"m":[1,{"a":"b"}]})", 1, R"({"m":[1,{"a":"b"}]})", {}},
    WalkCase{"EveryKind", kAll,
             R"({"a":[1],"b":false,"e":"A","i":7,"n":0.1,"o":{"p":"q"},"s":"","t":1577872800,"u":"urn:x","x":1})", 1,
             R"({"a":[1],"b":false,"e":"A","i":7,"n":0.1,"o":{"p":"q"},"s":"","t":"2020-01-01T10:00:00Z","u":"urn:x"})",
             {}},
    WalkCase{"NoParameters", R"({"properties":{"m":{"type":"integer"}}})", "null", 1, "{}", {}},
    WalkCase{"DefinitionNoObject", "\"text\"", "{}", -2, "{}",
             {"Current element is not defined as an object in definition file"}},
    WalkCase{"Missing", kAll, R"({"b":true})", -3, R"({"b":true})", {"Member i is missing in JSON input object"}},
    WalkCase{"IntegerFraction", kAll, R"({"i":16.5})", -4, "{}", {"Member i is not an integer in JSON input object"}},
    WalkCase{"NumberFixedNotation", def(R"({"type":"number"})"), R"({"m":1e22})", 1,
             R"({"m":10000000000000000000000})", {}},
    WalkCase{"FormatBeforeMaxLength", def(R"({"type":"string","maxLength":3,"format":"date-time"})"),
             R"({"m":0})", 1, R"({"m":"1970-01-01T00:00:00Z"})", {}},
    WalkCase{"TimestampLastWritable", def(R"({"type":"string","format":"date-time"})"), R"({"m":253402300799})", 1,
             R"({"m":"9999-12-31T23:59:59Z"})", {}},
    WalkCase{"TimestampBeyond2106", def(R"({"type":"string","format":"date-time"})"), R"({"m":4294967296})", 1,
             R"({"m":"2106-02-07T06:28:16Z"})", {}},
    WalkCase{"TimestampTooLarge", def(R"({"type":"string","format":"date-time"})"), R"({"m":253402300800})", -4,
             "{}", {"Member m which is defined as a timestamp is not an unsigned integer in JSON input object"}},
    WalkCase{"TimestampNegative", def(R"({"type":"string","format":"date-time"})"), R"({"m":-1})", -4, "{}",
             {"Member m which is defined as a timestamp is not an unsigned integer in JSON input object"}},
    WalkCase{"TimestampFraction", def(R"({"type":"string","format":"date-time"})"), R"({"m":1.5})", -4, "{}",
             {"Member m which is defined as a timestamp is not an unsigned integer in JSON input object"}},
    WalkCase{"TimestampText", def(R"({"type":"string","format":"date-time"})"), R"({"m":"2020-01-01T10:00:00Z"})",
             -4, "{}", {"Member m which is defined as a timestamp is not an unsigned integer in JSON input object"}},
    WalkCase{"FormatNoString", def(R"({"type":"string","maxLength":3,"format":[]})"), R"({"m":"a"})", -2, "{}",
             {"Field 'format' is not a string for string member m in definition file"}},
    WalkCase{"FormatUnknown", def(R"({"type":"string","format":"time"})"), R"({"m":"a"})", -2, "{}",
             {"Field 'format' is unknown (time) for string member m in definition file"}},
    WalkCase{"StringAsBoolean", def(R"({"type":"string","format":"uri"})"), R"({"m":true})", -4, "{}",
             {"Member m is not a string in JSON input object"}},
    WalkCase{"TooLong", kAll, R"({"i":1,"s":"abcd"})", -4, R"({"i":1})",
             {"Value of string member s is too long (3 chars max) in JSON input object"}},
    WalkCase{"EnumNoMatch", kAll, R"({"e":"C","i":1})", -4, "{}",
             {"Value of string member e is undefined (C) in JSON input object"}},
    WalkCase{"ThreeDeep", kDeep, R"({"a":{"b":{"c":true}}})", -4, "{}",
             {"Member c is not an integer in JSON input object", "Problem detected for object member b",
              "Problem detected for object member a"}},
    WalkCase{"ObjectItemNested", kArrays, R"({"is":[5],"os":[{"k":"1"}]})", -4, R"({"is":[5]})",
             {"Member k is not an integer in JSON input object",
              "Problem detected for 0-th object item of array member os"}}),
    caseName);

// ---------------------------------------------------------------------------------------------
class DecodeSoapBody : public ::testing::TestWithParam<WalkCase> {};

// Runs one DecodeSoapBody row: the input text is the container element itself, and its root
// element is what the decoder walks.
TEST_P(DecodeSoapBody, Table)
{
    const WalkCase& c = GetParam();
    // Whitespace is kept in text nodes, so the " 16 " of EveryKind reaches the decoder as written,
    // and the row shows that the decoder accepts it.
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    // A row that is not well-formed XML stops here, before the decoder could be handed no root at
    // all.
    ASSERT_EQ(document.Parse(c.input.c_str()), tinyxml2::XML_SUCCESS) << c.input;
    Json::Value parameters;
    StdoutCapture out;
    const int result = OcppSoapDecoder::DecodeSoapBody(document.RootElement(), J(c.definition), parameters);
    out.stop();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(tidewire::WriteJsonText(parameters), c.output);
    EXPECT_EQ(out.messages(), errors(c.lines));
}

// Members match by local name whatever their prefix: "cs:a" counts as "a", while "ns:ii" and "i:x"
// do not count as "i". An array is only the first run of its same-named siblings: in is, is, ss,
// is the last "is" is not taken, giving [1,2]. Empty elements are refused for strings and objects.
// The boolean rows show "1" and "false" read as true and false. The expiryDate
// 2030-01-01T00:00:00Z in ListThenUpdateType becomes 1893456000.
INSTANTIATE_TEST_SUITE_P(Walk, DecodeSoapBody, ::testing::Values(
    WalkCase{"TypeMissing", def("{}"), "<r><m>1</m></r>", -4, "{}",
             {"Field 'type' is not specified for member m in definition file"}},
    WalkCase{"EveryKind", kAll,
             "<r><cs:a>1</cs:a><cs:a>2</cs:a><b>1</b><e>B</e><i> 16 </i><n>16.5</n><o><q/></o><s>abc</s>"
             "<t>2020-01-01T12:00:00+02:00</t><u>http://x/</u><x>not defined</x></r>",
             1, R"({"a":[1,2],"b":true,"e":"B","i":16,"n":16.5,"o":{},"s":"abc","t":1577872800,"u":"http://x/"})", {}},
    WalkCase{"BooleanWords", kAll, "<r><i>0</i><b>false</b></r>", 1, R"({"b":false,"i":0})", {}},
    WalkCase{"DefinitionNoObject", "1", "<r/>", -4, "{}",
             {"Current element is not defined as an object in definition file"}},
    WalkCase{"Missing", kAll, "<r><b>1</b></r>", -5, R"({"b":true})", {"Member i is missing in SOAP input object"}},
    WalkCase{"LookAlikeNamesDoNotMatch", kAll, "<r><ns:ii>1</ns:ii><i:x>2</i:x></r>", -5, "{}",
             {"Member i is missing in SOAP input object"}},
    WalkCase{"IntegerWithFraction", kAll, "<r><i>16.5</i></r>", -6, "{}",
             {"Member i is not an integer in SOAP input object"}},
    WalkCase{"IntegerTrailingText", kAll, "<r><i>16abc</i></r>", -6, "{}",
             {"Member i is not an integer in SOAP input object"}},
    WalkCase{"IntegerTooLarge", kAll, "<r><i>2147483648</i></r>", -6, "{}",
             {"Member i is not an integer in SOAP input object"}},
    WalkCase{"NumberNoNumber", kAll, "<r><i>1</i><n>many</n></r>", -6, R"({"i":1})",
             {"Member n is not a number in SOAP input object"}},
    WalkCase{"BooleanNoBoolean", kAll, "<r><b>yes</b></r>", -6, "{}",
             {"Member b is not a boolean in SOAP input object"}},
    WalkCase{"StringEmptyElement", kAll, "<r><i>1</i><s/></r>", -6, R"({"i":1})",
             {"Member s is not a string in SOAP input object"}},
    WalkCase{"StringTooLong", kAll, "<r><i>1</i><s>abcd</s></r>", -6, R"({"i":1})",
             {"Value of string member s is too long (3 chars max) in SOAP input object"}},
    WalkCase{"EnumNoMatch", kAll, "<r><e>C</e><i>1</i></r>", -6, "{}",
             {"Value of string member e is undefined (C) in SOAP input object"}},
    WalkCase{"DateTimeNoDate", kAll, "<r><i>1</i><t>soon</t></r>", -6, R"({"i":1})",
             {"Value of date-time member t is invalid (soon) in SOAP input object"}},
    WalkCase{"EmptyObjectElement", kAll, "<r><i>1</i><o/></r>", -6, R"({"i":1})",
             {"Member o is not an object in SOAP input object"}},
    WalkCase{"ThreeDeep", kDeep, "<r><a><b><c>x</c></b></a></r>", -6, "{}",
             {"Member c is not an integer in SOAP input object", "Problem detected for object member b",
              "Problem detected for object member a"}},
    WalkCase{"ListThenUpdateType", kSendLocalList,
             "<ns2:sendLocalListRequest><ns2:listVersion>3</ns2:listVersion>"
             "<ns2:localAuthorizationList><ns2:idTag>A1</ns2:idTag><ns2:idTagInfo><ns2:status>Accepted</ns2:status>"
             "<ns2:expiryDate>2030-01-01T00:00:00Z</ns2:expiryDate></ns2:idTagInfo></ns2:localAuthorizationList>"
             "<ns2:localAuthorizationList><ns2:idTag>B2</ns2:idTag></ns2:localAuthorizationList>"
             "<ns2:updateType>Full</ns2:updateType></ns2:sendLocalListRequest>",
             1,
             R"({"listVersion":3,"localAuthorizationList":[{"idTag":"A1","idTagInfo":{"expiryDate":1893456000,)"
             R"("status":"Accepted"}},{"idTag":"B2"}],"updateType":"Full"})",
             {}},
    WalkCase{"ArrayIsTheRunOfItsSiblings", kArrays, "<r><is>1</is><is>2</is><ss>a</ss><is>3</is></r>", 1,
             R"({"is":[1,2],"ss":["a"]})", {}},
    WalkCase{"IntegerItem", kArrays, "<r><is>1</is><is>x</is></r>", -6, R"({"is":[1]})",
             {"1-th item of array member is is not an integer in SOAP input object"}},
    WalkCase{"StringItemTooLong", kArrays, "<r><ss>abc</ss></r>", -6, "{}",
             {"0-th string item of array member ss is too long (2 chars max) in SOAP input object"}},
    WalkCase{"EmptyObjectItem", kArrays, "<r><os><k>1</k></os><os/></r>", -6, R"({"os":[{"k":1}]})",
             {"1-th item of array member os is not an object in SOAP input object"}},
    WalkCase{"BooleanItems", kArrays, "<r><bs>true</bs></r>", -4, "{}",
             {"Unknown item type (boolean) for array member bs in definition file"}}),
    caseName);

// FindChildElement looks only at direct children and compares the part of the tag after any prefix
// with the name exactly: "idTag" finds the first match in document order, cs:idTag, and not
// idTagInfo; "Action" finds nothing, as it lies inside Header; a prefixed name, a shorter name and
// the empty name match nothing.
TEST(FindChildElement, MatchesTheExactLocalNameOfADirectChild)
{
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.Parse("<s:Envelope><s:Header><wsa:Action>/Reset</wsa:Action></s:Header>"
                             "<idTagInfo/><cs:idTag>1</cs:idTag><idTag>2</idTag></s:Envelope>"),
              tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* root = document.RootElement();
    // One lookup: the name asked for and the tag name expected, null when nothing should be found.
    struct Case {
        const char* name;
        const char* found;  // tag name of the child found, or null
    };
    for (const Case& c : {Case{"idTag", "cs:idTag"}, Case{"Header", "s:Header"}, Case{"Action", nullptr},
                          Case{"Head", nullptr}, Case{"s:Header", nullptr}, Case{"", nullptr}}) {
        const tinyxml2::XMLElement* child = OcppSoapDecoder::FindChildElement(root, c.name);
        // Compares tag names as text, with "none" standing for null on both sides, so a failure
        // shows which element was found, labelled with the name asked for.
        EXPECT_EQ(child ? std::string(child->Name()) : "none", c.found ? c.found : "none") << c.name;
    }
    // A null parent gives null.
    EXPECT_EQ(OcppSoapDecoder::FindChildElement(nullptr, "idTag"), nullptr);
}

// ---------------------------------------------------------------------------------------------
class EncodeSoapBody : public ::testing::TestWithParam<WalkCase> {};

// Runs one EncodeSoapBody row: an empty container "c" is made the document's root, the walk
// appends an element per member under it, and only the container is printed for comparison, "<c/>"
// when nothing was appended.
TEST_P(EncodeSoapBody, Table)
{
    const WalkCase& c = GetParam();
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    tinyxml2::XMLElement* container = document.NewElement("c");
    document.InsertEndChild(container);
    StdoutCapture out;
    const int result = OcppSoapEncoder::EncodeSoapBody(J(c.input), J(c.definition), document, container);
    out.stop();
    EXPECT_EQ(result, c.result);
    // Prints into memory in compact mode, with no indentation or line breaks, so each expected
    // output is a single string.
    tinyxml2::XMLPrinter printer(nullptr, true);
    container->Accept(&printer);
    EXPECT_EQ(printer.CStr(), c.output);
    EXPECT_EQ(out.messages(), errors(c.lines));
}

// Every element gets the ns2: prefix, and text is escaped ("<&>" becomes "&lt;&amp;&gt;"). In
// SchemaOrder, "z" comes first with its own "y" before "b", then "a"; "gone" and the second "z"
// add nothing; "l" and "m", named by no sequence, follow in byte order. A member that fails is
// left out whole, and the walk stops there: in FailedObjectIsLeftOut "i" is written, "o" is
// absent, and "s" after it is never reached.
INSTANTIATE_TEST_SUITE_P(Walk, EncodeSoapBody, ::testing::Values(
    WalkCase{"TypeMissing", def("{}"), R"({"m":1})", -2, "<c/>",
             {"Field 'type' is not specified for member m in definition file"}},
    WalkCase{"EveryKind", kAll,
             R"({"a":[1,2],"b":true,"e":"A","i":-7,"n":16.5,"o":{"p":"<&>"},"s":"","t":1577872800,"u":"urn:x","x":1})",
             1,
             "<c><ns2:a>1</ns2:a><ns2:a>2</ns2:a><ns2:b>true</ns2:b><ns2:e>A</ns2:e><ns2:i>-7</ns2:i>"
             "<ns2:n>16.5</ns2:n><ns2:o><ns2:p>&lt;&amp;&gt;</ns2:p></ns2:o><ns2:s></ns2:s>"
             "<ns2:t>2020-01-01T10:00:00Z</ns2:t><ns2:u>urn:x</ns2:u></c>",
             {}},
    WalkCase{"SchemaOrder", kOrdered, R"({"a":1,"l":[{"b":2,"y":3}],"m":4,"z":{"b":5,"y":6}})", 1,
             "<c><ns2:z><ns2:y>6</ns2:y><ns2:b>5</ns2:b></ns2:z><ns2:a>1</ns2:a>"
             "<ns2:l><ns2:y>3</ns2:y><ns2:b>2</ns2:b></ns2:l><ns2:m>4</ns2:m></c>",
             {}},
    WalkCase{"NumbersInFixedNotation", kArrays, R"({"ns":[1e21,0.000001,2]})", 1,
             "<c><ns2:ns>1000000000000000000000</ns2:ns><ns2:ns>0.000001</ns2:ns><ns2:ns>2</ns2:ns></c>", {}},
    WalkCase{"DefinitionNoObject", "[]", "{}", -2, "<c/>",
             {"Current element is not defined as an object in definition file"}},
    WalkCase{"Missing", kAll, R"({"b":false})", -3, "<c><ns2:b>false</ns2:b></c>",
             {"Member i is missing in JSON input object"}},
    WalkCase{"FailedObjectIsLeftOut", kAll, R"({"i":1,"o":{"p":2},"s":"x"})", -4, "<c><ns2:i>1</ns2:i></c>",
             {"Member p is not a string in JSON input object", "Problem detected for object member o"}},
    WalkCase{"ThreeDeep", kDeep, R"({"a":{"b":{"c":[]}}})", -4, "<c/>",
             {"Member c is not an integer in JSON input object", "Problem detected for object member b",
              "Problem detected for object member a"}},
    WalkCase{"ObjectItems", kSendLocalList,
             R"({"listVersion":1,"localAuthorizationList":[{"idTag":"A","idTagInfo":{"status":"Blocked"}}],)"
             R"("updateType":"Differential"})",
             1,
             "<c><ns2:listVersion>1</ns2:listVersion><ns2:localAuthorizationList><ns2:idTag>A</ns2:idTag>"
             "<ns2:idTagInfo><ns2:status>Blocked</ns2:status></ns2:idTagInfo></ns2:localAuthorizationList>"
             "<ns2:updateType>Differential</ns2:updateType></c>",
             {}},
    WalkCase{"FailedObjectItemIsLeftOut", kArrays, R"({"os":[{"k":1},{"k":1.5}]})", -4,
             "<c><ns2:os><ns2:k>1</ns2:k></ns2:os></c>",
             {"Member k is not an integer in JSON input object",
              "Problem detected for 1-th object item of array member os"}},
    WalkCase{"TimestampNegative", kAll, R"({"i":1,"t":-5})", -4, "<c><ns2:i>1</ns2:i></c>",
             {"Member t which is defined as a timestamp is not an unsigned integer in JSON input object"}}),
    caseName);

}  // namespace
