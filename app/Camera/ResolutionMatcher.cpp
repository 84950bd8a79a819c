#include "app/Camera/internal/ResolutionMatcher.h"

#include <algorithm>

namespace VCam {

void ResolutionMatcher::changeSourceFormats(const std::vector<IFrameStream::Format>& formats) {
    if (&formats != &sourceFormats)
        sourceFormats = formats;
    matchFormats();
}

void ResolutionMatcher::matchFormats() {
    size_t disabled = 0;
    for (const auto& output : outputFormats) {
        bool enabled = std::any_of(sourceFormats.begin(), sourceFormats.end(),
                                   [&](const IFrameStream::Format& source) { return source.isSameSize(output); });
        setFormatEnabled(output, enabled);
        disabled += enabled ? 0 : 1;
    }
    if (!outputFormats.empty() && disabled == outputFormats.size())
        setFormatEnabled(outputFormats.front(), true);
}

bool ResolutionMatcher::isSupportedResolution(QSize size) const {
    return std::any_of(outputFormats.begin(), outputFormats.end(), [&](const IFrameStream::Format& f) {
        return f.width == size.width() && f.height == size.height();
    });
}

void ResolutionMatcher::unbanDefaultFormat() {
    if (!outputFormats.empty())
        setFormatEnabled(outputFormats.front(), true);
}

}  // namespace VCam
