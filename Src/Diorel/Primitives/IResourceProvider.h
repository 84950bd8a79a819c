#pragma once
// Base of every resource provider: what a scene needs from outside its scene file (a
// native texture, a shader variant, a script, a file, a render object) reaches its user
// through one. A provider belongs to one scene, or to none for engine-shared resources;
// made for a scene it enters the scene's loading participants and resource manager for
// its lifetime. Consumers acquire the resource each time they use it.
//
// The typed templates: ResourceProvider<T> for resources without arguments and
// ResourceProviderWithArgs<T, Args> for those acquired with a key (a shader variant),
// both with acquire(), the chained provider and the activity test.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Common/IO/File.h"
#include "Src/Common/IO/FileInfo.h"
#include "Src/Common/Resources/IResource.h"
#include "Src/Diorel/Primitives/IDoesLoading.h"
#include "Src/Diorel/Core/IUseActivity.h"
#include "Src/Diorel/Primitives/LoadStatus.h"
#include "Src/Diorel/Core/Serialization/SerializableWithUID.h"

namespace BV::Diorel::Resources {

class IResourceProviderVisitor;
class ResourceManager;

class IResourceProvider : public Serialization::SerializableWithUID, public Infrastructure::IDoesLoading {
public:
    // Registers in the scene's loading list and resource manager; a null scene in neither.
    explicit IResourceProvider(Scene* scene);
    ~IResourceProvider() override;
    IResourceProvider(const IResourceProvider&) = delete;
    IResourceProvider& operator=(const IResourceProvider&) = delete;

    // Takes the reader's base folder; provider classes call it first in their own read.
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override = 0;
    // Drops what was loaded; the next load starts again.
    virtual void clear() = 0;
    virtual void visit(IResourceProviderVisitor* visitor) = 0;

    // True for "ScriptObject" and "Provider"; provider classes add their own names.
    bool isOfType(std::string_view name) const override;
    std::string_view getTypeName() const override { return "Provider.IResourceProvider"; }
    // "<ShortClassName>  loadStatus: <the base's own status>".
    std::string toString() const override;
    Resources::LoadStatus getLoadStatus() const override { return loadStatus_; }
    // The resources held now; the base holds none.
    virtual std::vector<Common::Resources::IResource*> getUnderlyingResources();

    bool isLoaded() const { return getLoadStatus() == LoadStatus::Loaded; }
    Scene* getScene() const { return scene_; }
    const std::string& getBaseDirectory() const { return baseDirectory_; }

    // A lens file's path: the base folder joined with the name ("~/" stands for the base
    // folder). Names that climb out with ".." are refused.
    std::string getFullFilename(const std::string& name) const;
    // Opens a file of the lens (location 0) or of the core resources (location 1); absolute
    // locations and ".." segments are refused; a missing file throws the file layer's error.
    IO::File readFile(const std::string& name, int32_t location) const;
    IO::File readFile(const IO::FileInfo& info) const;

    // The owning shared pointer as the given provider class.
    template <typename T>
    std::shared_ptr<T> sharedAs() {
        return std::dynamic_pointer_cast<T>(shared_from_this());
    }

    // "LoadStatus", "Provider", "loadStatus", "isLoaded".
    static void bindScript(Scripting::Binder& binder);

    // The acquisition consumers use: the provider's acquire with the arguments (none for
    // providers without arguments) and the load flag; the resource only once Loaded.
    template <typename Provider>
    static auto acquireWhenLoaded(Provider& provider, const typename Provider::Args& args, bool load) {
        return provider.acquire(args, load);
    }
    template <typename Provider>
    static auto acquireWhenLoaded(Provider& provider, bool load) {
        return provider.acquire(typename Provider::Args(), load);
    }

protected:
    LoadStatus loadStatus_ = LoadStatus::Loaded;
    std::string baseDirectory_;

private:
    Scene* scene_;
    std::weak_ptr<ResourceManager> resourceManager_;
};

// The empty argument of providers without arguments.
struct NoArgs {};

template <typename T>
struct AcquireResult {
    LoadStatus status = LoadStatus::Idle;
    // Set only while loaded; owned by the provider.
    T* resource = nullptr;
};

template <typename T>
class IResourceProviderNoArgs : public IResourceProvider {
public:
    using IResourceProvider::IResourceProvider;
    using Resource = T;
    using Args = NoArgs;
    virtual T* acquireInternal() = 0;
    T* acquireWith(const NoArgs&) { return acquireInternal(); }
};

template <typename T, typename A>
class IResourceProviderWithArgs : public IResourceProvider {
public:
    using IResourceProvider::IResourceProvider;
    using Resource = T;
    using Args = A;
    virtual T* acquireInternal(const A& args) = 0;
    T* acquireWith(const A& args) { return acquireInternal(args); }
};

// Thrown (and logged) when a provider reports Loaded but yields nothing.
[[noreturn]] void failLoadedWithoutResource(const IResourceProvider& provider);

template <typename I>
class ResourceProviderT : public I, public virtual Infrastructure::IUseActivity {
public:
    using Resource = typename I::Resource;
    using Args = typename I::Args;

    explicit ResourceProviderT(Scene* scene) : I(scene) { Infrastructure::IUseActivity::init(scene); }

    // With load: marks the provider active, loads with OnAcquire, and hands over to the
    // chained provider when there is one. Without load (bookkeeping) nothing starts.
    AcquireResult<Resource> acquire(const Args& args = Args(), bool load = true) {
        if (load)
            this->markActive();
        LoadStatus status = this->getLoadStatus();
        if (status != LoadStatus::Loaded && !load)
            return {status, nullptr};
        if (load)
            this->load(LoadHint::OnAcquire);
        if (chainedProvider)
            return chainedProvider->acquire(args, load);
        status = this->getLoadStatus();
        if (status != LoadStatus::Loaded)
            return {status, nullptr};
        if (Resource* resource = this->acquireWith(args))
            return {LoadStatus::Loaded, resource};
        failLoadedWithoutResource(*this);
    }

    std::vector<Common::Resources::IResource*> getUnderlyingResources() override {
        if constexpr (std::is_convertible_v<Resource*, Common::Resources::IResource*>)
            return {acquire(Args(), false).resource};
        else
            return {nullptr};
    }

    // A provider still loading counts as active, so the scene keeps it updated.
    bool wasActiveOnLastFrame() const override {
        if (this->getLoadStatus() == LoadStatus::Loading)
            return true;
        return Infrastructure::IUseActivity::wasActiveOnLastFrame();
    }

    const std::shared_ptr<ResourceProviderT>& getChainedProvider() const { return chainedProvider; }

protected:
    std::shared_ptr<ResourceProviderT> chainedProvider;
};

template <typename T>
using ResourceProvider = ResourceProviderT<IResourceProviderNoArgs<T>>;
template <typename T, typename Args>
using ResourceProviderWithArgs = ResourceProviderT<IResourceProviderWithArgs<T, Args>>;

}  // namespace BV::Diorel::Resources
