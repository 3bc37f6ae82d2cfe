// Decoding and encoding a SendLocalList request of N entries, over OCPP-J and over SOAP: the
// time must grow linearly with N: the fit to O(N) is printed with its relative error (RMS).
#include "JsonText.h"
#include "OcppJsonDecoder.h"
#include "OcppJsonEncoder.h"
#include "OcppSoapDecoder.h"
#include "OcppSoapEncoder.h"

#include <benchmark/benchmark.h>
#include <json/reader.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace {

// Parses the SendLocalList definition file on the first call only and returns that same value on
// every later call; if the file cannot be parsed, the throw leaves the static unset, so the next
// call tries again.
const Json::Value& definition()
{
    static const Json::Value value = [] {
        std::ifstream in(SEND_LOCAL_LIST_DEFINITION);
        Json::Value read;
        if (!Json::parseFromStream(Json::CharReaderBuilder(), in, &read, nullptr))
            throw std::runtime_error("cannot read " SEND_LOCAL_LIST_DEFINITION);
        return read;
    }();
    return value;
}

// The parameters of a request with `entries` entries of the local list.
Json::Value parameters(int entries)
{
    // Builds the request with `entries` entries. For i = 0 the tag is "TAG00000000" and the status
    // is "Blocked", since 0 % 3 is 0. For i = 1 the tag is "TAG00000001" and the status is
    // "Accepted". The 21-byte buffer holds "TAG" plus the digits of any int and the terminator.
    Json::Value out;
    out["listVersion"] = 7;
    out["updateType"] = "Full";
    Json::Value& list = out["localAuthorizationList"];
    for (int i = 0; i < entries; ++i) {
        char tag[21];
        std::snprintf(tag, sizeof tag, "TAG%08d", i);
        Json::Value entry;
        entry["idTag"] = tag;
        entry["idTagInfo"]["status"] = i % 3 ? "Accepted" : "Blocked";
        entry["idTagInfo"]["expiryDate"] = Json::UInt64(1893456000 + i);
        entry["idTagInfo"]["parentIdTag"] = "PARENT";
        list.append(entry);
    }
    return out;
}

// Any result other than 1 throws and stops the run, so a failed walk is never timed as if it had
// succeeded.
void check(int result)
{
    if (result != 1)
        throw std::runtime_error("the walk failed");
}

void JsonEncode(benchmark::State& state)
{
    // The input is built before the loop, so only the encoding is timed.
    const Json::Value input = parameters(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Json::Value payload;
        check(OcppJsonEncoder::EncodeJsonBody(input, definition(), payload));
        benchmark::DoNotOptimize(payload);
    }
    // Gives N to the library for the O(N) fit across the four sizes.
    state.SetComplexityN(state.range(0));
}

void JsonDecode(benchmark::State& state)
{
    Json::Value payload;
    // The payload is encoded once, outside the loop, so each iteration times the decoding alone.
    check(OcppJsonEncoder::EncodeJsonBody(parameters(static_cast<int>(state.range(0))), definition(), payload));
    for (auto _ : state) {
        Json::Value out;
        check(OcppJsonDecoder::DecodeJsonBody(payload, definition(), out));
        benchmark::DoNotOptimize(out);
    }
    state.SetComplexityN(state.range(0));
}

void SoapEncode(benchmark::State& state)
{
    const Json::Value input = parameters(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A fresh document on each iteration makes every encode start from an empty body element.
        tinyxml2::XMLDocument document;
        tinyxml2::XMLElement* body = document.NewElement("ns2:sendLocalListRequest");
        document.InsertEndChild(body);
        check(OcppSoapEncoder::EncodeSoapBody(input, definition(), document, body));
        benchmark::DoNotOptimize(body);
    }
    state.SetComplexityN(state.range(0));
}

void SoapDecode(benchmark::State& state)
{
    // The document owns `body` and outlives the loop, so every decode reads the same tree built
    // once.
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* body = document.NewElement("ns2:sendLocalListRequest");
    document.InsertEndChild(body);
    check(OcppSoapEncoder::EncodeSoapBody(parameters(static_cast<int>(state.range(0))), definition(), document, body));
    for (auto _ : state) {
        Json::Value out;
        check(OcppSoapDecoder::DecodeSoapBody(body, definition(), out));
        benchmark::DoNotOptimize(out);
    }
    state.SetComplexityN(state.range(0));
}

}  // namespace

// RangeMultiplier(10) with Range(10, 10000) gives N = 10, 100, 1000 and 10000; Complexity(oN) fits
// time to N and reports the RMS of that fit.
BENCHMARK(JsonEncode)->RangeMultiplier(10)->Range(10, 10000)->Complexity(benchmark::oN);
BENCHMARK(JsonDecode)->RangeMultiplier(10)->Range(10, 10000)->Complexity(benchmark::oN);
BENCHMARK(SoapEncode)->RangeMultiplier(10)->Range(10, 10000)->Complexity(benchmark::oN);
BENCHMARK(SoapDecode)->RangeMultiplier(10)->Range(10, 10000)->Complexity(benchmark::oN);

BENCHMARK_MAIN();
