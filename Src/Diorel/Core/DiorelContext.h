#pragma once
// The scene framework's process-wide context: the type factory, the shared GPU
// resources of both back ends, the persistent-storage cache and the experiment readers,
// each made on first use.

#include <functional>
#include <memory>

namespace BV {
class BrevantCoreContext;
}
namespace BV::Experiment {
class ExperimentProvider;
}

namespace BV::Diorel {
class ISceneRuntime;
class Resolver;
namespace Experiments {
class FramebufferFetchWhitelistExperiment;
class LensLoadingStrategyExperiment;
class DozorIdovozExperiments;
class IEngineExperiments;
}  // namespace Experiments
namespace Serialization {
class Factory;
}
namespace Rendering {
class MtlContext;
}
namespace Infrastructure {
class SharedResources;
class PersistentStorageCache;
}  // namespace Infrastructure

class DiorelContext {
public:
    // `engineContext` (which owns this one) supplies the experiment provider; none: no provider.
    explicit DiorelContext(BrevantCoreContext* engineContext = nullptr);
    ~DiorelContext();
    DiorelContext(const DiorelContext&) = delete;
    DiorelContext& operator=(const DiorelContext&) = delete;

    // The context of the current engine context, made on first request.
    static DiorelContext* current();

    // The composition root hands the scene framework its runtime once, before any scene is
    // made (static: every engine context's framework shares it). `runtime` outlives every
    // scene; a second call replaces the first only with the same object.
    static void initialise(const ISceneRuntime& runtime);
    // The runtime; throws BV::Exception naming the missing composition root when none was
    // handed over.
    static const ISceneRuntime& runtime();
    static bool hasRuntime();

    Serialization::Factory& getFactory();
    // The OpenGL back end installs the factory of its resolver here; shared
    // resources made before that (or without it) have no resolver.
    static void registerGLResolverFactory(std::function<std::shared_ptr<Resolver>()> factory);
    // The same for the Metal back end.
    static void registerMtlResolverFactory(std::function<std::shared_ptr<Resolver>()> factory);
    // Every lens context made afterwards takes the Metal back end (1) rather than the one its
    // lens asks for (0, the default).
    static void setPreferredGraphicsApi(int api);
    // The Metal back end installs how its context is made; without it there is none.
    static void registerMtlContextFactory(std::function<std::shared_ptr<Rendering::MtlContext>()> factory);
    static int getPreferredGraphicsApi();
    Infrastructure::SharedResources& getGLSharedResources();
    Infrastructure::SharedResources& getMtlSharedResources();
    // The back ends' resolvers, made on first request by the installed factory and shared
    // with the back end's shared resources; null while no back end is installed.
    Resolver* getGLResolver();
    Resolver* getMtlResolver();
    // The Metal context, made on first request by the installed factory and kept for this
    // context's life (a lens switch keeps it); null while no Metal back end is installed.
    Rendering::MtlContext* getMtlContext();
    // The third resolver slot holds no back end.
    Resolver* getNullResolver() const { return nullptr; }
    Infrastructure::PersistentStorageCache& getPersistentStorageCache();
    // The engine context's experiment provider (null without one).
    const Experiment::ExperimentProvider* getExperimentProvider() const;
    // The same provider, shared with whoever keeps it (empty: none).
    std::shared_ptr<Experiment::ExperimentProvider> getSharedExperimentProvider() const;
    Experiments::FramebufferFetchWhitelistExperiment& getFramebufferFetchWhitelistExperiment();
    Experiments::LensLoadingStrategyExperiment& getLensLoadingStrategyExperiment();
    Experiments::DozorIdovozExperiments& getDozorIdovozExperiments();
    // The three readers together; BV::Exception naming the scene systems' library when its
    // start-up did not install them.
    Experiments::IEngineExperiments& getEngineExperiments();
    // Empties caches of what exists; creates nothing.
    void clearOnLensSwitch();

private:
    BrevantCoreContext* engineContext_;
    // Released from the last member up, the factory last. Each set of shared resources
    // shares its resolver, so releasing the resolvers first frees neither early.
    std::unique_ptr<Serialization::Factory> factory_;
    // Shared: their class lives above the scene core (the runtime makes them).
    std::shared_ptr<Infrastructure::SharedResources> glSharedResources_;
    std::shared_ptr<Infrastructure::SharedResources> mtlSharedResources_;
    // Made on first use by the maker the scene systems install (IEngineExperiments.h).
    std::unique_ptr<Experiments::IEngineExperiments> experiments_;
    std::shared_ptr<Resolver> glResolver_;
    std::shared_ptr<Resolver> mtlResolver_;
    std::shared_ptr<Rendering::MtlContext> mtlContext_;
    std::unique_ptr<Infrastructure::PersistentStorageCache> persistentStorageCache_;
};

}  // namespace BV::Diorel
