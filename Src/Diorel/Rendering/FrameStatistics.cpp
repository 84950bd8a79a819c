/*
 * Times frames, prerenders, cameras and joint work, counts what is drawn, and writes the result to
 * the log. Draw counters go straight into the shared statistics record while a frame runs.
 * Timings, camera figures and the joint and blend shape totals gather in the processor's own
 * fields first, and the next beginFrame copies them over. After a frame the record therefore holds
 * that frame's draw counters beside the times of the frame before it. Begin and end calls must
 * pair up, because several fields hold a start time between the two and a duration afterwards.
 */
#include "Src/Diorel/Rendering/FrameStatistics.h"

#include "Src/Common/Log.h"
#include "Src/Common/NumberText.h"
#include "Src/Common/TimeMachine.h"
#include "Src/Diorel/Rendering/FlatScene.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace BV::Diorel::Rendering {

namespace {
double now() { return TimeMachine::_getAbsoluteTime(); }

std::string fixed(double value) { return NumberText::fixed(value); }
}  // namespace

// Times, cameras, joint and blend shape counts and shader sources are left alone here. beginFrame
// has just overwritten all of these except the shader sources when it makes this call.
void NullFrameStatisticsProcessor::clearCounters() {
    if (!enabled)
        return;
    FrameStatistics& s = statistics;
    s.opaqueDrawCallCount = s.blendDrawCallCount = s.renderToTextureCount = 0;
    s.shadersBindCount = s.texturesBindCount = s.renderedVertexCount = s.renderedPrimitiveCount = 0;
    s.maxShaderLightCount = s.batchedLiquifyCount = s.activeFaceStretchCount = s.activeMeshVisualCount = 0;
    s.framebufferBinds.clear();
}

void NullFrameStatisticsProcessor::debugPrintInfo() const {
    if (!BV_LOG_IS_ON(LogType::INFO))
        return;
    const FrameStatistics& s = statistics;
    // Each list is joined into one string, an indented line per entry, so it goes out as a single
    // log message. An empty list prints only the prefix and a line break.
    std::string cameras, binds;
    for (const auto& camera : s.cameras)
        cameras += "\n    camera: time=" + fixed(camera.time) + " CPU time=" + fixed(camera.cpuTime) +
                   " GPU time=" + fixed(camera.gpuTime) + " FXAA=" + (camera.fxaa ? "true" : "false") +
                   " rendered vertex count=" + std::to_string(camera.renderedVertexCount) +
                   " rendered primitive count=" + std::to_string(camera.renderedPrimitiveCount);
    for (const auto& bind : s.framebufferBinds)
        binds += "\n    framebuffer bind:" + std::to_string(bind.id) + " width=" + std::to_string(bind.width) +
                 " height=" + std::to_string(bind.height) + " samples=" + std::to_string(bind.samples) +
                 " hasDepth=" + (bind.hasDepth ? "true" : "false") + " MSAA=" + (bind.msaa ? "true" : "false");
    // The value may be a number or a C string, so its type has to match the conversion in the
    // format passed beside it.
    const auto line = [](const char* format, auto value) {
        BVLogF(true, LogType::INFO, "Src/Diorel/Rendering/FrameStatistics", __func__, __LINE__, format, value);
    };
    // Seconds go in as text: "%f" would follow the process's decimal separator.
    const auto seconds = [&](const char* format, double value) { line(format, fixed(value).c_str()); };
    seconds("Diorel: frame time elapsed: %s\n", s.frameTime);
    seconds("Diorel: frame CPU time elapsed: %s\n", s.frameCpuTime);
    seconds("Diorel: frame GPU time elapsed: %s\n", s.frameGpuTime);
    line("Diorel: opaque drawcall count: %d\n", s.opaqueDrawCallCount);
    line("Diorel: blend drawcall count: %d\n", s.blendDrawCallCount);
    line("Diorel: render to texture count: %d\n", s.renderToTextureCount);
    line("Diorel: rendered vertex count: %d\n", s.renderedVertexCount);
    line("Diorel: rendered primitive count: %d\n", s.renderedPrimitiveCount);
    line("Diorel: rendered joints count: %d\n", s.renderedJointsCount);
    line("Diorel: rendered blendshapes count: %d\n", s.renderedBlendshapesCount);
    seconds("Diorel: joints processing time elapsed: %s\n", s.jointsProcessingTime);
    line("Diorel: batched liquify count: %d\n", s.batchedLiquifyCount);
    line("Diorel: active face stretch count: %d\n", s.activeFaceStretchCount);
    line("Diorel: active mesh visual count (exclude liquify and face stretch): %d\n", s.activeMeshVisualCount);
    line("Diorel: %s\n", cameras.c_str());
    line("Diorel: %s\n", binds.c_str());
    line("%s", "-----------------------------------------\n");
}

void ForwardRendererFrameStatisticsProcessor::beginFrame() {
    if (!enabled)
        return;
    statistics.cameras.clear();
    // The GPU time is the sum of this frame's camera times, not a running total.
    statistics.frameGpuTime = 0.0;
    // These records were gathered since the previous beginFrame, so they describe the finished
    // frame. The braces fill the camera entry by position and must follow its field order.
    for (const auto& record : cameraRecords) {
        statistics.cameras.push_back(
            {record.id, record.time, record.time, 0.0, record.fxaa, record.vertices, record.primitives});
        statistics.frameGpuTime += record.time;
    }
    cameraRecords.clear();
    // At this point frameTime is the duration that endFrame stored. It has to be copied out before
    // the same field takes the new frame's start time a few lines below.
    statistics.frameTime = statistics.frameCpuTime = frameTime;
    statistics.prerenderTime = prerenderTime;
    statistics.jointsProcessingTime = jointsTime;
    statistics.renderedJointsCount = jointsCount;
    statistics.renderedBlendshapesCount = blendshapesCount;
    clearCounters();
    frameTime = now();
    // endJointProcessing and the blend shape report add to these totals, so they restart at zero
    // once their values are published.
    jointsTime = 0.0;
    jointsCount = 0;
    blendshapesCount = 0;
}

void ForwardRendererFrameStatisticsProcessor::endFrame() {
    // The start time turns into a duration in place: begun at 12.000 and ended at 12.016, the
    // field goes from 12.000 to 0.016.
    if (enabled)
        frameTime = now() - frameTime;
}

void ForwardRendererFrameStatisticsProcessor::beginPrerender() {
    if (enabled)
        prerenderTime = now();
}

void ForwardRendererFrameStatisticsProcessor::endPrerender() {
    if (enabled)
        prerenderTime = now() - prerenderTime;
}

void ForwardRendererFrameStatisticsProcessor::beginCamera(const BV::uid& id) {
    // The time field holds the start until endCamera. The record stays last in the list, so
    // vertices and primitives reported meanwhile are credited to this camera.
    if (enabled)
        cameraRecords.push_back({id, now(), false, 0, 0});
}

void ForwardRendererFrameStatisticsProcessor::endCamera(bool fxaa) {
    // The list is empty when the processor was switched on after the camera had begun; there is
    // then no record to finish.
    if (!enabled || cameraRecords.empty())
        return;
    cameraRecords.back().time = now() - cameraRecords.back().time;
    cameraRecords.back().fxaa = fxaa;
}

void ForwardRendererFrameStatisticsProcessor::beginJointProcessing() {
    if (enabled)
        jointStart = now();
}

void ForwardRendererFrameStatisticsProcessor::endJointProcessing() {
    if (!enabled)
        return;
    // Several joint passes add up within a frame: passes of 2 ms and 3 ms give 5 ms and a count of
    // 2.
    jointsTime += now() - jointStart;
    ++jointsCount;
}

void ForwardRendererFrameStatisticsProcessor::reportFramebufferBind(std::uint32_t id, std::uint32_t width,
                                                                    std::uint32_t height, bool hasDepth,
                                                                    std::int32_t samples) {
    // The record's field order differs from the parameter order: samples comes before hasDepth. A
    // sample count above 0 marks the bind as multisampled.
    if (counting())
        statistics.framebufferBinds.push_back({id, width, height, samples, hasDepth, samples > 0});
}

void ForwardRendererFrameStatisticsProcessor::reportShaderLightCount(const FrameStatisticsLightCount& count) {
    // Keeps the largest total of any one report, not a sum over reports: 2+1+1 followed by 1+1+0
    // leaves 4.
    if (counting())
        statistics.maxShaderLightCount =
            std::max(statistics.maxShaderLightCount, count.pointLights + count.directionalLights + count.ambientLights);
}

void ForwardRendererFrameStatisticsProcessor::onNextVisual(VisualHandlerType type) {
    if (!counting())
        return;
    // The two flags set here govern the draws reported until the next visual. Face stretch and
    // liquify visuals have their own counters and their draws are left out; a screen clear turns
    // counting back on without counting as a mesh visual.
    switch (type) {
        case VisualHandlerType::ClearScreen: skipDrawCounts = skipGeometryCounts = false; break;
        case VisualHandlerType::FaceStretchVisual:
            ++statistics.activeFaceStretchCount;
            skipDrawCounts = skipGeometryCounts = true;
            break;
        case VisualHandlerType::LiquifyVisual:
            ++statistics.batchedLiquifyCount;
            skipDrawCounts = skipGeometryCounts = true;
            break;
        default:
            ++statistics.activeMeshVisualCount;
            skipDrawCounts = skipGeometryCounts = false;
            break;
    }
}

void ForwardRendererFrameStatisticsProcessor::incrementDrawCalls(bool blend) {
    if (!counting() || skipDrawCounts)
        return;
    ++(blend ? statistics.blendDrawCallCount : statistics.opaqueDrawCallCount);
}

void ForwardRendererFrameStatisticsProcessor::incrementRenderedVertexCount(std::uint64_t byteSize, std::uint64_t first,
                                                                           std::uint64_t vertexSize) {
    // A vertex size of 0 counts nothing rather than dividing by it.
    if (!counting() || first != 0 || skipGeometryCounts || vertexSize == 0)
        return;
    // 1200 bytes at 24 bytes a vertex give 50 vertices, and a partial vertex at the end is
    // dropped. Only a report whose first is 0 gets this far. The same number goes to the frame and
    // to the camera begun last.
    const auto vertices = static_cast<std::uint32_t>(byteSize / vertexSize);
    statistics.renderedVertexCount += vertices;
    if (!cameraRecords.empty())
        cameraRecords.back().vertices += vertices;
}

void ForwardRendererFrameStatisticsProcessor::incrementRenderedPrimitiveCount(std::uint32_t count) {
    if (!counting() || skipGeometryCounts)
        return;
    statistics.renderedPrimitiveCount += count;
    if (!cameraRecords.empty())
        cameraRecords.back().primitives += count;
}

}  // namespace BV::Diorel::Rendering
