#pragma once

#include "platform/RawValue.h"

#include <QString>

namespace framewell {

// The stages of the enhancement chain, in the order of the panel's stage strip.
enum class Wave2PipelineStage {
    input,
    color,
    superResolution,
    antiAliasing,
    denoise,
    protectionZone,
    hdr,
    frameGen,
};

inline constexpr RawValueTable<Wave2PipelineStage, 8> wave2PipelineStageRawValues{{
    {Wave2PipelineStage::input, "input"},
    {Wave2PipelineStage::color, "color"},
    {Wave2PipelineStage::superResolution, "superResolution"},
    {Wave2PipelineStage::antiAliasing, "antiAliasing"},
    {Wave2PipelineStage::denoise, "denoise"},
    {Wave2PipelineStage::protectionZone, "protectionZone"},
    {Wave2PipelineStage::hdr, "hdr"},
    {Wave2PipelineStage::frameGen, "frameGen"},
}};

inline QString rawValue(Wave2PipelineStage value) { return rawValueIn(wave2PipelineStageRawValues, value); }
template <>
inline std::optional<Wave2PipelineStage> fromRawValue<Wave2PipelineStage>(QStringView text) {
    return fromRawValueIn(wave2PipelineStageRawValues, text);
}

}  // namespace framewell
