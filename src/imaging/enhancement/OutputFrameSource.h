#pragma once

#include "platform/RawValue.h"
#include "platform/UserDefaults.h"

namespace framewell {

// Which frames recordings, replays and screenshots carry: the captured
// picture, the enhanced picture at the source size, or the enhanced picture
// exactly as the preview shows it. An active phone source always gives the
// captured frames, whatever the choice.
// The raw value is the stored form and the identity in lists.
enum class OutputFrameSource { raw, processed, matchPreview };

inline constexpr RawValueTable<OutputFrameSource, 3> outputFrameSourceRawValues{{
    {OutputFrameSource::raw, "raw"},
    {OutputFrameSource::processed, "processed"},
    {OutputFrameSource::matchPreview, "match_preview"},
}};

inline constexpr const char* outputFrameSourceKey = "output.frame_source.v1";

inline QString rawValue(OutputFrameSource value) { return rawValueIn(outputFrameSourceRawValues, value); }
template <>
inline std::optional<OutputFrameSource> fromRawValue<OutputFrameSource>(QStringView text) {
    return fromRawValueIn(outputFrameSourceRawValues, text);
}

// The stored choice; match_preview when absent, not a text or unknown.
inline OutputFrameSource loadOutputFrameSource(const platform::UserDefaults& defaults) {
    const auto stored = defaults.stringValue(QString::fromLatin1(outputFrameSourceKey));
    return stored ? fromRawValue<OutputFrameSource>(*stored).value_or(OutputFrameSource::matchPreview)
                  : OutputFrameSource::matchPreview;
}

}  // namespace framewell
