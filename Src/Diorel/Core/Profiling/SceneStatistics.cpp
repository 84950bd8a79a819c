#include "Src/Diorel/Core/Profiling/SceneStatistics.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/TimeMachine.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Core/ISceneRuntime.h"
#include "Src/OpenGL/GLRenderContext.h"
#include "Src/OpenGL/GLShaderCache.h"
#include "Src/PlatformSpecific/OpenGLContext.h"

#include <charconv>
#include <string>

namespace BV::Diorel::Profiling {

namespace {
double now() { return TimeMachine::_getAbsoluteTime(); }

void check(bool condition) { mAssert(condition, ""); }

// The shader cache of the current GL context; none without a context.
GLShaderCache* currentShaderCache() {
    if (!OpenGL::getOpenGLContext())
        return nullptr;
    GLRenderContext* context = GLRenderContext::getCurrent();
    return context ? context->getShaderCache() : nullptr;
}

// Fixed-point text that does not depend on the process's locale.
std::string fixed(double value, int precision) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("nan");
}
MetalShaderCounters (*&metalCounters())() {
    static MetalShaderCounters (*read)() = nullptr;
    return read;
}
}  // namespace

void registerMetalShaderCounters(MetalShaderCounters (*read)()) { metalCounters() = read; }

SceneStatisticsProcessor::SceneStatisticsProcessor(Scene* owner, SceneStatistics& record)
    : scene(owner), statistics(record) {
    check(scene != nullptr);
}

void SceneStatisticsProcessor::beginSceneUpdate() {
    statistics.scriptUpdateTime = 0.0;
    statistics.sceneUpdateCpuTime = now();
    check(sceneUpdateState == ENDED);
    sceneUpdateState = BEGUN;
}

void SceneStatisticsProcessor::endSceneUpdate() {
    statistics.sceneUpdateCpuTime = now() - statistics.sceneUpdateCpuTime;
    check(sceneUpdateState == BEGUN);
    sceneUpdateState = ENDED;
    check(scriptStartTimes.empty());
}

void SceneStatisticsProcessor::beginScriptUpdate(const BV::uid&) {
    scriptStartTimes.push_back(now());
    scriptUpdateState = BEGUN;
}

void SceneStatisticsProcessor::endScriptUpdate(const BV::uid&) {
    if (scriptStartTimes.empty()) {
        check(false);
        return;
    }
    const double start = scriptStartTimes.back();
    scriptStartTimes.pop_back();
    if (scriptStartTimes.empty())
        statistics.scriptUpdateTime += now() - start;
    scriptUpdateState = ENDED;
}

void SceneStatisticsProcessor::beginReadBinary() {
    readBinaryStart = now();
    check(readBinaryState == NOT_BEGUN);
    readBinaryState = BEGUN;
}

void SceneStatisticsProcessor::endReadBinary() {
    check(readBinaryState == BEGUN);
    readBinaryState = ENDED;
    statistics.readBinaryTime = now() - readBinaryStart;
}

void SceneStatisticsProcessor::beginSceneLoading() {
    sceneLoadingStart = now();
    check(sceneLoadingState == NOT_BEGUN);
    sceneLoadingState = BEGUN;
}

void SceneStatisticsProcessor::endSceneLoading() {
    check(sceneLoadingState == BEGUN);
    sceneLoadingState = ENDED;
    statistics.deserializationTime = now() - sceneLoadingStart;
}

void SceneStatisticsProcessor::beginResourcePreloading() {
    preloadStart = now();
    check(resourcePreloadState == NOT_BEGUN);
    resourcePreloadState = BEGUN;
    check(texturePreloadState == NOT_BEGUN);
    texturePreloadState = BEGUN;
}

void SceneStatisticsProcessor::endResourcePreloading() {
    if (resourcePreloadState == NOT_BEGUN) {
        check(false);
    } else if (resourcePreloadState == BEGUN) {
        statistics.resourcePreloadTime = now() - preloadStart;
        resourcePreloadState = ENDED;
    }
}

void SceneStatisticsProcessor::endTexturePreloading() {
    if (texturePreloadState == NOT_BEGUN) {
        check(false);
    } else if (texturePreloadState == BEGUN) {
        statistics.texturePreloadTime = now() - preloadStart;
        texturePreloadState = ENDED;
    }
}

void SceneStatisticsProcessor::skippedAnotherFrameDueToPreloading() { ++statistics.skippedPreloadFrames; }

void SceneStatisticsProcessor::beginTurnOn() {
    turnOnStart = now();
    check(turnOnState == NOT_BEGUN);
    turnOnState = BEGUN;
}

void SceneStatisticsProcessor::endTurnOn() {
    check(turnOnState == BEGUN);
    turnOnState = ENDED;
    const double end = now();
    statistics.turnOnTime = end - turnOnStart;
    statistics.lensLoadingTime = end - readBinaryStart;
}

void SceneStatisticsProcessor::beginFrame(std::uint32_t frame) {
    frameStart = now();
    if (GLShaderCache* cache = currentShaderCache()) {
        cacheCompiledStart = cache->compiledCount;
        cacheMemoryHitsStart = cache->memoryHitCount;
        cacheBinaryHitsStart = cache->binaryLoadCount;
        cacheTimeStart = cache->totalGetTime;
    }
    if (const auto read = metalCounters())
        metalStart = read();
    frameIndex = frame;
    frameState = BEGUN;
}

void SceneStatisticsProcessor::endFrame(std::uint32_t frame) {
    if (frame != frameIndex || frameState != BEGUN)
        return;
    frameState = ENDED;
    if (frame == 1)
        statistics.firstFrameTime = now() - frameStart;
    if (GLShaderCache* cache = currentShaderCache()) {
        statistics.shadersCompiled += cache->compiledCount - cacheCompiledStart;
        statistics.shadersFromCache += cache->memoryHitCount - cacheMemoryHitsStart;
        statistics.shadersFromBinaryCache += cache->binaryLoadCount - cacheBinaryHitsStart;
        statistics.shaderCacheTime += cache->totalGetTime - cacheTimeStart;
    }
    if (const auto read = metalCounters()) {
        const MetalShaderCounters current = read();
        const double libraries = current.libraryTime - metalStart.libraryTime;
        const double permutations = current.permutationTime - metalStart.permutationTime;
        statistics.shadersCompiled += current.compiled - metalStart.compiled;
        statistics.shadersFromCache += current.cacheHits - metalStart.cacheHits;
        statistics.metalShaderLibsTime += libraries;
        statistics.metalShaderPermutationTime += permutations;
        statistics.shaderCacheTime += libraries + permutations;
    }
}

void SceneStatisticsProcessor::updateResourcesInfo() {
    statistics.shadowTexturesCount = 0;
    DiorelContext::runtime().measureResources(*scene, statistics);
}

void SceneStatisticsProcessor::debugPrintInfo() const {
    if (!BV_LOG_IS_ON(LogType::INFO))
        return;
    const SceneStatistics& s = statistics;
    const auto line = [](const char* text) { BV_LOG_INFO("%s", text); };
    const auto count = [](const char* label, std::uint32_t value) { BV_LOG_INFO("Diorel: %s: %u\n", label, value); };
    const auto seconds = [](const char* label, double value) {
        BV_LOG_INFO("Diorel: %s: %s\n", label, fixed(value, 6).c_str());
    };
    const auto millis = [](const char* label, double value) {
        BV_LOG_INFO("Diorel: %s: %s ms\n", label, fixed(value * 1000.0, 2).c_str());
    };
    line("-----------------------------------------\n");
    line("Diorel resource usage stats:\n");
    count("texture memory usage", s.textureMemoryUsage);
    count("mesh memory usage", s.meshMemoryUsage);
    count("shadow textures count", s.shadowTexturesCount);
    seconds("scene update CPU elapsed time", s.sceneUpdateCpuTime);
    line("Diorel lens loading stats:\n");
    seconds("time spent reading binary", s.readBinaryTime);
    seconds("time spent deserializing", s.deserializationTime);
    seconds("total resource preload time", s.resourcePreloadTime);
    seconds("texture preload time", s.texturePreloadTime);
    seconds("turnOn time", s.turnOnTime);
    seconds("total lens loading time (binary+deserialization+turnOn)", s.lensLoadingTime);
    seconds("first frame time", s.firstFrameTime);
    line("Diorel shader compilation stats:\n");
    count("shaders got from cache", s.shadersFromCache);
    count("shaders got from binary cache", s.shadersFromBinaryCache);
    count("shaders compiled", s.shadersCompiled);
    millis("total ShaderCache time spent", s.shaderCacheTime);
    millis("Metal shaders libs time spent", s.metalShaderLibsTime);
    millis("Metal shaders permutation time spent", s.metalShaderPermutationTime);
    line("-----------------------------------------\n");
}

}  // namespace BV::Diorel::Profiling
