/*
 * Exercises shader providers from file lookup to compiled variant, with a fake back end in place
 * of the real compiler. Lens files are packed into a real archive and read through a scene, while
 * providers without a scene read from the engine's resource folder. Most checks go through one
 * helper that acquires with loading allowed and returns the fake shader, whose source text shows
 * which file was picked. The rest covers refused paths, source sharing, deferred loading, scene
 * records and replay.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "Src/Diorel/Resources/tests/TextureTestSupport.h"
#include "Src/Diorel/Rendering/ShaderCombiner.h"
#include "Src/Diorel/Rendering/ShaderProvider.h"
#include "lns/ZFileSystem.h"
#include "testing/base/TempFolder.h"

using QuorTesting::TempFolder;

using namespace BV::Diorel;
using namespace BV::Diorel::Resources;
using namespace BV::Diorel::Serialization;
using BV::Diorel::Testing::failureOf;
using BV::Diorel::Testing::FakeShader;

namespace {
// The engine's resources of this test program: a folder of its own, set before anything reads the path
// and removed at exit.
const TempFolder CORE_RESOURCES;
// These globals depend on their order in this file: the folder exists first, its path is taken
// next, and the flag's initializer then uses that path.
const std::string CORE_FOLDER = CORE_RESOURCES.path();
// The comma expression sets the path as a side effect and yields true, which lets it run during
// static initialization.
const bool CORE_FOLDER_SET = (BV::Utils::setCoreResourcePath(CORE_FOLDER), true);

// A lens packed into an ".lns" archive by the project's own writer, opened through "lns://".
struct ArchivedLens {
    // An initializer list, not a vector: a single {name, text} pair would also read as a vector's
    // iterator range, which makes the construction ambiguous for some compilers.
    explicit ArchivedLens(std::initializer_list<std::pair<std::string, std::string>> files) {
        // Everything goes under "lens/", so the archive can be written next to that folder and
        // does not become part of its own input.
        for (const auto& [name, text] : files)
            folder.write("lens/" + name, text);
        const std::string archive = folder.file("lens.lns");
        if (!BV::FileUtils::compressPathToLns(folder.file("lens"), archive))
            throw BV::Exception("packing failed");
        root = BV::ZFileSystem::adoptPath(archive);
        accessor = BV::FileUtils::getPathAccessor(root);
        scene = std::make_unique<Scene>(Testing::makeLens(0, root));
    }
    // Declared first and therefore destroyed last: the scene and the accessor are released before
    // the archive on disk is removed.
    QuorTesting::TempFolder folder;
    std::string root;
    std::shared_ptr<BV::ResourceAccessor> accessor;
    std::unique_ptr<Scene> scene;
};

// Acquires with loading allowed and throws unless a shader is ready, so a caller need not check.
// The local handle is released on return, so the reference is valid only while something else,
// such as the provider's combiner, holds the shader. The cast is unchecked and relies on a
// FakeBackend being in place.
const FakeShader& shaderOf(ShaderProvider& provider, const ShaderAcquireArgs& key = ShaderAcquireArgs()) {
    auto result = provider.acquire(key, true);
    if (result.status != LoadStatus::Loaded || !result.resource)
        throw BV::Exception("not loaded");
    return static_cast<const FakeShader&>(*result.resource);
}

// Reads a provider record written by hand.
std::shared_ptr<FileShaderProvider> readRecord(Scene* scene, const std::function<void(BinarySerializer&)>& fill) {
    // The type name is written ahead of the caller's fields. If the record is read as some other
    // provider type, the cast gives null.
    return std::dynamic_pointer_cast<FileShaderProvider>(Testing::readProviderRecord(scene, [&](BinarySerializer& w) {
        w.writeString("type", "Provider.FileShaderProvider");
        fill(w);
    }));
}
}  // namespace

TEST(FileShaderProvider, LoadsLensSourcesFromAnArchiveForTheCurrentBackend) {
    Testing::FakeBackend backend;
    ArchivedLens lens({{"shaders/flat.glsl", "flat"},
                       {"shaders/lit.glsl", "lit generic"},
                       {"shaders/desktop/glsl120/lit.glsl", "lit desktop"},
                       {"shaders/mobile/glsles100/lit.glsl", "lit mobile"}});
    // Constructing only resolves the name: ".metal" becomes ".glsl" and the status stays Idle
    // until something is acquired.
    FileShaderProvider flat(lens.scene.get(), "shaders/flat.metal", false);
    EXPECT_EQ(flat.getFileInfo().name, "shaders/flat.glsl") << "the back end's extension";
    EXPECT_EQ(flat.getLoadStatus(), LoadStatus::Idle);
    EXPECT_EQ(shaderOf(flat).source, "flat");
    FileShaderProvider lit(lens.scene.get(), "shaders/lit.glsl", false);
    // Three files could serve this name; the desktop one wins over the generic one.
    EXPECT_EQ(shaderOf(lit).source, "lit desktop") << "the back end's variant folder first";
    EXPECT_EQ(lit.getFileHash(), BV::IO::File::calculateHash({'l', 'i', 't', ' ', 'm', 'o', 'b', 'i', 'l', 'e'}))
        << "the declared hash describes the mobile variant";
    // With no variant folder holding this file, the hash falls back to the plain file's text.
    EXPECT_EQ(flat.getFileHash(), BV::IO::File::calculateHash({'f', 'l', 'a', 't'}));

    // One variant per distinct key, compiled once.
    ShaderAcquireArgs::DefineSet defines{BV::PooledString("VL_X")};
    // Counting from here leaves out the earlier compilations: the default key adds none, and the
    // key with VL_X adds one.
    const int before = backend.resolver->compiles;
    shaderOf(lit);
    EXPECT_EQ(backend.resolver->compiles, before);
    const FakeShader& variant = shaderOf(lit, ShaderAcquireArgs(defines, 0));
    EXPECT_EQ(backend.resolver->compiles, before + 1);
    EXPECT_EQ(variant.keyHash, ShaderAcquireArgs(defines, 0).hash);
    EXPECT_TRUE(lit.getUnderlyingResources().empty());

    lit.setFileInfo(lit.getFileInfo());
    EXPECT_EQ(lit.getLoadStatus(), LoadStatus::Loaded) << "the same file keeps what was loaded";
    // The combiner is shared: a holder keeps its variants after the provider drops it, and the
    // next load makes a new one.
    const std::shared_ptr<Rendering::ShaderCombiner> held = lit.getShaderCombiner();
    lit.clear();
    EXPECT_EQ(lit.getLoadStatus(), LoadStatus::Idle);
    EXPECT_EQ(lit.getShaderCombiner(), nullptr);
    // The two variants are the default key and the one with VL_X.
    EXPECT_EQ(held->variantCount(), 2u);
    shaderOf(lit);
    ASSERT_NE(lit.getShaderCombiner(), nullptr);
    // The old combiner is still held, so its address cannot be reused and differing pointers prove
    // that a new one was made.
    EXPECT_NE(lit.getShaderCombiner(), held);

    // A missing file does not fail the constructor; the error appears on the first acquire.
    FileShaderProvider missing(lens.scene.get(), "shaders/none.glsl", false);
    EXPECT_NE(failureOf([&] { missing.acquire(ShaderAcquireArgs(), true); }).find("Failed to open file"),
              std::string::npos);
    // Looking for a variant folder splits the path at a slash, so a lens name without a folder
    // part fails with that message.
    FileShaderProvider folderless(lens.scene.get(), "flat.glsl", false);
    EXPECT_EQ(failureOf([&] { folderless.acquire(ShaderAcquireArgs(), true); }),
              "BVUtils::splitPath failed, no / in flat.glsl");
}

TEST(FileShaderProvider, RefusesFilesOutsideTheLens) {
    Testing::FakeBackend backend;
    ArchivedLens lens({{"shaders/a.glsl", "a"}});
    // The second name goes down one folder and up two, ending one level above the root; the third
    // does the climbing with a backslash. All are refused on construction, before any loading.
    for (const char* name : {"../x.glsl", "shaders/../../x.glsl", "..\\x.glsl"})
        EXPECT_THROW(FileShaderProvider(lens.scene.get(), name, false), BV::Exception) << name;
    EXPECT_THROW(FileShaderProvider(lens.scene.get(), BV::IO::FileInfo("/etc/x.glsl", "", FileLocation::ABSOLUTE)),
                 BV::Exception);
    // Records must meet the same rule as the constructor, both in the "filename" form and in the
    // "fileinfo" form below.
    EXPECT_THROW(readRecord(lens.scene.get(), [](BinarySerializer& w) { w.writeString("filename", "../x.glsl"); }),
                 BV::Exception);
    EXPECT_THROW(readRecord(lens.scene.get(),
                            [](BinarySerializer& w) {
                                w.begin("fileinfo");
                                w.writeString("path", "/etc/x.glsl");
                                w.writeUInt32("location", 2);
                                w.end();
                            }),
                 BV::Exception);
    EXPECT_THROW(readRecord(lens.scene.get(),
                            [](BinarySerializer& w) {
                                w.begin("fileinfo");
                                w.writeString("path", "../x.glsl");
                                // Location 0 is accepted with an inner path in the next test, so
                                // here it is the path that causes the refusal.
                                w.writeUInt32("location", 0);
                                w.end();
                            }),
                 BV::Exception);
}

TEST(FileShaderProvider, LensesDeclaringOneHashGetTheirOwnShaders) {
    Testing::FakeBackend backend;
    ArchivedLens first({{"shaders/s.glsl", "first lens"}});
    ArchivedLens second({{"shaders/s.glsl", "second lens"}});
    // One record serves both lenses, so hash and path are identical and only the archived text
    // differs. A source cache keyed by the declared hash alone would give the second lens the
    // first one's shader.
    auto record = [](BinarySerializer& w) {
        w.writeUInt64("hash", 42);
        w.begin("fileinfo");
        w.writeString("path", "shaders/s.glsl");
        w.writeUInt32("location", 0);
        w.end();
    };
    auto a = readRecord(first.scene.get(), record);
    auto b = readRecord(second.scene.get(), record);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->getDeclaredHash(), 42u);
    EXPECT_EQ(shaderOf(*a).source, "first lens");
    EXPECT_EQ(shaderOf(*b).source, "second lens");
    // Within one lens the declared hash shares the text.
    auto again = readRecord(first.scene.get(), record);
    EXPECT_EQ(shaderOf(*again).source, "first lens");
}

TEST(FileShaderProvider, OldLensesLoadOnFirstAcquire) {
    Testing::FakeBackend backend;
    ArchivedLens lens({{"shaders/a.glsl", "a"}});
    // The boundary lies between 91 and 92: at 91 a background load leaves the provider Idle, at 92
    // it loads at once.
    lens.scene->setExporterCoreVersion(91);
    FileShaderProvider provider(lens.scene.get(), "shaders/a.glsl", false);
    provider.load(LoadHint::Background);
    EXPECT_EQ(provider.getLoadStatus(), LoadStatus::Idle);
    // The deferred load must still happen on demand, so the first acquire finds the source.
    EXPECT_EQ(shaderOf(provider).source, "a");
    lens.scene->setExporterCoreVersion(92);
    // A new provider is used because the first one is already loaded and could not show the effect
    // of the load() call.
    FileShaderProvider current(lens.scene.get(), "shaders/a.glsl", false);
    current.load(LoadHint::Background);
    EXPECT_EQ(current.getLoadStatus(), LoadStatus::Loaded);
}

TEST(FileShaderProvider, CoreShadersComeFromTheBackendsFolders) {
    Testing::FakeBackend backend;
    ASSERT_TRUE(CORE_FOLDER_SET);
    // The getter returns the folder with a slash at the end, although it was set without one.
    ASSERT_EQ(BV::Utils::getCoreResourcesPath(), CORE_FOLDER + "/");
    auto write = [](const std::string& name, const std::string& text) {
        // An output stream does not create folders, so the parents are made first. The temporary
        // stream closes at the end of its statement, which puts the text on disk before any
        // provider reads it.
        std::filesystem::create_directories(std::filesystem::path(CORE_FOLDER + "/" + name).parent_path());
        std::ofstream(CORE_FOLDER + "/" + name) << text;
    };
    write("diorel/desktop/glsl120/std.glsl", "desktop std");
    write("diorel/plain.glsl", "plain");
    // Without a scene there is no lens to search, so the engine's folder is used even though the
    // last argument is false. The name becomes std.glsl and is found under diorel/desktop/glsl120.
    FileShaderProvider std(nullptr, "std.metal", false);
    FileShaderProvider plain(nullptr, "plain.glsl", true);
    FileShaderProvider none(nullptr, "none.glsl", true);
    EXPECT_EQ(shaderOf(std).source, "desktop std");
    EXPECT_EQ(shaderOf(plain).source, "plain");
    EXPECT_EQ(failureOf([&] { none.acquire(ShaderAcquireArgs(), true); }), "Cannot find include file: none.glsl");
    // The folder is shared by the whole test program, so these files are removed to keep them from
    // being found by other tests.
    std::filesystem::remove_all(CORE_FOLDER + "/diorel");
}

TEST(FileShaderProvider, SceneRecordRoundTripsAndRefusesDefines) {
    Testing::FakeBackend backend;
    ArchivedLens lens({{"shaders/a.glsl", "a"}});
    FileShaderProvider provider(lens.scene.get(), "shaders/a.glsl", false);
    // Writes the provider and reads it back as a new object, which must be able to load the file
    // on its own.
    auto read = std::dynamic_pointer_cast<FileShaderProvider>(Testing::roundTrip(lens.scene.get(), provider));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->getFileInfo().name, "shaders/a.glsl");
    EXPECT_EQ(read->getFileInfo().location, FileLocation::LENS_RELATIVE);
    EXPECT_EQ(shaderOf(*read).source, "a");

    // A record that lists defines is rejected while being read, before any acquire.
    EXPECT_EQ(failureOf([&] {
                  readRecord(lens.scene.get(), [](BinarySerializer& w) {
                      w.writeString("filename", "shaders/a.glsl");
                      w.writeStringVec("defines", {"VL_OLD"});
                  });
              }),
              "Lens using deprecated functionality");
    // The flag overrides the lens scene: the file is then taken from the engine's resources, with
    // their folder as its root.
    auto bundled = readRecord(lens.scene.get(), [](BinarySerializer& w) {
        w.writeString("filename", "std.glsl");
        w.writeBool("fromBundle", true);
    });
    EXPECT_EQ(bundled->getFileInfo().location, FileLocation::ENGINE_RESOURCES);
    EXPECT_EQ(bundled->getFileInfo().root, BV::Utils::getCoreResourcesPath());
}

TEST(ShaderProvider, AcquireBeforeLoadAndWithoutSourceFail) {
    Testing::FakeBackend backend;
    FileShaderProvider empty(nullptr);
    // Calling the inner step directly skips the loading that acquire() would do first.
    EXPECT_EQ(failureOf([&] { empty.acquireInternal(ShaderAcquireArgs()); }),
              "ShaderProvider::acquireInternal() call before load()");
    // The qualified name bypasses virtual dispatch and runs the base class's load(), which finds
    // no source because the derived class had no chance to supply one.
    EXPECT_EQ(failureOf([&] { empty.ShaderProvider::load(LoadHint::OnAcquire); }), "Shader source cannot be nullptr.");
}

TEST(FileShaderProvider, ReplayRebuildsProvidersWithoutFiles) {
    Testing::FakeBackend backend;
    FileShaderProvider withFile(nullptr, "flat.glsl", true);
    EXPECT_EQ(withFile.getReplayResourceKind(), 9);
    BV::Diorel::ReplayReflect reflect;
    FileShaderProvider::ReplayTable::registerSchema(reflect);
    ASSERT_TRUE(reflect.find("Provider.FileShaderProvider.ReplayTable"));

    // The same provider is listed twice to show that the table gets one entry per input, without
    // merging duplicates.
    const BV::Diorel::IReplayResource* recorded[] = {&withFile, &withFile};
    BV::Diorel::ReplayResourceRegistry registry;
    FileShaderProvider::ReplayTable table;
    FileShaderProvider::recordResourcesToReplay(&table, recorded, registry);
    ASSERT_EQ(table.entries.size(), 2u);
    EXPECT_EQ(table.entries[1].uid, BV::Diorel::NO_REPLAY_UID);

    auto fileless = std::make_shared<FileShaderProvider>(nullptr);
    // One provider without a file and one with a file go in together, so that both outcomes can be
    // seen at their own positions.
    std::vector<std::shared_ptr<FileShaderProvider>> replayed = {
        fileless, std::make_shared<FileShaderProvider>(nullptr, "flat.glsl", true)};
    BV::Diorel::ReplayResourceLoader loader;
    // Works on the vector in place: its length and order stay, and only the element that names a
    // file is exchanged, for one with no file name and no scene.
    FileShaderProvider::updateResourcesFromReplay(&table, replayed, loader);
    ASSERT_EQ(replayed.size(), 2u);
    EXPECT_EQ(replayed[0], fileless) << "a provider without a file stays";
    EXPECT_TRUE(replayed[1]->getFileInfo().name.empty()) << "a provider with a file is replaced";
    EXPECT_EQ(replayed[1]->getScene(), nullptr);
}
