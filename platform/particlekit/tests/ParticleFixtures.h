#pragma once
// Particle files for the kit's tests, made with the kit's own writer, and a
// context that each test selects and destroys.

#include <gtest/gtest.h>

#include "platform/particlekit/MagicParticles.h"
#include "platform/particlekit/ParticleFileBuilders.h"
#include "platform/particlekit/ParticleFileWriter.h"

namespace ParticleFixtures {

using namespace Platform::ParticleKit;
using namespace Platform::ParticleKit::Builders;

// One folder "effects" with emitters "sparks" and "smoke"; three static atlases; two
// materials (one stage; two stages).
inline ParticleFileContents sampleContents(uint32_t identity = 0x1234) {
    ParticleFileContents c;
    c.header.fileIdentity = identity;
    c.header.atlases = {{"atlas0.png", {64, 64}}, {"atlas1.png", {32, 32}}, {"atlas2.png", {16, 16}}};
    c.materials = {material(7, {materialTrack(0, 1, 1)}), material(8, {materialTrack(2, 3), materialTrack(4, -1)})};
    c.root.children = {
        folderEntry("effects", {emitterEntry("sparks", {particleType("spark", 10, 1, 7)}),
                                emitterEntry("smoke", {particleType("puff", 4, 2, 8, {"atlas1.png", "atlas2.png"})})})};
    return c;
}

inline std::vector<uint8_t> sampleFile(uint32_t identity = 0x1234) {
    return writeParticleFile(sampleContents(identity));
}

inline HM_FILE openBytes(const std::vector<uint8_t>& bytes) {
    return Magic_OpenFileInMemory(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Each test runs in a fresh context of its own.
class KitTest : public ::testing::Test {
protected:
    void SetUp() override {
        context = Magic_CreateContext();
        ASSERT_EQ(Magic_SelectContext(context), MAGIC_SUCCESS);
    }
    void TearDown() override { Magic_DestroyContext(context); }

    std::vector<MAGIC_CHANGE_ATLAS> drainChanges() {
        std::vector<MAGIC_CHANGE_ATLAS> changes;
        MAGIC_CHANGE_ATLAS change;
        while (Magic_GetNextAtlasChange(&change) == MAGIC_SUCCESS)
            changes.push_back(change);
        return changes;
    }

    HM_CONTEXT context = 0;
};

}  // namespace ParticleFixtures
