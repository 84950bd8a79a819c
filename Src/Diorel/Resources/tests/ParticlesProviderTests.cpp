#include <gtest/gtest.h>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "Src/Diorel/Resources/FileParticlesProvider.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "testing/base/TempFolder.h"

using namespace BV::Diorel;
using BV::Diorel::Resources::FileParticlesProvider;
using BV::Diorel::Resources::LoadHint;
using BV::Diorel::Resources::LoadStatus;

TEST(FileParticlesProvider, LoadsTheLensFileWhenAskedAndReplaysIntoEmptyProviders) {
    QuorTesting::TempFolder folder;
    folder.write("lens/effects/sparks.ptc", std::string("\x01\x02\x03", 3));
    FileParticlesProvider provider(nullptr);
    Serialization::BinaryDeserializer reader(
        Testing::sceneBytes([](auto& w) { w.writeString("filename", "effects/sparks.ptc"); }), nullptr);
    reader.setBaseDirectoryPath(folder.file("lens") + "/");
    provider.read(&reader);
    EXPECT_EQ(provider.getLoadStatus(), LoadStatus::Idle) << "nothing read before the load";
    provider.load(LoadHint::Blocking);
    ASSERT_EQ(provider.getLoadStatus(), LoadStatus::Loaded);
    EXPECT_EQ(provider.acquire().resource->getData(), (std::vector<uint8_t>{1, 2, 3}));
    const auto written = Testing::sceneBytes([&](auto& w) { provider.write(&w); });
    Serialization::BinaryDeserializer writtenReader(written, nullptr);
    EXPECT_EQ(writtenReader.readString("type"), "Provider.FileParticlesProvider");
    EXPECT_EQ(writtenReader.readString("filename"), "effects/sparks.ptc");

    FileParticlesProvider escaping(nullptr, "../../outside.ptc");
    EXPECT_THROW(escaping.load(LoadHint::Blocking), BV::Exception);
    EXPECT_EQ(escaping.getLoadStatus(), LoadStatus::Idle);

    EXPECT_EQ(provider.getReplayResourceKind(), 1);
    BV::Diorel::ReplayReflect reflect;
    FileParticlesProvider::ReplayTable::registerSchema(reflect);
    ASSERT_TRUE(reflect.find("Provider.FileParticlesProvider.ReplayTable"));
    EXPECT_FALSE(reflect.find("Provider.FileParticlesProvider.ReplayTable")->primitiveType);
    const BV::Diorel::IReplayResource* recorded[] = {&provider, &escaping, &provider};
    BV::Diorel::ReplayResourceRegistry registry;
    FileParticlesProvider::ReplayTable table;
    FileParticlesProvider::recordResourcesToReplay(&table, recorded, registry);
    ASSERT_EQ(table.entries.size(), 3u);
    EXPECT_EQ(table.entries[0].uid, BV::Diorel::NO_REPLAY_UID);
    std::vector<std::shared_ptr<FileParticlesProvider>> replayed;
    BV::Diorel::ReplayResourceLoader loader;
    table.entries[2].uid = 0;
    FileParticlesProvider::updateResourcesFromReplay(&table, replayed, loader);
    ASSERT_EQ(replayed.size(), 3u);
    EXPECT_EQ(replayed[0]->getLoadStatus(), LoadStatus::Idle);
    EXPECT_TRUE(replayed[0]->getFileName().empty());
    EXPECT_EQ(replayed[2]->getLoadStatus(), LoadStatus::Loaded) << "a recorded entry gets empty particles";
    const auto kept = replayed[0];
    FileParticlesProvider::updateResourcesFromReplay(&table, replayed, loader);
    EXPECT_EQ(replayed[0], kept) << "a provider without a file stays";
}
