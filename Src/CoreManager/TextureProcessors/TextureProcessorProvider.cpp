/*
 * Maps a device configuration to the processor that serves it. Configurations are compared by the
 * tuple keyOf builds; a miss makes the processor for the generation and stores it, while ordinary
 * cameras get a static one that is never stored. Callers receive raw pointers and own nothing.
 */
#include "Src/CoreManager/TextureProcessors/TextureProcessorProvider.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/CoreManager/TextureProcessors/internal/DistortionTextureProcessor.h"
#include "Src/CoreManager/TextureProcessors/internal/SolvaneTextureProcessor.h"

#include <tuple>

namespace BV {

namespace {

// Covers every field makeProcessor reads. A field that a constructor starts to use has to be added
// here, or configurations differing in it would share the processor built for the first of them.
auto keyOf(const ImageProcessingConfig& c) {
    return std::make_tuple(c.specsVer, c.inputSize.width, c.inputSize.height, c.forceTrackerOption, c.singleFrameMode,
                           c.outputSize.width, c.outputSize.height, c.frameIndex, c.leftLutTextureId,
                           c.rightLutTextureId, c.stereoMode, c.alternateDistortion);
}

NoOpTextureProcessor* sharedNoOp() {
    static NoOpTextureProcessor processor;
    return &processor;
}

std::unique_ptr<TextureProcessor> makeProcessor(const ImageProcessingConfig& c) {
    switch (c.specsVer) {
        case ImageProcessingConfig::PEMBRIN:
            return std::make_unique<PembrinTextureProcessor>(c.inputSize, c.outputSize);
        case ImageProcessingConfig::CORVESSA:
            return std::make_unique<CorvessaTextureProcessor>(c.inputSize, c.outputSize);
        case ImageProcessingConfig::TARNWICK:
            // Gets no c.outputSize, although keyOf still separates configurations by it.
            return std::make_unique<TarnwickTextureProcessor>(c.inputSize, c.frameIndex, c.leftLutTextureId,
                                                              c.rightLutTextureId, c.stereoMode,
                                                              c.alternateDistortion != 0);
        case ImageProcessingConfig::SOLVANE:
            return std::make_unique<SolvaneTextureProcessor>(c.outputSize, c.stereoMode);
        default: fail("Unhandled case");
    }
}

}  // namespace

bool TextureProcessorProvider::KeyLess::operator()(const ImageProcessingConfig& a,
                                                   const ImageProcessingConfig& b) const {
    return keyOf(a) < keyOf(b);
}

TextureProcessor* TextureProcessorProvider::getTextureProcessor(const ImageProcessingConfig& config) {
    NoOpTextureProcessor* noOp = sharedNoOp();
    if (auto found = processors_.find(config); found != processors_.end())
        return found->second.get();
    if (config.specsVer == ImageProcessingConfig::NONE)
        return noOp;
    // makeProcessor runs before emplace, so when it throws for an unknown generation the map stays
    // as it was.
    processors_.emplace(config, makeProcessor(config));
    auto stored = processors_.find(config);
    if (stored == processors_.end())
        fail("Reached the end of texture processor provider with no valid provider");
    return stored->second.get();
}

}  // namespace BV
