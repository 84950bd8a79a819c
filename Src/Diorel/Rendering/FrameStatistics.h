/*
 * Defines the per-frame record and two processors behind one virtual interface, so the renderer
 * can report at every step and the installed processor decides what is measured. The base class
 * holds a reference to the record and the enabled and paused switches. The derived class adds
 * start times and running totals, which need several calls to work out and reach the record at the
 * next beginFrame. The record is not owned, so it has to outlive the processor.
 */
#pragma once
// What the renderer did in a frame, and the processors it reports to: the null
// processor (the interface, which ignores every report) and the counting one.

#include "Src/Diorel/Graphics/FlatIds.h"
#include "Src/Diorel/Core/Uid.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace BV::Diorel::Rendering {

class FlatContent;
class INativeShader;
enum class VisualHandlerType : std::uint8_t;

// beginFrame fills this by position, so moving or inserting a field here shifts values into the
// wrong members wherever the types happen to convert.
struct FrameStatisticsCamera {
    BV::uid id;
    double time = 0.0;
    double cpuTime = 0.0;
    double gpuTime = 0.0;
    bool fxaa = false;
    std::uint32_t renderedVertexCount = 0;
    std::uint32_t renderedPrimitiveCount = 0;
};

// Filled by position in reportFramebufferBind, which derives msaa from samples being above 0.
struct FrameStatisticsFramebufferBind {
    std::uint32_t id = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t samples = 0;
    bool hasDepth = false;
    bool msaa = false;
};

// The three counts of one report are added together before they are compared with the frame's
// maximum.
struct FrameStatisticsLightCount {
    std::uint32_t pointLights = 0;
    std::uint32_t directionalLights = 0;
    std::uint32_t ambientLights = 0;
};

// One collected shader: its two source texts and its variant key's hash.
struct FrameStatisticsShaderSource {
    std::string vertexSource;
    std::string fragmentSource;
    std::uint64_t hash = 0;
};

// Collected shader sources by visual id, then by pass id; no processor of this engine fills it.
using FrameStatisticsShaderSources =
    std::unordered_map<std::uint16_t, std::unordered_map<std::uint16_t, std::vector<FrameStatisticsShaderSource>>>;

// Two groups with different lifetimes share this record: counters that clearCounters zeroes as a
// frame begins, and times, cameras, joint and blend shape counts that beginFrame replaces with the
// finished frame's values.
struct FrameStatistics {
    std::uint32_t opaqueDrawCallCount = 0;
    std::uint32_t blendDrawCallCount = 0;
    std::uint32_t renderToTextureCount = 0;
    double frameTime = 0.0;
    double frameCpuTime = 0.0;
    double frameGpuTime = 0.0;
    double prerenderTime = 0.0;
    double jointsProcessingTime = 0.0;
    std::uint32_t renderedJointsCount = 0;
    std::uint32_t shadersBindCount = 0;
    std::uint32_t texturesBindCount = 0;
    std::uint32_t renderedVertexCount = 0;
    std::uint32_t renderedPrimitiveCount = 0;
    std::uint32_t renderedBlendshapesCount = 0;
    // The highest light total that any single report of the frame gave, counting point,
    // directional and ambient lights together.
    std::uint32_t maxShaderLightCount = 0;
    std::uint32_t batchedLiquifyCount = 0;
    std::uint32_t activeFaceStretchCount = 0;
    // Visuals announced through onNextVisual, apart from screen clears, face stretches and
    // liquifies.
    std::uint32_t activeMeshVisualCount = 0;
    std::vector<FrameStatisticsCamera> cameras;
    std::vector<FrameStatisticsFramebufferBind> framebufferBinds;
    FrameStatisticsShaderSources shaderSources;
};

class NullFrameStatisticsProcessor {
public:
    explicit NullFrameStatisticsProcessor(FrameStatistics& statistics) : statistics(statistics) {}
    virtual ~NullFrameStatisticsProcessor() = default;

    virtual void beginFrame() {}
    virtual void endFrame() {}
    virtual void beginPrerender() {}
    virtual void endPrerender() {}
    virtual void beginCamera(const BV::uid&) {}
    virtual void endCamera(bool) {}
    virtual void beginJointProcessing() {}
    virtual void endJointProcessing() {}
    virtual void incrementRenderedBlendshapesCount() {}
    virtual void reportFramebufferBind(std::uint32_t, std::uint32_t, std::uint32_t, bool, std::int32_t) {}
    virtual void reportShaderLightCount(const FrameStatisticsLightCount&) {}
    virtual void onNextVisual(VisualHandlerType) {}
    virtual void incrementDrawCalls(bool) {}
    virtual void incrementRenderedVertexCount(std::uint64_t, std::uint64_t, std::uint64_t) {}
    virtual void incrementRenderedPrimitiveCount(std::uint32_t) {}
    virtual void incrementShadersBindCount() {}
    virtual void incrementTexturesBindCount() {}
    virtual void incrementRenderToTextureCount() {}
    virtual void collectShaderSource(const FlatContent&, FlatVisualId, FlatPassId, INativeShader*) {}

    void setIsEnabled(bool value) { enabled = value; }
    bool getIsEnabled() const { return enabled; }
    // Pausing stops only the reports that ask counting(). Timings look at the enabled switch alone
    // and keep running, so a pair that straddles a pause still ends correctly.
    void setIsPaused(bool value) { paused = value; }
    bool getIsPaused() const { return paused; }
    void setIsShaderSourceEnabled(bool value) { shaderSourceEnabled = value; }
    bool getIsShaderSourceEnabled() const { return shaderSourceEnabled; }
    // The running frame's counters; only while enabled.
    void clearCounters();
    // The record in the engine log at information level.
    void debugPrintInfo() const;

protected:
    // Both conditions are needed: a paused processor is still enabled, and the pause must not
    // disturb its timings.
    bool counting() const { return enabled && !paused; }

    FrameStatistics& statistics;
    // Starts off, so the frame, camera and joint timings do nothing until setIsEnabled(true).
    bool enabled = false;
    bool paused = false;
    bool shaderSourceEnabled = false;
};

class ForwardRendererFrameStatisticsProcessor : public NullFrameStatisticsProcessor {
public:
    using NullFrameStatisticsProcessor::NullFrameStatisticsProcessor;

    void beginFrame() override;
    void endFrame() override;
    void beginPrerender() override;
    void endPrerender() override;
    void beginCamera(const BV::uid& id) override;
    void endCamera(bool fxaa) override;
    void beginJointProcessing() override;
    void endJointProcessing() override;
    // Adds to the processor's own total, not to the record; beginFrame publishes the total and
    // sets it back to zero.
    void incrementRenderedBlendshapesCount() override { ++blendshapesCount; }
    void reportFramebufferBind(std::uint32_t id, std::uint32_t width, std::uint32_t height, bool hasDepth,
                               std::int32_t samples) override;
    void reportShaderLightCount(const FrameStatisticsLightCount& count) override;
    void onNextVisual(VisualHandlerType type) override;
    void incrementDrawCalls(bool blend) override;
    void incrementRenderedVertexCount(std::uint64_t byteSize, std::uint64_t first, std::uint64_t vertexSize) override;
    void incrementRenderedPrimitiveCount(std::uint32_t count) override;
    void incrementShadersBindCount() override { ++statistics.shadersBindCount; }
    void incrementTexturesBindCount() override { ++statistics.texturesBindCount; }
    void incrementRenderToTextureCount() override { ++statistics.renderToTextureCount; }

private:
    struct CameraRecord {
        BV::uid id;
        // The start time between beginCamera and endCamera, and the elapsed time after that.
        double time = 0.0;
        bool fxaa = false;
        std::uint32_t vertices = 0;
        std::uint32_t primitives = 0;
    };
    std::vector<CameraRecord> cameraRecords;
    // Start time while the frame runs, duration once endFrame has been called; prerenderTime works
    // the same way.
    double frameTime = 0.0;
    double prerenderTime = 0.0;
    // Kept apart from jointsTime because that one sums several begin and end pairs in a frame and
    // cannot hold a start time as well.
    double jointStart = 0.0;
    double jointsTime = 0.0;
    std::uint32_t jointsCount = 0;
    std::uint32_t blendshapesCount = 0;
    // Set by onNextVisual for the visual being drawn and read by the draw, vertex and primitive
    // reports that follow it.
    bool skipDrawCounts = false;
    bool skipGeometryCounts = false;
};

}  // namespace BV::Diorel::Rendering
