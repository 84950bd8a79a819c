#pragma once
// The OpenGL renderer's frame-statistics processor: it counts nothing (the null processor's
// reports) and only empties the record's shader-source table when a frame starts.

#include "Src/Diorel/Rendering/FrameStatistics.h"
#include "Src/Diorel/Rendering/OpenGL/GLObject.h"

namespace BV::Diorel::Rendering {

class GLFrameStatisticsProcessor final : public NullFrameStatisticsProcessor, public GLObject {
public:
    using NullFrameStatisticsProcessor::NullFrameStatisticsProcessor;

    void beginFrame() override {
        if (!statistics.shaderSources.empty())
            statistics.shaderSources.clear();
    }
};

}  // namespace BV::Diorel::Rendering
