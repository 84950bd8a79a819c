#include "Src/Diorel/Core/DiorelContext.h"

#include "Src/Common/BrevantCoreContext.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/IEngineExperiments.h"
#include "Src/Diorel/Core/FramebufferFetchBlacklist.h"
#include "Src/Diorel/Core/PersistentStorageCache.h"
#include "Src/Diorel/Core/ISceneRuntime.h"
#include "Src/Diorel/Core/Serialization/Factory.h"
#include "Src/PlatformSpecific/OpenGLContext.h"

namespace BV::Diorel {

namespace {
std::function<std::shared_ptr<Resolver>()>& glResolverFactory() {
    static std::function<std::shared_ptr<Resolver>()> factory;
    return factory;
}
std::function<std::shared_ptr<Resolver>()>& mtlResolverFactory() {
    static std::function<std::shared_ptr<Resolver>()> factory;
    return factory;
}
std::function<std::shared_ptr<Rendering::MtlContext>()>& mtlContextFactory() {
    static std::function<std::shared_ptr<Rendering::MtlContext>()> factory;
    return factory;
}
}  // namespace

namespace {
const ISceneRuntime*& installedRuntime() {
    static const ISceneRuntime* runtime = nullptr;
    return runtime;
}

int& preferredGraphicsApi() {
    static int api = 0;
    return api;
}

// Made on first request with the back end's resolver if it is installed; resources made
// before it was are given it on a later request.
Infrastructure::SharedResources& prepared(std::shared_ptr<Infrastructure::SharedResources>& resources,
                                          const std::shared_ptr<Resolver>& resolver) {
    const ISceneRuntime& runtime = DiorelContext::runtime();
    if (!resources) {
        resources = runtime.makeSharedResources(resolver);
    } else if (resolver && !runtime.hasResolver(*resources)) {
        runtime.adoptResolver(*resources, resolver);
    }
    return *resources;
}

Resolver* resolverOf(std::shared_ptr<Resolver>& slot, const std::function<std::shared_ptr<Resolver>()>& factory) {
    if (!slot && factory)
        slot = factory();
    return slot.get();
}
}  // namespace

void DiorelContext::initialise(const ISceneRuntime& runtime) {
    const ISceneRuntime*& installed = installedRuntime();
    if (installed && installed != &runtime)
        throw Exception("The scene framework's runtime is already initialised with another one");
    installed = &runtime;
}

const ISceneRuntime& DiorelContext::runtime() {
    if (const ISceneRuntime* installed = installedRuntime())
        return *installed;
    throw Exception(
        "The scene framework has no runtime: link the composition root vistrel_diorel_builtins, which "
        "initialises it (DiorelContext::initialise)");
}

bool DiorelContext::hasRuntime() { return installedRuntime() != nullptr; }

void DiorelContext::setPreferredGraphicsApi(int api) { preferredGraphicsApi() = api; }
int DiorelContext::getPreferredGraphicsApi() { return preferredGraphicsApi(); }

void DiorelContext::registerMtlResolverFactory(std::function<std::shared_ptr<Resolver>()> factory) {
    mtlResolverFactory() = std::move(factory);
}

void DiorelContext::registerMtlContextFactory(std::function<std::shared_ptr<Rendering::MtlContext>()> factory) {
    mtlContextFactory() = std::move(factory);
}

Rendering::MtlContext* DiorelContext::getMtlContext() {
    if (!mtlContext_ && mtlContextFactory())
        mtlContext_ = mtlContextFactory()();
    return mtlContext_.get();
}

void DiorelContext::registerGLResolverFactory(std::function<std::shared_ptr<Resolver>()> factory) {
    glResolverFactory() = std::move(factory);
}

DiorelContext::DiorelContext(BrevantCoreContext* engineContext) : engineContext_(engineContext) {
    // Render contexts made from now on ask the scene framework's blacklist. A context without
    // the runtime still serves its factory and experiments; its scenes fail at once.
    if (hasRuntime())
        runtime().contextMade();
}

// The members go in reverse order of declaration.
DiorelContext::~DiorelContext() = default;

DiorelContext* DiorelContext::current() {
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

Resolver* DiorelContext::getGLResolver() { return resolverOf(glResolver_, glResolverFactory()); }

Resolver* DiorelContext::getMtlResolver() { return resolverOf(mtlResolver_, mtlResolverFactory()); }

// The OpenGL resolver reads its capabilities from the context current when it is made. With
// none current (scenes built headless: tests, fuzzers, tools), or in a program that installs
// no OpenGL back end, the resources are made without one and take it on a later request; an
// installed back end that makes none with a context current leaves nothing to draw with.
Infrastructure::SharedResources& DiorelContext::getGLSharedResources() {
    if (!getGLResolver() && glResolverFactory() && OpenGL::getOpenGLContext())
        fail("glResolver is nullptr");
    return prepared(glSharedResources_, glResolver_);
}

Infrastructure::SharedResources& DiorelContext::getMtlSharedResources() {
    if (!getMtlResolver())
        fail("mtlResolver is nullptr");
    return prepared(mtlSharedResources_, mtlResolver_);
}

Infrastructure::PersistentStorageCache& DiorelContext::getPersistentStorageCache() {
    if (!persistentStorageCache_)
        persistentStorageCache_ = std::make_unique<Infrastructure::PersistentStorageCache>();
    return *persistentStorageCache_;
}

const Experiment::ExperimentProvider* DiorelContext::getExperimentProvider() const {
    return engineContext_ ? engineContext_->getExperimentProvider() : nullptr;
}

std::shared_ptr<Experiment::ExperimentProvider> DiorelContext::getSharedExperimentProvider() const {
    return engineContext_ ? engineContext_->getSharedExperimentProvider() : nullptr;
}

Experiments::IEngineExperiments& DiorelContext::getEngineExperiments() {
    if (!experiments_)
        experiments_ = Experiments::makeEngineExperiments(this);
    return *experiments_;
}

Experiments::FramebufferFetchWhitelistExperiment& DiorelContext::getFramebufferFetchWhitelistExperiment() {
    return getEngineExperiments().getFramebufferFetchWhitelistExperiment();
}

Experiments::LensLoadingStrategyExperiment& DiorelContext::getLensLoadingStrategyExperiment() {
    return getEngineExperiments().getLensLoadingStrategyExperiment();
}

Experiments::DozorIdovozExperiments& DiorelContext::getDozorIdovozExperiments() {
    return getEngineExperiments().getDozorIdovozExperiments();
}

void DiorelContext::clearOnLensSwitch() {
    if (mtlSharedResources_)
        runtime().clearCaches(*mtlSharedResources_);
    if (glSharedResources_)
        runtime().clearCaches(*glSharedResources_);
    if (persistentStorageCache_)
        persistentStorageCache_->clear();
}

}  // namespace BV::Diorel
