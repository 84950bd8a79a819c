/*
 * Tests the common base of resource providers, the manager that sums up their memory, and the
 * owner that deletes files. A fake provider lets each test choose the load status, the resource
 * and whether acquiring throws, and it records every load request. Providers made with a scene
 * register themselves with its registry and manager, so the manager tests only create providers
 * and ask for totals. The file tests build real folders, with a file outside the lens that must
 * stay unreachable.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Src/Common/ExceptionBase.h"
#include "testing/base/TempFolder.h"
#include "testing/base/WorkingFolder.h"
#include "Src/Diorel/Primitives/FileOwner.h"
#include "Src/Diorel/Core/TypedEntityList.h"
#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Primitives/IResourceProvider.h"
#include "Src/Diorel/Primitives/ResourceManager.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Resources;
using BV::Common::Resources::ResourceType;

namespace {
// Reports a chosen size and type, so the expected totals can be worked out by hand.
class FakeResource : public BV::Common::Resources::IResource {
public:
    FakeResource(unsigned bytes, ResourceType type) : bytes_(bytes), type_(type) {}
    unsigned memoryUsage() const override { return bytes_; }
    int getResourceType() const override { return static_cast<int>(type_); }

private:
    unsigned bytes_;
    ResourceType type_;
};

// A provider whose loading the test drives: load() moves Idle to `onLoad`.
class FakeProvider : public ResourceProvider<FakeResource> {
public:
    explicit FakeProvider(Scene* scene) : ResourceProvider<FakeResource>(scene) {}
    std::string_view getTypeName() const override { return "Provider.FakeProvider"; }
    void write(Serialization::ISerializationContext*) override {}
    void clear() override { loadStatus_ = LoadStatus::Idle; }
    void visit(IResourceProviderVisitor*) override {}
    // Every call is recorded, but only an Idle provider changes status. One that is Loading stays
    // so until the test calls setStatus(), which stands in for a load that finishes later.
    void load(LoadHint hint) override {
        hints.push_back(hint);
        if (loadStatus_ == LoadStatus::Idle)
            loadStatus_ = onLoad;
    }
    FakeResource* acquireInternal() override {
        if (throwOnAcquire)
            throw BV::Exception("broken provider");
        // A borrowed pointer: the provider's shared_ptr keeps ownership. It may be null, which one
        // test uses on purpose.
        return resource.get();
    }
    void chainTo(std::shared_ptr<FakeProvider> next) { chainedProvider = std::move(next); }
    void setStatus(LoadStatus status) { loadStatus_ = status; }

    std::shared_ptr<FakeResource> resource;
    std::vector<LoadHint> hints;
    LoadStatus onLoad = LoadStatus::Loaded;
    bool throwOnAcquire = false;
};

// Sets no status, because a new provider already counts as Loaded. Tests that need a load to
// happen must first set it to Idle.
std::shared_ptr<FakeProvider> loadedProvider(Scene* scene, std::shared_ptr<FakeResource> resource) {
    auto provider = std::make_shared<FakeProvider>(scene);
    provider->resource = std::move(resource);
    return provider;
}

// Gives the exception's message, or "no failure" when the call returns normally, so a missing
// exception shows up as a plain text mismatch.
std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const BV::Exception& e) {
        return e.what();
    }
    return "no failure";
}
}  // namespace

TEST(ResourceProvider, RegistersWithItsSceneForItsLifetime) {
    auto scene = Testing::makeScene();
    auto& loading = *scene->getEntityRegistry();
    auto manager = scene->getResourceManager();
    ASSERT_TRUE(manager);
    {
        // The inner block ends the provider's life while the scene lives on, so both registrations
        // must be gone right after it.
        auto provider = std::make_shared<FakeProvider>(scene.get());
        EXPECT_EQ(provider->getBaseDirectory(), "/lens/");
        ASSERT_EQ(loading.list<Infrastructure::IDoesLoading>().size(), 1u);
        EXPECT_EQ(manager->watchedCount(), 1u);
    }
    EXPECT_TRUE(loading.list<Infrastructure::IDoesLoading>().empty());
    EXPECT_EQ(manager->watchedCount(), 0u);

    FakeProvider sceneless(nullptr);
    EXPECT_EQ(sceneless.getBaseDirectory(), "");
    EXPECT_FALSE(sceneless.isRegisteredForLoading());

    // A provider that outlives its scene leaves no dangling registration behind.
    auto survivor = std::make_shared<FakeProvider>(scene.get());
    // The scene goes first, so the provider's destructor runs with no scene left to sign off from.
    // The check is that this does not crash.
    scene.reset();
    survivor.reset();
}

TEST(ResourceProvider, AcquireLoadsOnDemandAndNeverWithoutTheFlag) {
    auto resource = std::make_shared<FakeResource>(16, ResourceType::Texture);
    auto provider = loadedProvider(nullptr, resource);
    provider->setStatus(LoadStatus::Idle);

    // With the flag false, acquire() only reports: the status stays Idle, the resource is null and
    // load() is not called.
    auto probe = provider->acquire({}, false);
    EXPECT_EQ(probe.status, LoadStatus::Idle);
    EXPECT_EQ(probe.resource, nullptr);
    EXPECT_TRUE(provider->hints.empty());
    // A provider that is not loaded gives a list with one null entry, not an empty list, so
    // callers must expect null in it.
    EXPECT_EQ(provider->getUnderlyingResources(), std::vector<BV::Common::Resources::IResource*>{nullptr});

    auto taken = provider->acquire();
    EXPECT_EQ(taken.status, LoadStatus::Loaded);
    EXPECT_EQ(taken.resource, resource.get());
    EXPECT_EQ(provider->hints, std::vector<LoadHint>{LoadHint::OnAcquire});
    provider->acquire();
    EXPECT_EQ(provider->hints.size(), 2u) << "load runs on every acquire, also when loaded";

    provider->clear();
    // From now on a load stops at Loading. The provider still has its resource, but acquire()
    // hands out null until the status is Loaded.
    provider->onLoad = LoadStatus::Loading;
    auto pending = provider->acquire();
    EXPECT_EQ(pending.status, LoadStatus::Loading);
    EXPECT_EQ(pending.resource, nullptr);
}

TEST(ResourceProvider, AcquireWhenLoadedIsTheProvidersAcquire) {
    auto resource = std::make_shared<FakeResource>(8, ResourceType::Texture);
    auto provider = loadedProvider(nullptr, resource);
    provider->setStatus(LoadStatus::Idle);

    // The static helper has a form without arguments and, below, one that takes them explicitly.
    // Both must act like the provider's own acquire().
    auto probe = IResourceProvider::acquireWhenLoaded(*provider, false);
    EXPECT_EQ(probe.status, LoadStatus::Idle);
    EXPECT_EQ(probe.resource, nullptr);
    EXPECT_TRUE(provider->hints.empty()) << "without the flag nothing starts loading";

    auto taken = IResourceProvider::acquireWhenLoaded(*provider, NoArgs{}, true);
    EXPECT_EQ(taken.status, LoadStatus::Loaded);
    EXPECT_EQ(taken.resource, resource.get());
    EXPECT_EQ(provider->hints, std::vector<LoadHint>{LoadHint::OnAcquire});
}

TEST(ResourceProvider, ChainedProviderAnswersUnchanged) {
    auto outer = loadedProvider(nullptr, std::make_shared<FakeResource>(1, ResourceType::Texture));
    auto inner = loadedProvider(nullptr, std::make_shared<FakeResource>(2, ResourceType::Texture));
    inner->onLoad = LoadStatus::Loading;
    inner->setStatus(LoadStatus::Idle);
    // Once chained, the outer provider's own status and resource no longer count: it returns the
    // inner one's result, first Loading with its status and then the 2-byte resource.
    outer->chainTo(inner);
    auto result = outer->acquire();
    EXPECT_EQ(result.status, LoadStatus::Loading) << "the inner status wins although the outer is loaded";
    inner->setStatus(LoadStatus::Loaded);
    EXPECT_EQ(outer->acquire().resource, inner->resource.get());
}

TEST(ResourceProvider, LoadedWithoutResourceIsAProviderFault) {
    auto provider = loadedProvider(nullptr, nullptr);
    // The message contains the full type name with its namespace, so renaming or moving the fake
    // class changes the expected text.
    EXPECT_EQ(failureOf([&] { provider->acquire(); }),
              "ResourceProvider of type (anonymous namespace)::FakeProvider cannot acquire resource despite its "
              "LoadStatus is Loaded. Please fix this provider.");
}

TEST(ResourceProvider, TextAndTypeTests) {
    FakeProvider provider(nullptr);
    provider.onLoad = LoadStatus::Loading;
    // The text drops the "Provider." prefix of the type name and has two spaces before the status.
    EXPECT_EQ(provider.toString(), "FakeProvider  loadStatus: Loaded");
    // Besides its own type, the provider answers to the general names "Provider" and
    // "ScriptObject", but not to the interface's name with the prefix.
    EXPECT_TRUE(provider.isOfType("Provider"));
    EXPECT_TRUE(provider.isOfType("ScriptObject"));
    EXPECT_FALSE(provider.isOfType("Provider.IResourceProvider"));
}

TEST(ResourceProvider, LensFilesStayInsideTheLens) {
    namespace fs = std::filesystem;
    QuorTesting::TempFolder folder;
    const fs::path root = folder.path();
    fs::create_directories(root / "lens" / "shaders");
    fs::create_directories(root / "work");
    std::ofstream(root / "lens" / "shaders" / "a.glsl") << "void main(){}";
    // Placed next to the lens folder, one level up, so both "../secret.txt" and the absolute path
    // lead to a file that exists. A refusal is then not just a missing file.
    std::ofstream(root / "secret.txt") << "secret";
    // Bare names resolve against the working folder: one of the test's own.
    const QuorTesting::WorkingFolder working((root / "work").string());
    std::ofstream("bare-name-probe.txt") << "working folder";

    auto scene = std::make_unique<Scene>(Testing::makeLens(0, (root / "lens").string()));
    FakeProvider provider(scene.get());
    EXPECT_EQ(provider.readFile("shaders/a.glsl", 0).readAllText(), "void main(){}");
    // A leading "~/" stands for the base directory given as the second argument, here the lens.
    EXPECT_EQ(provider.readFile(BV::IO::FileInfo("~/shaders/a.glsl", provider.getBaseDirectory())).readAllText(),
              "void main(){}");
    EXPECT_EQ(provider.getFullFilename("shaders/a.glsl"), (root / "lens").string() + "/shaders/a.glsl");
    // A name that exists in the working folder still resolves inside the lens.
    EXPECT_EQ(provider.getFullFilename("bare-name-probe.txt"), (root / "lens").string() + "/bare-name-probe.txt");

    const std::string secret = (root / "secret.txt").string();
    // Covers an absolute path, a climbing name and one that climbs through a real subfolder:
    // "shaders/../../secret.txt" goes into shaders, back to the lens and out of it. Both
    // readFile() forms and getFullFilename() must refuse.
    for (auto call : std::vector<std::function<void()>>{
             [&] { provider.readFile(secret, 2); },
             [&] { provider.readFile("../secret.txt", 0); },
             [&] { provider.readFile("shaders/../../secret.txt", 1); },
             [&] { provider.readFile(BV::IO::FileInfo(secret, "", 2)); },
             [&] { provider.getFullFilename("../secret.txt"); },
         })
        EXPECT_THROW(call(), BV::Exception);
    // Without a scene there is no root to stay in; a climbing name is still refused.
    fs::create_directories("materials-probe-folder");
    FakeProvider sceneless(nullptr);
    // The folder exists and the path leads back to a readable file, so the refusal is due to the
    // climbing. The next line reads the same file by its bare name.
    EXPECT_THROW(sceneless.readFile("materials-probe-folder/../bare-name-probe.txt", 0), BV::Exception);
    EXPECT_EQ(sceneless.readFile("bare-name-probe.txt", 0).readAllText(), "working folder");
}

TEST(ResourceManager, EstimatesEachResourceOnceByType) {
    auto scene = Testing::makeScene();
    auto& manager = *scene->getResourceManager();
    EXPECT_EQ(manager.estimateMemoryUsage(ResourceType::Untyped), 0u);

    auto texture = std::make_shared<FakeResource>(1000, ResourceType::Texture);
    auto mesh = std::make_shared<FakeResource>(300, ResourceType::RenderObject);
    auto untyped = std::make_shared<FakeResource>(7, ResourceType::Untyped);
    auto a = loadedProvider(scene.get(), texture);
    auto b = loadedProvider(scene.get(), texture);  // the same native texture behind two providers
    auto c = loadedProvider(scene.get(), mesh);
    auto d = loadedProvider(scene.get(), untyped);
    auto idle = loadedProvider(scene.get(), std::make_shared<FakeResource>(50, ResourceType::Texture));
    idle->setStatus(LoadStatus::Idle);
    auto broken = loadedProvider(scene.get(), texture);
    // Its failure must neither escape the estimate nor disturb the sum.
    broken->throwOnAcquire = true;

    // Asking for Untyped counts every type: 1000 + 300 + 7 = 1307. The shared texture counts once,
    // the idle provider's 50 bytes are left out and the throwing provider is skipped.
    EXPECT_EQ(manager.estimateMemoryUsage(ResourceType::Untyped), 1307u);
    // An untyped resource is added to every typed total: 1000 + 7 = 1007 here, and 300 + 7 = 307
    // for render objects.
    EXPECT_EQ(manager.estimateMemoryUsage(ResourceType::Texture), 1007u);
    EXPECT_EQ(manager.estimateMemoryUsage(ResourceType::RenderObject), 307u);
    EXPECT_TRUE(idle->hints.empty()) << "an estimate never starts a load";

    manager.watch(a.get());
    manager.unwatch(a.get());
    EXPECT_EQ(manager.estimateMemoryUsage(ResourceType::Texture), 1007u) << "b still holds the texture";
}

TEST(ResourceManager, EstimateDoesNotWrapAtFourGibibytes) {
    auto scene = Testing::makeScene();
    // Keeps the providers alive, since a destroyed one leaves the manager. Each has its own
    // resource, because a shared one would count only once.
    std::vector<std::shared_ptr<FakeProvider>> providers;
    for (int i = 0; i < 3; ++i)
        providers.push_back(
            loadedProvider(scene.get(), std::make_shared<FakeResource>(0x7FFFFFFFu, ResourceType::Texture)));
    // The sum is 6442450941, while 32-bit arithmetic would wrap it to 2147483645. The ull suffix
    // keeps the expected value in 64 bits as well.
    EXPECT_EQ(scene->getResourceManager()->estimateMemoryUsage(ResourceType::Texture), 3ull * 0x7FFFFFFFull);
}

TEST(FileOwner, RemovesOnlyAFileItOwns) {
    QuorTesting::TempFolder folder;
    const std::string kept = folder.write("kept.bin", "k");
    const std::string owned = folder.write("owned.bin", "o");
    { FileOwner holder(BV::IO::FileInfo("kept.bin", folder.path() + "/")); }
    EXPECT_TRUE(std::filesystem::exists(kept));
    {
        FileOwner holder(BV::IO::FileInfo("owned.bin", folder.path() + "/"));
        // Ownership is taken up explicitly, and the file is then removed when the holder goes out
        // of scope.
        holder.setOwnsFile(true);
    }
    EXPECT_FALSE(std::filesystem::exists(owned));
    // The name climbs from sub/ to kept.bin, which exists, so the constructor throws because of
    // the climbing and not because the file is missing.
    EXPECT_THROW(FileOwner(BV::IO::FileInfo("../kept.bin", folder.path() + "/sub/")), BV::Exception);
}
