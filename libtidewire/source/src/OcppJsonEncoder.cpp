#include "OcppJsonEncoder.h"

#include "JsonWalk.h"

int OcppJsonEncoder::EncodeJsonBody(const Json::Value& parameters, const Json::Value& definition,
                                    Json::Value& payload)
{
    static const tidewire::WalkVariant variant{__FILE__, __func__, "JSON", true};
    tidewire::JsonWalkSink output(payload);
    return tidewire::WalkBody(variant, tidewire::JsonWalkObject(parameters), definition, output);
}
