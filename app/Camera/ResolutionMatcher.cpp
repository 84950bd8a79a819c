/*
 * Enables the output formats whose size some source format has, and disables the rest. Matching
 * runs again whenever the source formats change.
 */
#include "app/Camera/internal/ResolutionMatcher.h"

#include <algorithm>

namespace VCam {

void ResolutionMatcher::changeSourceFormats(const std::vector<IFrameStream::Format>& formats) {
    // Passing the member itself just repeats the matching.
    if (&formats != &sourceFormats_)
        sourceFormats_ = formats;
    matchFormats();
}

void ResolutionMatcher::matchFormats() {
    size_t disabled = 0;
    for (const auto& output : outputFormats_) {
        bool enabled = std::any_of(sourceFormats_.begin(), sourceFormats_.end(),
                                   [&](const IFrameStream::Format& source) { return source.isSameSize(output); });
        setFormatEnabled(output, enabled);
        disabled += enabled ? 0 : 1;
    }
    // With no match at all, say 2 disabled of 2, the first output is enabled again so that one
    // stays usable.
    if (!outputFormats_.empty() && disabled == outputFormats_.size())
        setFormatEnabled(outputFormats_.front(), true);
}

// Looks at size only, whether or not the format is enabled.
bool ResolutionMatcher::isSupportedResolution(QSize size) const {
    return std::any_of(outputFormats_.begin(), outputFormats_.end(), [&](const IFrameStream::Format& f) {
        return f.width == size.width() && f.height == size.height();
    });
}

void ResolutionMatcher::unbanDefaultFormat() {
    if (!outputFormats_.empty())
        setFormatEnabled(outputFormats_.front(), true);
}

}  // namespace VCam
