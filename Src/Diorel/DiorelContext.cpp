/*
 * Creates the engine's shared services on first request and keeps them for the life of the
 * context: the serialization factory, one set of shared resources for GL and one for Metal, the
 * persistent storage cache and the experiments. The resolver factories and the preferred graphics
 * API are process-wide statics, so they can be set before a context exists and serve later ones
 * too. The getters take no lock, so first calls must not run at the same time.
 */
#include "Src/Diorel/DiorelContext.h"

#include "Src/Common/BrevantCoreContext.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/EngineExperiments.h"
#include "Src/Diorel/Infrastructure/PersistentStorageCache.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/FramebufferFetchBlacklist.h"
#include "Src/Diorel/Serialization/Factory.h"

namespace BV::Diorel {

namespace {
// A function-local static is built on the first call, so a setter that runs during another source
// file's static initialization still finds it constructed.
std::function<std::shared_ptr<Resolver>()>& glResolverFactory() {
    static std::function<std::shared_ptr<Resolver>()> factory;
    return factory;
}
std::function<std::shared_ptr<Resolver>()>& mtlResolverFactory() {
    static std::function<std::shared_ptr<Resolver>()> factory;
    return factory;
}
}  // namespace

namespace {
// Stays 0 until set; the number is stored as given, without a range check.
int& preferredGraphicsApi() {
    static int api = 0;
    return api;
}
}  // namespace

void DiorelContext::setPreferredGraphicsApi(int api) { preferredGraphicsApi() = api; }
int DiorelContext::getPreferredGraphicsApi() { return preferredGraphicsApi(); }

// Resources that already hold a resolver keep it; those made without one pick up the new factory
// at the next getMtlSharedResources().
void DiorelContext::setMtlResolverFactory(std::function<std::shared_ptr<Resolver>()> factory) {
    mtlResolverFactory() = std::move(factory);
}

void DiorelContext::setGLResolverFactory(std::function<std::shared_ptr<Resolver>()> factory) {
    glResolverFactory() = std::move(factory);
}

DiorelContext::DiorelContext(BrevantCoreContext* engineContext) : engineContext_(engineContext) {
    // Render contexts made from now on ask the scene framework's blacklist.
    Rendering::FramebufferFetchBlacklist::install();
}

DiorelContext::~DiorelContext() {
    // The explicit order releases the cache first and the factory last, whatever order the members
    // are declared in. The experiments go with the members, after this body.
    persistentStorageCache_.reset();
    mtlSharedResources_.reset();
    glSharedResources_.reset();
    factory_.reset();
}

DiorelContext* DiorelContext::current() {
    // A missing engine context and a missing Diorel context both end in the assertion below.
    auto* engineContext = BrevantCoreContext::getContext(true);
    auto* context = engineContext ? engineContext->getDiorelContext(true) : nullptr;
    if (!context)
        mAssert(false, "DiorelContext cannot be nullptr.");
    return context;
}

std::shared_ptr<DiorelContext> makeDiorelContext(BrevantCoreContext* engineContext) {
    return std::make_shared<DiorelContext>(engineContext);
}

Serialization::Factory& DiorelContext::getFactory() {
    if (!factory_)
        factory_ = std::make_unique<Serialization::Factory>();
    return *factory_;
}

Infrastructure::SharedResources& DiorelContext::getGLSharedResources() {
    // Asked for before a factory is set, the resources start with a null resolver. Once
    // setGLResolverFactory() has run, the next call takes the second branch and gives the same
    // object its resolver, so references handed out earlier stay valid. A factory that returned
    // null is asked again on the next call.
    if (!glSharedResources_)
        glSharedResources_ = std::make_unique<Infrastructure::SharedResources>(
            glResolverFactory() ? glResolverFactory()() : std::shared_ptr<Resolver>());
    else if (!glSharedResources_->getResolver() && glResolverFactory())
        glSharedResources_->adoptResolver(glResolverFactory()());
    return *glSharedResources_;
}

Infrastructure::SharedResources& DiorelContext::getMtlSharedResources() {
    // The same late adoption as for GL, with a separate factory and a separate object.
    if (!mtlSharedResources_)
        mtlSharedResources_ = std::make_unique<Infrastructure::SharedResources>(
            mtlResolverFactory() ? mtlResolverFactory()() : std::shared_ptr<Resolver>());
    else if (!mtlSharedResources_->getResolver() && mtlResolverFactory())
        mtlSharedResources_->adoptResolver(mtlResolverFactory()());
    return *mtlSharedResources_;
}

Infrastructure::PersistentStorageCache& DiorelContext::getPersistentStorageCache() {
    if (!persistentStorageCache_)
        persistentStorageCache_ = std::make_unique<Infrastructure::PersistentStorageCache>();
    return *persistentStorageCache_;
}

const Experiment::ExperimentProvider* DiorelContext::getExperimentProvider() const {
    return engineContext_ ? engineContext_->getExperimentProvider() : nullptr;
}

Experiments::FramebufferFetchWhitelistExperiment& DiorelContext::getFramebufferFetchWhitelistExperiment() {
    if (!framebufferFetchWhitelistExperiment_)
        framebufferFetchWhitelistExperiment_ = std::make_unique<Experiments::FramebufferFetchWhitelistExperiment>();
    return *framebufferFetchWhitelistExperiment_;
}

Experiments::LensLoadingStrategyExperiment& DiorelContext::getLensLoadingStrategyExperiment() {
    if (!lensLoadingStrategyExperiment_)
        lensLoadingStrategyExperiment_ = std::make_unique<Experiments::LensLoadingStrategyExperiment>(this);
    return *lensLoadingStrategyExperiment_;
}

Experiments::DozorIdovozExperiments& DiorelContext::getDozorIdovozExperiments() {
    if (!dozorIdovozExperiments_)
        dozorIdovozExperiments_ = std::make_unique<Experiments::DozorIdovozExperiments>(this);
    return *dozorIdovozExperiments_;
}

// Tests the pointers instead of calling the getters, which would create the services just to empty
// them. The objects themselves survive, so references to them remain usable; the factory and the
// experiments are untouched.
void DiorelContext::clearOnLensSwitch() {
    if (mtlSharedResources_)
        mtlSharedResources_->clearCaches();
    if (glSharedResources_)
        glSharedResources_->clearCaches();
    if (persistentStorageCache_)
        persistentStorageCache_->clear();
}

}  // namespace BV::Diorel
