/*
 * Turns paired begin and end calls into durations and counts in a SceneStatistics record that
 * lives outside the processor. A begin call keeps a start time or a snapshot of running totals,
 * and its end call stores or adds the difference. Loading steps are meant to run once per
 * processor, while scene updates, script updates and frames repeat. Shader figures come from the
 * current GL context's cache and from an optional Metal reader, and both are summed into the same
 * record.
 */
#include "Src/Diorel/Core/Profiling/SceneStatistics.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/NumericLocale.h"
#include "Src/Common/TimeMachine.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Core/ISceneRuntime.h"
#include "Src/OpenGL/GLRenderContext.h"
#include "Src/OpenGL/GLShaderCache.h"
#include "Src/PlatformSpecific/OpenGLContext.h"

#include <string>

namespace BV::Diorel::Profiling {

namespace {
double now() { return TimeMachine::_getAbsoluteTime(); }

void check(bool condition) { mAssert(condition, ""); }

// The shader cache of the current GL context; none without a context.
GLShaderCache* currentShaderCache() {
    // Without a current platform context the GL render context is not asked at all; callers take
    // null to mean that there is nothing to count.
    if (!OpenGL::getOpenGLContext())
        return nullptr;
    GLRenderContext* context = GLRenderContext::getCurrent();
    return context ? context->getShaderCache() : nullptr;
}

// Returns a reference to the one stored function pointer, so the same call serves to install a
// reader and to fetch it. Being a local static, it is ready even when a registration runs during
// static initialisation.
MetalShaderCounters (*&metalCounters())() {
    static MetalShaderCounters (*read)() = nullptr;
    return read;
}
}  // namespace

void registerMetalShaderCounters(MetalShaderCounters (*read)()) { metalCounters() = read; }

// Keeps a reference to the record, which has to outlive the processor. The scene pointer is
// dereferenced later, in updateResourcesInfo.
SceneStatisticsProcessor::SceneStatisticsProcessor(Scene* owner, SceneStatistics& record)
    : scene(owner), statistics(record) {
    check(scene != nullptr);
}

void SceneStatisticsProcessor::beginSceneUpdate() {
    statistics.scriptUpdateTime = 0.0;
    // Between begin and end this field holds the start time, not a duration: begun at 100.000 and
    // ended at 100.016, it goes from 100.000 to 0.016.
    statistics.sceneUpdateCpuTime = now();
    check(sceneUpdateState == ENDED);
    sceneUpdateState = BEGUN;
}

void SceneStatisticsProcessor::endSceneUpdate() {
    statistics.sceneUpdateCpuTime = now() - statistics.sceneUpdateCpuTime;
    check(sceneUpdateState == BEGUN);
    sceneUpdateState = ENDED;
    // Script updates opened during the scene update have to be closed by now; a start time left
    // behind would keep later script updates from counting as outermost.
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
    // Time is added by the pop that empties the stack. With an outer update from 10.0 to 11.0 and
    // a nested one from 10.2 to 10.5, the nested end leaves one start behind and adds nothing; the
    // outer end then adds 1.0, not 1.3.
    if (scriptStartTimes.empty())
        statistics.scriptUpdateTime += now() - start;
    scriptUpdateState = ENDED;
}

void SceneStatisticsProcessor::beginReadBinary() {
    readBinaryStart = now();
    // The state never goes back to NOT_BEGUN, so a second read on the same processor is reported.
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
    // One start time serves both preloads, which end separately: begun at 5.0, with textures done
    // at 5.4 and resources at 5.9, they record 0.4 and 0.9.
    preloadStart = now();
    check(resourcePreloadState == NOT_BEGUN);
    resourcePreloadState = BEGUN;
    check(texturePreloadState == NOT_BEGUN);
    texturePreloadState = BEGUN;
}

void SceneStatisticsProcessor::endResourcePreloading() {
    // An end without a begin is reported and records nothing; a repeated end passes silently and
    // keeps the first time.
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
    // Counted from the start of the binary read, so gaps between the loading steps are included: a
    // read begun at 2.0 and a turn-on from 3.0 to 3.5 give 1.5 here and 0.5 for the turn-on. This
    // relies on an earlier beginReadBinary.
    statistics.lensLoadingTime = end - readBinaryStart;
}

void SceneStatisticsProcessor::beginFrame(std::uint32_t frame) {
    frameStart = now();
    // The counters are running totals, so their values are noted here and endFrame adds what they
    // grew by.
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
    // An end for another frame, or a second end for the same one, is dropped, so no growth is
    // added twice.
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
        // Unsigned subtraction stays right even if the counter wraps within the frame: from
        // 4294967295 to 1 gives 2.
        statistics.shadersCompiled += current.compiled - metalStart.compiled;
        statistics.shadersFromCache += current.cacheHits - metalStart.cacheHits;
        statistics.metalShaderLibsTime += libraries;
        statistics.metalShaderPermutationTime += permutations;
        // Metal's two times also go into the common total: 0.010 s for libraries and 0.004 s for
        // permutations add 0.014 s.
        statistics.shaderCacheTime += libraries + permutations;
    }
}

void SceneStatisticsProcessor::updateResourcesInfo() {
    statistics.shadowTexturesCount = 0;
    DiorelContext::runtime().measureResources(*scene, statistics);
}

void SceneStatisticsProcessor::debugPrintInfo() const {
    // Leaves before the locale is switched and the lines are formatted.
    if (!BV_LOG_IS_ON(LogType::INFO))
        return;
    const SceneStatistics& s = statistics;
    // The log formats on this thread: its numbers are written the same under any locale.
    NumericLocale::CInThisThread cLocale;
    BV_LOG_INFO("-----------------------------------------\n");
    BV_LOG_INFO("Diorel resource usage stats:\n");
    BV_LOG_INFO("Diorel: texture memory usage: %d\n", static_cast<int>(s.textureMemoryUsage));
    BV_LOG_INFO("Diorel: mesh memory usage: %d\n", static_cast<int>(s.meshMemoryUsage));
    BV_LOG_INFO("Diorel: shadow textures count: %d\n", static_cast<int>(s.shadowTexturesCount));
    BV_LOG_INFO("Diorel: scene update CPU elapsed time: %f\n", s.sceneUpdateCpuTime);
    BV_LOG_INFO("Diorel lens loading stats:\n");
    BV_LOG_INFO("Diorel: time spent reading binary: %f\n", s.readBinaryTime);
    BV_LOG_INFO("Diorel: time spent deserializing: %f\n", s.deserializationTime);
    BV_LOG_INFO("Diorel: total resource preload time: %f\n", s.resourcePreloadTime);
    BV_LOG_INFO("Diorel: texture preload time: %f\n", s.texturePreloadTime);
    BV_LOG_INFO("Diorel: turnOn time: %f\n", s.turnOnTime);
    BV_LOG_INFO("Diorel: total lens loading time (binary+deserialization+turnOn): %f\n", s.lensLoadingTime);
    BV_LOG_INFO("Diorel: first frame time: %f\n", s.firstFrameTime);
    BV_LOG_INFO("Diorel shader compilation stats:\n");
    BV_LOG_INFO("Diorel: shaders got from cache: %d\n", static_cast<int>(s.shadersFromCache));
    BV_LOG_INFO("Diorel: shaders got from binary cache: %d\n", static_cast<int>(s.shadersFromBinaryCache));
    BV_LOG_INFO("Diorel: shaders compiled: %d\n", static_cast<int>(s.shadersCompiled));
    // Kept in seconds, printed in milliseconds: 0.0123 becomes 12.30 ms.
    BV_LOG_INFO("Diorel: total ShaderCache time spent: %.2f ms\n", s.shaderCacheTime * 1000.0);
    BV_LOG_INFO("Diorel: Metal shaders libs time spent: %.2f ms\n", s.metalShaderLibsTime * 1000.0);
    BV_LOG_INFO("Diorel: Metal shaders permutation time spent: %.2f ms\n", s.metalShaderPermutationTime * 1000.0);
    BV_LOG_INFO("-----------------------------------------\n");
}

}  // namespace BV::Diorel::Profiling
