#pragma once
// Marks a proxy texture whose pixels change frame by frame under the same provider (a
// model's output, a fetched picture with its source image): a recording keeps such a
// texture as a sequence of frames rather than as one texture.

namespace BV::Diorel::Resources {

class SequencedProxyTextureReplayHandler {
public:
    SequencedProxyTextureReplayHandler() = default;
    virtual ~SequencedProxyTextureReplayHandler() = default;
};

}  // namespace BV::Diorel::Resources
