#pragma once
// Picks, makes and keeps the texture processor of each distinct device
// configuration. Configurations equal in the key fields (generation, sizes,
// the first two host flags, eye, lookup tables, stereo mode and variant) share
// one processor whatever their cameras, matrices and texts. Used on the GL
// thread only; processors live as long as the provider.

#include "Src/Common/ImageProcessingConfig.h"
#include "Src/CoreManager/TextureProcessors/TextureProcessor.h"

#include <map>
#include <memory>

namespace BV {

class TextureProcessorProvider {
public:
    struct KeyLess {
        bool operator()(const ImageProcessingConfig& a, const ImageProcessingConfig& b) const;
    };

    // The shared do-nothing processor for ordinary cameras (generation -1);
    // fails with "Unhandled case" for an unknown generation.
    TextureProcessor* getTextureProcessor(const ImageProcessingConfig& config);
    std::size_t size() const { return processors_.size(); }

private:
    std::map<ImageProcessingConfig, std::unique_ptr<TextureProcessor>, KeyLess> processors_;
};

}  // namespace BV
