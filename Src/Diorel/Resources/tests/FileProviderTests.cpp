#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "Src/Diorel/Scripting/Duk/JsScriptEvaluator.h"
#include "Src/Diorel/Scripting/Duk/JavaScriptEngine.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/FileUtils.h"
#include "Src/Diorel/Infrastructure/XorEncryptor.h"
#include "Src/Diorel/Primitives/Script.h"
#include "Src/Diorel/Primitives/ScriptAsset.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "Src/Diorel/Infrastructure/AssetSystem.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Resources/FileScriptProvider.h"
#include "Src/Diorel/Resources/MarkerProvider.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/tests/support/FakeLensEffect.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "lns/ZFileSystem.h"
#include "testing/base/TempFolder.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using BV::Diorel::Infrastructure::XorEncryptor;
using BV::Diorel::Resources::FileScriptProvider;
using BV::Diorel::Resources::LoadHint;
using BV::Diorel::Resources::LoadStatus;
using BV::Diorel::Testing::failureOf;
using BV::Tracking::NFT::ExtendedTrackingMode;

namespace {

// A script run as a plain program, outside the closure that lens scripts get.
void runPlainScript(BV::ScriptManager& manager, const std::string& source, const std::string& fileName) {
    BV::JsScriptEvaluator evaluator(manager.getEngine()->getContext());
    evaluator.evalString(source, fileName, nullptr);
    manager.getEngine()->rethrowException();
}

std::string scrambled(const std::string& text, int32_t version = 2) {
    XorEncryptor scrambler;
    scrambler.setVersion(version);
    std::string out;
    scrambler.encrypt(text, out);
    return out;
}

// A lens archive of the given files, opened as a lens root.
struct LensArchive {
    explicit LensArchive(const std::vector<std::pair<std::string, std::string>>& files) {
        for (const auto& [name, content] : files)
            folder.write("lens/" + name, content);
        EXPECT_TRUE(BV::FileUtils::compressPathToLns(folder.file("lens"), folder.file("lens.lns")));
        root = BV::ZFileSystem::adoptPath(folder.file("lens.lns"));
        accessor = BV::FileUtils::getPathAccessor(root);
        scene = std::make_unique<Scene>(Testing::makeLens(0, root));
    }
    QuorTesting::TempFolder folder;
    std::string root;
    decltype(BV::FileUtils::getPathAccessor(std::string())) accessor;
    std::unique_ptr<Scene> scene;
};
}  // namespace

TEST(XorEncryptor, ScramblesBehindAVersionHeader) {
    XorEncryptor scrambler;
    EXPECT_EQ(scrambler.getVersion(), 2);
    EXPECT_EQ(scrambled(""), std::string("\x02\x00\x00\x00", 4));
    const std::string text(40, 'a');
    const std::string two = scrambled(text);
    ASSERT_EQ(two.size(), 44u);
    EXPECT_EQ(two[4 + 32], two[4]) << "the 32-character key starts again";
    EXPECT_NE(two[4 + 23], two[4]);
    const std::string one = scrambled(text, 1);
    EXPECT_EQ(one.substr(0, 4), std::string("\x01\x00\x00\x00", 4));
    EXPECT_EQ(one[4 + 23], one[4]) << "version 1 has a 23-character key";
    for (const std::string& t : {std::string(), text, std::string("var x = '\xc3\xa9';\n\0z", 15)}) {
        std::string back;
        scrambler.decrypt(scrambled(t, 1), back);
        EXPECT_EQ(back, t);
        scrambler.decrypt(scrambled(t, 2), back);
        EXPECT_EQ(back, t);
    }
    std::string out = "kept";
    EXPECT_EQ(failureOf([&] { scrambler.decrypt(std::string("\x02\x00\x00", 3), out); }), "wrong encrypted file");
    EXPECT_EQ(failureOf([&] { scrambler.decrypt(std::string("\x03\x00\x00\x00x", 5), out); }),
              "wrong encrypted file version");
    EXPECT_EQ(failureOf([&] { scrambler.decrypt(std::string("\x00\x00\x00\x00", 4), out); }),
              "wrong encrypted file version");
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(failureOf([&] { scrambler.setVersion(3); }), "Wrong encryptor version");
    EXPECT_EQ(failureOf([&] { scrambler.setVersion(-1); }), "Wrong encryptor version");
    EXPECT_EQ(scrambler.getVersion(), 2);
}

TEST(FileScriptProvider, ScriptFilesFromAnArchiveRunInTheScriptManager) {
    LensArchive lens({{"scripts/plain.js", "var plainRan = 40;"},
                      {"scripts/hidden.min.bv", scrambled("var hiddenRan = 2;")},
                      {"scripts/upper.BV", "var upperRan = 100;"},
                      {"scripts/bv", "var bareRan = 1000;"}});
    for (const char* name : {"scripts/plain.js", "scripts/hidden.min.bv", "scripts/upper.BV", "scripts/bv"}) {
        SCOPED_TRACE(name);
        auto provider = std::make_shared<FileScriptProvider>(lens.scene.get());
        provider->setFileInfo(BV::IO::FileInfo(name, lens.root + "/", 0));
        EXPECT_EQ(provider->getLoadStatus(), LoadStatus::Idle);
        Primitives::ScriptAsset asset(lens.scene.get(), provider);
        auto [status, script] = asset.acquire();
        ASSERT_EQ(status, LoadStatus::Loaded);
        ASSERT_TRUE(script);
        EXPECT_EQ(script->getName(), name);
        EXPECT_EQ(script->getType(), BV::ScriptType::JavaScript);
        runPlainScript(*lens.scene->getScriptManager(), script->getText(), script->getName());
        provider->clear();
        EXPECT_EQ(provider->getLoadStatus(), LoadStatus::Idle);
    }
    // Only the exact extension "bv" is scrambled: capitals and a bare name are plain text.
    EXPECT_EQ(Testing::evalScript(*lens.scene, "plainRan + hiddenRan + upperRan + bareRan"), "1142");

    FileScriptProvider missing(lens.scene.get());
    missing.setFileInfo(BV::IO::FileInfo("scripts/none.js", lens.root + "/", 0));
    EXPECT_NE(failureOf([&] { missing.load(LoadHint::Blocking); }), "no failure");
    EXPECT_EQ(missing.getLoadStatus(), LoadStatus::Idle);
}

TEST(FileScriptProvider, RecordsAndScrambledScriptsRoundTrip) {
    FileScriptProvider provider(nullptr);
    provider.setFileInfo(BV::IO::FileInfo("scripts/a.js", "/lens/", 0));
    auto bytes = Testing::sceneBytes([&](auto& w) { provider.write(&w); });
    Serialization::BinaryDeserializer reader(bytes, nullptr);
    reader.setBaseDirectoryPath("/other/");
    FileScriptProvider read(nullptr);
    read.read(&reader);
    EXPECT_EQ(read.getFileInfo().name, "scripts/a.js");
    EXPECT_EQ(read.getFileInfo().root, "/other/");

    // A script stored scrambled in the scene file reads back as text and is written scrambled.
    const auto record = Testing::sceneBytes([&](auto& w) {
        w.writeBool("value", true);
        w.writeString("scriptText", scrambled("var s = 1;"));
        w.writeInt32("scriptType", 1);
    });
    Serialization::BinaryDeserializer scriptReader(record, nullptr);
    Primitives::Script script;
    script.read(&scriptReader);
    EXPECT_EQ(script.getText(), "var s = 1;");
    const auto again = Testing::sceneBytes([&](auto& w) { script.write(&w); });
    Serialization::BinaryDeserializer againReader(again, nullptr);
    EXPECT_EQ(againReader.readString("scriptText"), scrambled("var s = 1;"));
    const auto bad = Testing::sceneBytes([&](auto& w) {
        w.writeBool("value", true);
        w.writeString("scriptText", "ab");
        w.writeInt32("scriptType", 1);
    });
    Serialization::BinaryDeserializer badReader(bad, nullptr);
    EXPECT_EQ(failureOf([&] { script.read(&badReader); }), "wrong encrypted file");
    EXPECT_EQ(script.getText(), "var s = 1;") << "a failed read keeps the script";
}

// ---- binary files ----

namespace {
// A host that keeps the download requests and answers them when told.
class FakeRemoteAssets final : public BV::RemoteAssetsDelegate {
public:
    void downloadAsset(const AssetDescriptor& descriptor, DownloadCallback completion) override {
        requests.push_back({descriptor.id, std::move(completion)});
    }
    std::string uploadAsset(const std::string&, const std::string&, const std::string&, const std::string&,
                            const std::string&, bool, AssetType,
                            BV::Common::Callable<void(UploadResponse&&)>) override {
        return {};
    }
    void answer(std::size_t request, bool success, const std::string& path = "/downloads/model.bin") {
        requests.at(request).second(DownloadResponse{path, success});
    }
    std::vector<std::pair<std::string, DownloadCallback>> requests;
};
}  // namespace

TEST(BinFileProvider, RecordsNameTheLensFileAndLoadingHoldsIt) {
    auto scene = Testing::makeScene();
    using Resources::BinFileProvider;
    auto readRecord = [&](const std::function<void(Serialization::BinarySerializer&)>& fill) {
        auto provider = std::make_shared<BinFileProvider>(scene.get());
        Serialization::BinaryDeserializer reader(Testing::sceneBytes(fill), scene.get());
        reader.setBaseDirectoryPath("/lens/");
        provider->read(&reader);
        return provider;
    };
    auto byName = readRecord([](auto& w) { w.writeString("filename", "models/a.bin"); });
    EXPECT_EQ(byName->getFileInfo().name, "models/a.bin");
    EXPECT_EQ(byName->getFileInfo().root, "/lens/");
    EXPECT_EQ(byName->getLoadStatus(), LoadStatus::Idle);
    byName->load(LoadHint::Blocking);
    ASSERT_EQ(byName->getLoadStatus(), LoadStatus::Loaded);
    const auto first = byName->getFile();
    byName->load(LoadHint::Blocking);
    EXPECT_EQ(byName->getFile(), first) << "one file for two loads";
    EXPECT_EQ(first->getFileName(), "/lens/models/a.bin");
    byName->setFileInfo(byName->getFileInfo());
    EXPECT_EQ(byName->getLoadStatus(), LoadStatus::Loaded) << "the same file stays";
    byName->setFileName("models/b.bin");
    EXPECT_EQ(byName->getLoadStatus(), LoadStatus::Idle);
    EXPECT_FALSE(byName->getFile());
    // The same name under another root, or at another kind of location, is another file.
    for (const auto& other :
         {BV::IO::FileInfo("models/a.bin", "/elsewhere/", 0), BV::IO::FileInfo("models/a.bin", "/lens/", 1)}) {
        byName->setFileInfo(BV::IO::FileInfo("models/a.bin", "/lens/", 0));
        byName->load(LoadHint::Blocking);
        ASSERT_EQ(byName->getLoadStatus(), LoadStatus::Loaded);
        byName->setFileInfo(other);
        EXPECT_EQ(byName->getLoadStatus(), LoadStatus::Idle) << other.root << " " << other.location;
        EXPECT_EQ(byName->getFileInfo().root, other.root);
        EXPECT_EQ(byName->getFileInfo().location, other.location);
    }

    auto both = readRecord([](auto& w) {
        w.writeString("filename", "ignored.bin");
        BV::IO::FileInfo info("models/c.bin", "", 0);
        w.writeFileInfo("fileinfo", info);
    });
    EXPECT_EQ(both->getFileName(), "models/c.bin");
    auto written = Testing::sceneBytes([&](auto& w) { both->write(&w); });
    Serialization::BinaryDeserializer writtenReader(written, nullptr);
    EXPECT_EQ(writtenReader.readString("type"), "Provider.BinFileProvider");
    EXPECT_TRUE(writtenReader.hasValue("fileinfo"));

    auto escaping = std::make_shared<BinFileProvider>(scene.get(), BV::IO::FileInfo("../secret.bin", "/lens/", 0));
    EXPECT_NE(failureOf([&] { escaping->load(LoadHint::Blocking); }), "no failure");
    EXPECT_EQ(escaping->getLoadStatus(), LoadStatus::Idle);
    auto escapingRecord = readRecord([](auto& w) { w.writeString("filename", "../../etc/passwd"); });
    EXPECT_THROW(escapingRecord->load(LoadHint::Blocking), BV::Exception);
    EXPECT_FALSE(escapingRecord->getFile());
    auto empty = std::make_shared<BinFileProvider>(scene.get());
    empty->load(LoadHint::Blocking);
    EXPECT_EQ(empty->getLoadStatus(), LoadStatus::Idle);
}

TEST(DeviceDependentBinFileProvider, DownloadsThroughTheHostAndReportsAFailedDownload) {
    auto host = std::make_shared<FakeRemoteAssets>();
    Testing::FakeLensEffect effect;
    effect.remoteAssets = host;
    auto scene = std::make_unique<Scene>(LensContext::create(&effect, "/lens"));
    using Resources::DeviceDependentBinFileProvider;
    auto a = std::make_shared<DeviceDependentBinFileProvider>(scene.get(), "model-7");
    auto b = std::make_shared<DeviceDependentBinFileProvider>(scene.get(), "model-7");
    a->acquire();
    b->acquire();
    a->acquire();
    EXPECT_EQ(a->getLoadStatus(), LoadStatus::Loading);
    ASSERT_EQ(host->requests.size(), 1u) << "one host request per id";
    host->answer(0, true);
    ASSERT_EQ(a->getLoadStatus(), LoadStatus::Loaded);
    EXPECT_EQ(b->getLoadStatus(), LoadStatus::Loaded);
    EXPECT_EQ(a->acquire().resource->getFileName(), "/downloads/model.bin");

    // A failed download fails the provider instead of leaving the lens waiting for ever.
    // Every load while none is held asks again, also while one is pending: two acquires
    // are two requests, answered by the one host download, each failure logged.
    auto failing = std::make_shared<DeviceDependentBinFileProvider>(scene.get(), "model-8");
    {
        BV::Testing::LogCapture log;
        failing->acquire();
        failing->acquire();
        EXPECT_EQ(host->requests.size(), 2u);
        host->answer(1, false);
        EXPECT_EQ(failing->getLoadStatus(), LoadStatus::Idle);
        EXPECT_TRUE(failing->hasFailed());
        EXPECT_EQ(log.count("Failed to download device dependent asset for ID : model-8"), 2u);
    }
    failing->acquire();
    EXPECT_EQ(host->requests.size(), 2u) << "not asked again every frame";
    failing->clear();
    failing->acquire();
    EXPECT_EQ(host->requests.size(), 3u) << "asked again after clear";

    // Answers for a provider that is gone are dropped.
    auto gone = std::make_shared<DeviceDependentBinFileProvider>(scene.get(), "model-9");
    gone->acquire();
    gone.reset();
    host->answer(3, true);

    auto unnamed = std::make_shared<DeviceDependentBinFileProvider>(scene.get());
    unnamed->acquire();
    EXPECT_EQ(unnamed->getLoadStatus(), LoadStatus::Idle);
    EXPECT_EQ(host->requests.size(), 4u);

    // An answer to a request made before a clear is not the provider's any more.
    auto cleared = std::make_shared<DeviceDependentBinFileProvider>(scene.get(), "model-11");
    cleared->acquire();
    ASSERT_EQ(host->requests.size(), 5u);
    cleared->clear();
    EXPECT_EQ(cleared->getLoadStatus(), LoadStatus::Idle);
    host->answer(4, true);
    EXPECT_EQ(cleared->getLoadStatus(), LoadStatus::Idle);
    EXPECT_FALSE(cleared->getFile());
    EXPECT_FALSE(cleared->hasFailed());

    // An asset that yields no file fails the provider rather than reporting it loaded.
    auto fileless = std::make_shared<DeviceDependentBinFileProvider>(scene.get(), "model-12");
    fileless->acquire();
    ASSERT_EQ(host->requests.size(), 6u);
    host->answer(5, true, "");
    EXPECT_EQ(fileless->getLoadStatus(), LoadStatus::Idle);
    EXPECT_TRUE(fileless->hasFailed());
    EXPECT_EQ(failureOf([&] { fileless->acquire(); }), "no failure");

    // Without a host the download fails at once.
    effect.remoteAssets.reset();
    auto alone = std::make_shared<DeviceDependentBinFileProvider>(scene.get(), "model-10");
    {
        BV::Testing::LogCapture log;
        alone->acquire();
    }
    EXPECT_TRUE(alone->hasFailed());
    auto record = Testing::sceneBytes([&](auto& w) { alone->write(&w); });
    Serialization::BinaryDeserializer reader(record, nullptr);
    DeviceDependentBinFileProvider copy(nullptr);
    copy.read(&reader);
    EXPECT_EQ(copy.getAssetId(), "model-10");
    EXPECT_FALSE(copy.hasFailed());
}

// ---- markers ----

namespace {
struct MarkerFrame final : Infrastructure::ITrackingFrame {
    int32_t getCameraType() const override { return 0; }
    std::size_t getFaceCount() const override { return 0; }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, int32_t) const override {
        return std::nullopt;
    }
    const Infrastructure::MarkerTracking* getMarkers() const override { return &markers; }
    Infrastructure::MarkerTracking markers;
};

template <typename Provider>
std::shared_ptr<Provider> readMarker(Scene* scene, const std::function<void(Serialization::BinarySerializer&)>& fill) {
    auto provider = std::make_shared<Provider>(scene);
    Serialization::BinaryDeserializer reader(Testing::sceneBytes(fill), scene);
    reader.setBaseDirectoryPath("/lens/");
    provider->read(&reader);
    return provider;
}
}  // namespace

TEST(MarkerProviders, ImageMarkersDescribeTheirModelToTheTracker) {
    using namespace Resources;
    auto scene = Testing::makeScene();
    EXPECT_EQ(FileBasedMarkerProvider(scene.get()).getAspectRatio(), 0.0f) << "never read";
    auto poster = readMarker<FileBasedMarkerProvider>(scene.get(), [](auto& w) {
        w.writeEnum("extendedTrackingMode", 2, Serialization::EnumValueNames{{2, "SLAM"}});
        const double weights[2] = {0.5, -0.25};
        std::vector<uint8_t> bytes(20, 0);
        std::memcpy(bytes.data(), weights, 16);
        w.writeBytes("extendedTrackingMeasurementWeights", bytes.data(), 20);
        w.writeFileInfo("fileinfo", BV::IO::FileInfo("markers/./poster.png", "", 0));
    });
    EXPECT_EQ(poster->getAspectRatio(), 1.0f);
    EXPECT_EQ(poster->getExtendedTrackingMode(), ExtendedTrackingMode::SLAM);
    EXPECT_EQ(poster->getMeasurementWeights(), (std::vector<double>{0.5, -0.25})) << "whole groups of 8 bytes";
    EXPECT_EQ(poster->getRecursiveWeights().size(), 8u) << "the default filter stays";
    EXPECT_EQ(poster->getTrackingRequirement(), MarkerRequirements::NATURAL_FEATURE);
    auto twin = std::make_shared<FileBasedMarkerProvider>(scene.get(), poster->getFileInfo());
    const std::string model = poster->getModelName();
    EXPECT_EQ(model, "/lens/markers/poster.png");

    BV::TrackingParameters parameters;
    poster->updateTrackingParameters(parameters);
    twin->updateTrackingParameters(parameters);
    ASSERT_EQ(parameters.naturalFeatureParameters.models.size(), 1u);
    const auto& target = parameters.naturalFeatureParameters.models.at(model);
    EXPECT_EQ(target.chunkFiles, (std::set<std::string>{model})) << "one model, its path once";
    EXPECT_FALSE(target.poseFusion) << "the twin, updated last, has no extended tracking";
    poster->updateTrackingParameters(parameters);
    EXPECT_TRUE(parameters.naturalFeatureParameters.models.at(model).poseFusion);

    MarkerFrame frame;
    frame.markers.naturalFeatureAvailable = true;
    frame.markers.naturalFeatures = {{"/lens/markers/other.png", 0, true}, {model, 1, true}};
    EXPECT_FALSE(poster->getMatchingInstance(&frame, 0)) << "index 0 belongs to another model";
    ASSERT_TRUE(poster->getMatchingInstance(&frame, 1));
    EXPECT_EQ(poster->getMatchingInstance(&frame, 1)->modelPath, model);
    frame.markers.naturalFeatureAvailable = false;
    EXPECT_FALSE(poster->getMatchingInstance(&frame, 1));
    EXPECT_FALSE(poster->getMatchingInstance(nullptr, 1));
    EXPECT_EQ(failureOf([&] { poster->setActiveChunks({"a"}); }), "Marker type does not support chunking.");
    EXPECT_THROW(readMarker<FileBasedMarkerProvider>(
                     scene.get(), [](auto& w) { w.writeFileInfo("fileinfo", BV::IO::FileInfo("../out.png", "", 0)); }),
                 BV::Exception)
        << "a marker file outside the lens";

    // The record keeps the settings.
    auto again = readMarker<FileBasedMarkerProvider>(scene.get(), [&](auto& w) { poster->write(&w); });
    EXPECT_EQ(again->getExtendedTrackingMode(), ExtendedTrackingMode::SLAM);
    EXPECT_EQ(again->getModelName(), model);
}

TEST(MarkerProviders, LocationsTakeTheirChunksAndCodesTheirHeight) {
    using namespace Resources;
    auto scene = Testing::makeScene();
    LocationMarkerProvider place(scene.get(), "places/square");
    place.setActiveChunks({"a", "b", "a"});
    place.setExtendedTrackingMode(ExtendedTrackingMode::Gyro);
    BV::TrackingParameters parameters;
    place.updateTrackingParameters(parameters);
    const auto& target = parameters.naturalFeatureParameters.models.at("places/square");
    EXPECT_EQ(target.chunkFiles, (std::set<std::string>{"a", "b"}));
    EXPECT_TRUE(target.poseFusion);

    QuorcodeMarkerProvider code(scene.get());
    EXPECT_EQ(code.getTrackingRequirement(), MarkerRequirements::SCANNABLE_CODE);
    code.setMarkerHeight(0.2f);
    code.updateTrackingParameters(parameters);
    EXPECT_EQ(parameters.quorcodeParameters.markerSize, 0.2f);
    EXPECT_EQ(failureOf([&] { code.setExtendedTrackingMode(ExtendedTrackingMode::SLAM); }), "Not implemented yet.");
    EXPECT_EQ(failureOf([&] { code.setTrackingDebugConfig("x"); }), "Not implemented yet.");
    MarkerFrame frame;
    frame.markers.codesAvailable = true;
    frame.markers.codes = {{"", 3, true}};
    EXPECT_TRUE(code.getMatchingInstance(&frame, 3));
    EXPECT_FALSE(code.getMatchingInstance(&frame, 0));
    EXPECT_EQ(code.getLoadStatus(), LoadStatus::Loaded);
}
