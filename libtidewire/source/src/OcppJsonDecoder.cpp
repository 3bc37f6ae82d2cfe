#include "OcppJsonDecoder.h"

#include "JsonWalk.h"

int OcppJsonDecoder::DecodeJsonBody(const Json::Value& payload, const Json::Value& definition,
                                    Json::Value& parameters)
{
    static const tidewire::WalkVariant variant{__FILE__, __func__, "JSON", false};
    tidewire::JsonWalkSink output(parameters);
    return tidewire::WalkBody(variant, tidewire::JsonWalkObject(payload), definition, output);
}
