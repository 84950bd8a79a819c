/*
 * Turns a list of qualities into futures and has one job on the shared worker pool fulfil them,
 * one detector after another in list order, so an earlier quality is ready sooner. The calling
 * thread settles on a factory, sets up the promises and makes a first GL context that shares with
 * its current one. The worker derives the other contexts from that first one and hands each to
 * makeOne. The promises sit in a shared block because they must outlast the call.
 */
#include "Src/Tracking/FaceTracking/FaceDetector/FaceFeatureDetectorFactory.h"

#include "Src/Common/BrevantCoreContext.h"
#include "Src/Common/Threading/ThreadPool.h"
#include "Src/Tracking/FaceTracking/PlatformFaceDetector/FaceFeatureDetectorCIImage.h"

namespace BV::Tracking::Face {

namespace {

using Promises = std::vector<std::promise<std::shared_ptr<FaceFeatureDetectorBase>>>;

std::shared_ptr<FaceFeatureDetectorBase> makeOne(FaceFeatureDetectorFactory* factory,
                                                 IFaceFeatureDetector::DetectionQuality quality,
                                                 OpenGL::Context context,
                                                 const std::shared_ptr<Experiment::ExperimentProvider>& provider) {
    if (factory) {
        std::shared_ptr<FaceFeatureDetectorBase> detector(factory->makeDetector(quality, context, provider));
        // No detector of that quality: nobody else would free its context.
        if (!detector && context)
            OpenGL::deleteOpenGLContext(context);
        return detector;
    }
    return std::make_shared<FaceFeatureDetectorCIImage>(quality, context, provider);
}

}  // namespace

std::vector<FaceFeatureDetectorFactory::DetectorFuture> FaceFeatureDetectorFactory::createFaceFeatureDetector(
    const std::vector<DetectionQuality>& qualities, std::shared_ptr<FaceFeatureDetectorFactory> factory,
    std::shared_ptr<Experiment::ExperimentProvider> experimentProvider) {
    FaceFeatureDetectorCIImage::initScheduler();
    if (!factory)
        if (BrevantCoreContext* context = BrevantCoreContext::getContext(true))
            factory = context->faceFeatureDetectorFactory();
    auto promises = std::make_shared<Promises>(qualities.size());
    std::vector<DetectorFuture> futures;
    futures.reserve(qualities.size());
    // All futures are taken before the job starts, so this thread no longer touches the promises
    // once the worker may be fulfilling them.
    for (auto& promise : *promises)
        futures.push_back(promise.get_future());
    // Made here: it must share with the caller's current context. No current context, no contexts.
    const OpenGL::Context current = OpenGL::getOpenGLContext();
    const OpenGL::Context first = current ? OpenGL::createOpenGLContext(current) : nullptr;
    Threading::ThreadPool::sharedWorkerPool(Threading::ThreadPriority::Default)
        ->runAsync([factory = std::move(factory), qualities, experimentProvider = std::move(experimentProvider),
                    promises, first] {
            for (std::size_t i = 0; i < qualities.size(); ++i) {
                // Reset on each pass, so that the catch block frees only a context meant for this
                // detector. With three qualities, passes 0 and 1 create contexts that share with
                // first and pass 2 takes first itself. It goes last because its owner may free it,
                // and until then the others still need it to share with.
                OpenGL::Context context = nullptr;
                try {
                    // The last detector takes the first context; the others share with it.
                    context = first && i + 1 < qualities.size() ? OpenGL::createOpenGLContext(first) : first;
                    (*promises)[i].set_value(makeOne(factory.get(), qualities[i], context, experimentProvider));
                } catch (...) {
                    if (context)
                        OpenGL::deleteOpenGLContext(context);
                    (*promises)[i].set_exception(std::current_exception());
                }
            }
        });
    return futures;
}

}  // namespace BV::Tracking::Face
