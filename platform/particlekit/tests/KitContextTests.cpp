// The kit's calls over files made by its writer: folders and listing, loading
// emitters, atlas changes, materials shared by file identity, simulation and
// vertex batches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <thread>
#include <tuple>

#include "ParticleFixtures.h"

using namespace ParticleFixtures;

namespace {

// Runs one find from start to end and copies each name and its data, since the same data record is
// refilled at every step.
std::vector<std::pair<std::string, MAGIC_FIND_DATA>> list(HM_FILE file, int mode) {
    std::vector<std::pair<std::string, MAGIC_FIND_DATA>> out;
    MAGIC_FIND_DATA data;
    for (const char* name = Magic_FindFirst(file, &data, mode); name; name = Magic_FindNext(file, &data))
        out.emplace_back(name, data);
    return out;
}

std::vector<std::string> names(const std::vector<std::pair<std::string, MAGIC_FIND_DATA>>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(e.first);
    return out;
}

// An emitter's draw as the kit hands it out: the arrays it fills, unpacked, and its
// batches with their render states.
struct Drawn {
    // A batch with the states read while it was the current one.
    struct Batch {
        MAGIC_RENDER_VERTICES vertices;
        std::vector<MAGIC_RENDER_STATE> states;
    };
    // Every call of the draw takes this record, so it has to stay the same one from the preparing
    // to the last state.
    MAGIC_RENDERING_START start{};
    std::vector<MAGIC_VERTEX> vertices;
    std::vector<uint16_t> indices;
    std::vector<Batch> batches;
};

// Goes through the calls in the order the kit needs: prepare, ask for the array sizes, hand over
// buffers, fill, then walk the batches. The checks are EXPECT because ASSERT returns without a
// value and so cannot be used in a function that returns one.
Drawn draw(HM_EMITTER emitter) {
    Drawn drawn;
    EXPECT_EQ(Magic_PrepareRenderArrays(emitter, &drawn.start, 0, 1, false), MAGIC_SUCCESS);
    MAGIC_ARRAY_INFO vertexArray{}, indexArray{};
    EXPECT_EQ(Magic_GetRenderArrayData(&drawn.start, MAGIC_VERTEX_ARRAY, &vertexArray), MAGIC_SUCCESS);
    EXPECT_EQ(Magic_GetRenderArrayData(&drawn.start, MAGIC_INDEX_ARRAY, &indexArray), MAGIC_SUCCESS);
    const bool colour = drawn.start.format & MAGIC_VERTEX_FORMAT_COLOR;
    // A position takes 12 bytes, a colour 4 and each texture set 8: one set with colour makes 24
    // bytes, six sets without colour make 60.
    EXPECT_EQ(vertexArray.bytes_per_one, int(3 * sizeof(float) + (colour ? 4 : 0) + drawn.start.textures * 8));
    EXPECT_EQ(indexArray.bytes_per_one, 2);
    // Two bytes of slack after each element: the kit keeps to the stride it is given.
    const int vertexStride = vertexArray.bytes_per_one + 2;
    // The filler value marks bytes the kit has not touched, which lets the slack be checked after
    // the fill.
    std::vector<unsigned char> vertexBytes(std::size_t(vertexArray.length) * std::size_t(vertexStride), 0xAB);
    std::vector<uint16_t> indices(std::size_t(indexArray.length));
    EXPECT_EQ(Magic_SetRenderArrayData(&drawn.start, MAGIC_VERTEX_ARRAY, vertexBytes.data(), 0, vertexStride),
              MAGIC_SUCCESS);
    EXPECT_EQ(Magic_SetRenderArrayData(&drawn.start, MAGIC_INDEX_ARRAY, indices.data(), 0, 2), MAGIC_SUCCESS);
    EXPECT_EQ(Magic_FillRenderArrays(&drawn.start), MAGIC_SUCCESS);
    for (int i = 0; i < vertexArray.length; ++i) {
        const unsigned char* in = vertexBytes.data() + std::size_t(i) * std::size_t(vertexStride);
        MAGIC_VERTEX v{};
        // Copied bytewise, as a stride such as 26 leaves the floats of later vertices unaligned.
        std::memcpy(&v.x, in, 12);
        in += 12;
        if (colour) {
            std::memcpy(&v.color, in, 4);
            in += 4;
        }
        // Takes as many coordinate pairs as the draw has texture sets; the uv array of the vertex
        // must have room for them.
        std::memcpy(v.uv, in, std::size_t(drawn.start.textures) * 8);
        in += drawn.start.textures * 8;
        // By now the pointer has passed the whole element and stands on the first slack byte.
        EXPECT_EQ(in[0], 0xAB) << "written past the element";
        drawn.vertices.push_back(v);
    }
    drawn.indices = indices;
    MAGIC_RENDER_VERTICES batch{};
    while (Magic_GetVertices(&drawn.start, &batch) == MAGIC_SUCCESS) {
        drawn.batches.push_back({batch, {}});
        MAGIC_RENDER_STATE state{};
        // Has to run dry before the next batch is fetched, or that batch's states would be mixed
        // up with these.
        while (Magic_GetNextRenderState(&drawn.start, &state) == MAGIC_SUCCESS)
            drawn.batches.back().states.push_back(state);
    }
    return drawn;
}

}  // namespace

class ParticleKit : public KitTest {};

// The sample file already has the folder "effects"; an emitter and a folder are added behind it,
// so a listing that sorted or grouped its entries would come out in another order.
TEST_F(ParticleKit, FoldersListInCatalogueOrderByMode) {
    auto contents = sampleContents();
    contents.root.children.push_back(emitterEntry("top", {particleType("x", 1, 1, 7)}));
    contents.root.children.push_back(folderEntry("group", {emitterEntry("inner", {})}, true));
    HM_FILE file = openBytes(writeParticleFile(contents));
    ASSERT_GT(file, 0);

    EXPECT_EQ(names(list(file, MAGIC_FOLDER_EMITTER)), (std::vector<std::string>{"effects", "top", "group"}));
    EXPECT_EQ(names(list(file, 0)), (std::vector<std::string>{"effects", "top", "group"}));
    EXPECT_EQ(names(list(file, MAGIC_EMITTER)), (std::vector<std::string>{"top"}));
    EXPECT_EQ(names(list(file, MAGIC_FOLDER)), (std::vector<std::string>{"effects", "group"}));
    // Mode 0 lists both kinds, but that does not extend to other numbers: mode 4 lists nothing.
    EXPECT_TRUE(list(file, 4).empty());
    auto all = list(file, MAGIC_FOLDER_EMITTER);
    EXPECT_EQ(all[0].second.animate, 0);  // a plain folder
    EXPECT_EQ(all[1].second.animate, 1);  // an emitter
    EXPECT_EQ(all[2].second.animate, 1);  // a folder that loads as one emitter

    ASSERT_EQ(Magic_SetCurrentFolder(file, "effects"), MAGIC_SUCCESS);
    EXPECT_EQ(names(list(file, MAGIC_EMITTER)), (std::vector<std::string>{"sparks", "smoke"}));
    // The name is looked up below "effects", the current folder, where there is no such entry.
    EXPECT_EQ(Magic_SetCurrentFolder(file, "missing"), MAGIC_ERROR);
    ASSERT_EQ(Magic_SetCurrentFolder(file, "../.."), MAGIC_SUCCESS);  // stays at the root
    EXPECT_EQ(names(list(file, MAGIC_FOLDER)), (std::vector<std::string>{"effects", "group"}));
    Magic_CloseFile(file);
}

TEST_F(ParticleKit, EmittersLoadByNameOrPath) {
    HM_FILE file = openBytes(sampleFile());
    ASSERT_GT(file, 0);
    // A bare name is looked up in the current folder, which is the root just after opening, while
    // "sparks" lies in "effects". A load that finds nothing gives 0.
    EXPECT_EQ(Magic_LoadEmitter(file, "sparks"), 0);  // not in the root folder
    EXPECT_EQ(Magic_LoadEmitter(file, "//effects/missing"), 0);
    EXPECT_EQ(Magic_LoadEmitter(file, ""), 0);
    // Unescaped, this reads \\effects\sparks: backslashes divide a path just as slashes do, also
    // in the root mark.
    HM_EMITTER byPath = Magic_LoadEmitter(file, "\\\\effects\\sparks");
    EXPECT_GT(byPath, 0);
    ASSERT_EQ(Magic_SetCurrentFolder(file, "//effects"), MAGIC_SUCCESS);
    HM_EMITTER byName = Magic_LoadEmitter(file, "sparks");
    HM_EMITTER again = Magic_LoadEmitter(file, "sparks");
    EXPECT_GT(byName, 0);
    EXPECT_NE(byName, again);  // a second load is a new emitter
    // Relative to "effects", this goes up to the root and down again into the same folder.
    HM_EMITTER up = Magic_LoadEmitter(file, "../effects/smoke");
    EXPECT_GT(up, 0);
    for (HM_EMITTER e : {byPath, byName, again, up})
        EXPECT_EQ(Magic_UnloadEmitter(e), MAGIC_SUCCESS);
    // The handle ended with the first unload, so a second one is an error.
    EXPECT_EQ(Magic_UnloadEmitter(up), MAGIC_ERROR);
    Magic_CloseFile(file);
}

TEST_F(ParticleKit, AFolderLoadsAsOneEmitterWithItsChildren) {
    auto contents = sampleContents();
    // A reference into the contents: the changes have to be made before the writer takes its copy.
    auto& effects = contents.root.children[0];
    effects.loadsAsOneEmitter = true;
    effects.secondFlag = true;
    // The folder builder leaves this pointer null. Once it is set, the writer stores the folder's
    // own object ahead of those of its children.
    effects.folderObject = std::make_shared<FolderObject>();
    HM_FILE file = openBytes(writeParticleFile(contents));
    HM_EMITTER emitter = Magic_LoadEmitter(file, "//effects");
    ASSERT_GT(emitter, 0);
    ASSERT_EQ(Magic_Update(emitter, 1000), MAGIC_SUCCESS);
    // sparks emits 10 a second, smoke 4: both children run in the one emitter.
    EXPECT_EQ(Magic_GetParticlesCount(emitter), 14);
    Magic_UnloadEmitter(emitter);
    Magic_CloseFile(file);
}

TEST_F(ParticleKit, AtlasesAreCreatedOnceAndDeletedWithTheirLastEmitter) {
    HM_FILE file = openBytes(sampleFile());
    // These are the atlases the file lists, counted before any emitter is loaded; the atlases in
    // use are a separate list, which loading fills. Valid indices run from 0 to 2.
    ASSERT_EQ(Magic_GetStaticAtlasCount(file), 3);
    MAGIC_STATIC_ATLAS atlas;
    ASSERT_EQ(Magic_GetStaticAtlas(file, 2, &atlas), MAGIC_SUCCESS);
    EXPECT_STREQ(atlas.file, "atlas2.png");
    EXPECT_EQ(Magic_GetStaticAtlas(file, 3, &atlas), MAGIC_ERROR);

    // Loading smoke first sets the order of the list in use to atlas1, atlas2, atlas0, so its
    // indices differ from the file's own.
    HM_EMITTER smoke = Magic_LoadEmitter(file, "//effects/smoke");    // atlases 1 and 2
    HM_EMITTER sparks = Magic_LoadEmitter(file, "//effects/sparks");  // atlas 0
    // Draining empties the queue, so each later count covers just the steps since the previous
    // drain.
    auto created = drainChanges();
    ASSERT_EQ(created.size(), 3u);
    std::vector<std::string> files;
    for (size_t i = 0; i < created.size(); ++i) {
        EXPECT_EQ(created[i].type, MAGIC_CHANGE_ATLAS_CREATE);
        EXPECT_EQ(created[i].index, int(i));
        EXPECT_EQ(created[i].identity, 0x1234u);
    }
    EXPECT_EQ(created[0].width, 32);  // atlas1.png, the first the smoke uses
    // The atlas of this second load is already held. It gains a user but causes no change.
    HM_EMITTER moreSparks = Magic_LoadEmitter(file, "//effects/sparks");
    EXPECT_TRUE(drainChanges().empty());

    Magic_UnloadEmitter(smoke);
    auto deleted = drainChanges();
    ASSERT_EQ(deleted.size(), 2u);
    // Indices as they stand at each change: atlas1 at 0, then atlas2 moved down to 0.
    EXPECT_EQ(deleted[0].type, MAGIC_CHANGE_ATLAS_DELETE);
    EXPECT_EQ(deleted[0].index, 0);
    EXPECT_EQ(deleted[1].index, 0);
    EXPECT_EQ(Magic_GetAtlasCount(), 1);
    Magic_UnloadEmitter(sparks);
    EXPECT_TRUE(drainChanges().empty());  // still used by the other sparks
    // The last user of atlas0 goes here, and its deletion is the one change left to report.
    Magic_UnloadEmitter(moreSparks);
    EXPECT_EQ(drainChanges().size(), 1u);
    Magic_CloseFile(file);
}

TEST_F(ParticleKit, MaterialsComeFromMaterialTracksAndAreSharedByFileIdentity) {
    HM_FILE file = openBytes(sampleFile());
    // Opening the file is enough to add its materials; no emitter has been loaded yet.
    ASSERT_EQ(Magic_GetMaterialCount(), 2);
    API_MAGIC_MATERIAL m;
    ASSERT_EQ(Magic_GetMaterial(1, &m), MAGIC_SUCCESS);
    // This material has two material tracks, and each of them becomes one texture stage.
    EXPECT_EQ(m.textures, 2);
    EXPECT_EQ(m.texture_coordinates, 2);
    EXPECT_EQ(m.states[0].address_u, 2);
    EXPECT_EQ(m.states[1].address_v, -1);
    EXPECT_EQ(m.format, 1);
    ASSERT_EQ(Magic_GetMaterial(0, &m), MAGIC_SUCCESS);
    EXPECT_EQ(m.blending, 1);
    EXPECT_EQ(Magic_GetMaterial(2, &m), MAGIC_ERROR);

    // Same identity: the second file's material section is not read, even when broken.
    auto sameIdentity = sampleFile();
    // Reads the header back from the finished bytes, because the writer worked on its own copy and
    // the offsets are not in the contents.
    ByteReader r(sameIdentity.data(), sameIdentity.size());
    FileHeader h;
    transfer(r, h);
    // Cuts the file two bytes into the material section. It can then open only if that section is
    // skipped, which is what the shared identity brings about.
    sameIdentity.resize(h.materialsOffset + 2);
    HM_FILE second = openBytes(sameIdentity);
    EXPECT_GT(second, 0);
    EXPECT_EQ(Magic_GetMaterialCount(), 2);
    // Another identity adds its own.
    HM_FILE third = openBytes(sampleFile(0x9999));
    EXPECT_GT(third, 0);
    EXPECT_EQ(Magic_GetMaterialCount(), 4);

    // A type whose material is not in the file draws with the kit's default, made once.
    auto contents = sampleContents(0x5555);
    // Neither 99 nor 98 is among the file's materials, so both types fall back to the default one.
    contents.root.children[0].children[0].object->types[0].link.materialIdentity = 99;
    auto& puff = contents.root.children[0].children[1].object->types[0];
    puff.link.materialIdentity = 98;
    puff.stages.resize(1);  // the default material has one stage
    HM_FILE fourth = openBytes(writeParticleFile(contents));
    EXPECT_GT(Magic_LoadEmitter(fourth, "//effects/sparks"), 0);
    EXPECT_GT(Magic_LoadEmitter(fourth, "//effects/smoke"), 0);
    // Four from before, two for the new identity and one default shared by both emitters make
    // seven.
    EXPECT_EQ(Magic_GetMaterialCount(), 7);
    for (HM_FILE f : {file, second, third, fourth})
        Magic_CloseFile(f);
}

TEST_F(ParticleKit, EmittersSimulateAndBuildOneBatchPerParticleType) {
    HM_FILE file = openBytes(sampleFile());
    ASSERT_EQ(Magic_SetAxis(18), MAGIC_SUCCESS);
    HM_EMITTER emitter = Magic_LoadEmitter(file, "//effects/sparks");
    MAGIC_POSITION at{1, 2, 3};
    ASSERT_EQ(Magic_SetEmitterPosition(emitter, &at), MAGIC_SUCCESS);
    // Time cannot run backwards: a negative step is refused, and the counts below show that it
    // left no trace.
    EXPECT_EQ(Magic_Update(emitter, -1), MAGIC_ERROR);
    ASSERT_EQ(Magic_Update(emitter, 500), MAGIC_SUCCESS);
    // Ten particles a second for half a second make five, all younger than their life of one
    // second.
    EXPECT_EQ(Magic_GetParticlesCount(emitter), 5);
    ASSERT_EQ(Magic_Update(emitter, 2000), MAGIC_SUCCESS);
    // Particles live one second: after 2.5 s only those of the last second remain.
    EXPECT_LE(Magic_GetParticlesCount(emitter), 20);
    // At 10 a second with a life of one second, about 10 are alive. The range is kept wide so that
    // the test does not fix the exact count after one long step.
    EXPECT_GE(Magic_GetParticlesCount(emitter), 10);

    const Drawn drawn = draw(emitter);
    int particles = Magic_GetParticlesCount(emitter);
    // Each particle is a quad of four corners, drawn as two triangles with three indices each.
    EXPECT_EQ(drawn.start.vertices, 4 * particles);
    EXPECT_EQ(drawn.start.indexes, 6 * particles);
    EXPECT_EQ(drawn.start.format, MAGIC_VERTEX_FORMAT_COLOR);
    EXPECT_EQ(drawn.start.textures, 1);
    ASSERT_EQ(drawn.batches.size(), 1u);
    EXPECT_EQ(drawn.batches[0].vertices.material, 0);
    EXPECT_EQ(drawn.batches[0].vertices.starting_index, 0);
    // With a single particle type there is one batch, and it spans the whole index array.
    EXPECT_EQ(drawn.batches[0].vertices.indexes_count, drawn.start.indexes);
    ASSERT_EQ(drawn.batches[0].states.size(), 1u) << "one texture stage, one state";
    EXPECT_EQ(drawn.batches[0].states[0].state, MAGIC_RENDER_STATE_TEXTURE);
    EXPECT_EQ(drawn.batches[0].states[0].value, 0);
    EXPECT_EQ(drawn.batches[0].states[0].index, 0);
    // Corners 0 and 2 lie opposite each other. With the emitter at x = 1 and size 2 they are at x
    // = 0 and x = 2.
    const std::vector<MAGIC_VERTEX>& v = drawn.vertices;
    EXPECT_FLOAT_EQ(v[0].z, -3.0f);          // axis mode 18 negates Z
    EXPECT_FLOAT_EQ(v[2].x - v[0].x, 2.0f);  // size 2, no speed: a square around the emitter
    EXPECT_FLOAT_EQ(v[0].x + 1.0f, at.x);
    // The builder's frame reaches from 0 to 0.5 of its atlas, so the far corner has 0.5.
    EXPECT_EQ(v[2].uv[0][0], 0.5f);
    for (uint16_t index : drawn.indices)
        EXPECT_LT(index, drawn.start.vertices);
    Magic_UnloadEmitter(emitter);
    Magic_CloseFile(file);
}

// The vertex format follows the emitter's materials; stages past the fourth still come
// out as states; the camera is kept per context; the arrays refuse other layouts and
// calls without a buffer; the interval ends once an interrupted emitter has emptied.
TEST_F(ParticleKit, RenderArraysFollowTheMaterialsFormat) {
    auto contents = sampleContents();
    HM_FILE file = openBytes(writeParticleFile(contents));
    HM_EMITTER emitter = Magic_LoadEmitter(file, "//effects/sparks");
    ASSERT_EQ(Magic_Update(emitter, 500), MAGIC_SUCCESS);

    MAGIC_RENDERING_START start{};
    // The accepted layout is 0, 1, false. Each of these differs from it in one value, so each
    // refusal has a single cause.
    for (const auto& [streams, version, index32] : {std::tuple{1, 1, false}, {0, 2, false}, {0, 1, true}})
        EXPECT_EQ(Magic_PrepareRenderArrays(emitter, &start, streams, version, index32), MAGIC_ERROR);
    ASSERT_EQ(Magic_PrepareRenderArrays(emitter, &start, 0, 1, false), MAGIC_SUCCESS);
    EXPECT_EQ(Magic_FillRenderArrays(&start), MAGIC_ERROR) << "no buffers yet";
    unsigned char small[4];
    // A vertex of this emitter takes 24 bytes (12 for position, 4 for colour, 8 for one texture
    // set), so a stride of 4 would make vertices overlap.
    EXPECT_EQ(Magic_SetRenderArrayData(&start, MAGIC_VERTEX_ARRAY, small, 0, 4), MAGIC_ERROR) << "stride too short";
    // The stride of 64 is long enough, which leaves the array number 2 as the reason for the
    // refusal.
    EXPECT_EQ(Magic_SetRenderArrayData(&start, 2, small, 0, 64), MAGIC_ERROR);
    MAGIC_RENDER_STATE state{};
    EXPECT_EQ(Magic_GetNextRenderState(&start, &state), MAGIC_ERROR) << "before the first batch";

    MAGIC_CAMERA camera{MAGIC_CAMERA_ORTHO, {1, 2, 3}, {0, 0, 1}};
    ASSERT_EQ(Magic_SetCamera(&camera), MAGIC_SUCCESS);
    MAGIC_CAMERA odd{1, {0, 0, 0}, {0, 0, 1}};
    // A refused camera must not replace the one set before; the values read back below are still
    // those of the first.
    EXPECT_EQ(Magic_SetCamera(&odd), MAGIC_ERROR);
    MAGIC_CAMERA kept{};
    ASSERT_EQ(Magic_GetCamera(&kept), MAGIC_SUCCESS);
    EXPECT_EQ(kept.mode, MAGIC_CAMERA_ORTHO);
    EXPECT_EQ(kept.pos.y, 2.0f);

    EXPECT_TRUE(Magic_InInterval(emitter));
    // Interrupting stops new particles but lets the living ones finish, so the interval goes on
    // until the last has died.
    ASSERT_EQ(Magic_SetInterrupt(emitter, true), MAGIC_SUCCESS);
    EXPECT_TRUE(Magic_InInterval(emitter)) << "its particles still live";
    // Five seconds exceed the particles' life of one second, so this step empties the emitter.
    // MAGIC_ERROR is here the sign of the end, not of a failed call.
    EXPECT_EQ(Magic_Update(emitter, 5000), MAGIC_ERROR) << "the update that ends it says so";
    EXPECT_FALSE(Magic_InInterval(emitter));
    // An unknown handle counts as ended, so a loop that waits on this call comes to a stop.
    EXPECT_FALSE(Magic_InInterval(987654));
    Magic_UnloadEmitter(emitter);
    Magic_CloseFile(file);

    // Without vertex colour and with six stages: six texture sets' states, colourless vertices.
    // (A new file identity: the context keeps the materials of one it has seen.)
    contents.header.fileIdentity = 0x5678;
    Track colourless = materialTrack(0, 1, 1);
    colourless.pictureData.vertexColor = false;
    // Six copies of the track make six stages. The identity stays 7, which is how the type below
    // finds the material.
    contents.materials[0] = material(7, std::vector<Track>(6, colourless));
    // One atlas name per stage: the writer counts six material tracks for material 7, and the type
    // has to bring as many stages.
    contents.root.children[0].children[0].object->types[0] = particleType(
        "spark", 10, 1, 7, {"atlas0.png", "atlas1.png", "atlas2.png", "atlas0.png", "atlas1.png", "atlas2.png"});
    file = openBytes(writeParticleFile(contents));
    emitter = Magic_LoadEmitter(file, "//effects/sparks");
    ASSERT_NE(emitter, 0);
    ASSERT_EQ(Magic_Update(emitter, 500), MAGIC_SUCCESS);
    const Drawn drawn = draw(emitter);
    EXPECT_EQ(drawn.start.format, 0);
    EXPECT_EQ(drawn.start.textures, 6);
    ASSERT_EQ(drawn.batches.size(), 1u);
    ASSERT_EQ(drawn.batches[0].states.size(), 6u);
    // The six stages name just three different atlases, yet the last value is 5: it follows the
    // stage, not the atlas.
    EXPECT_EQ(drawn.batches[0].states[5].value, 5);
    Magic_UnloadEmitter(emitter);
    Magic_CloseFile(file);
}

// The centres of the particles' quads, in the kit's axes.
static std::vector<MAGIC_POSITION> centres(HM_EMITTER emitter) {
    // Each call draws the emitter anew, so the centres show its present position and modes even
    // without an update in between.
    const std::vector<MAGIC_VERTEX> v = draw(emitter).vertices;
    std::vector<MAGIC_POSITION> out;
    // Four vertices make one particle. The midpoint of opposite corners is the centre, while z is
    // taken from one corner, which holds as long as the quads lie flat in z.
    for (std::size_t i = 0; i + 3 < v.size(); i += 4)
        out.push_back({(v[i].x + v[i + 2].x) / 2, (v[i].y + v[i + 2].y) / 2, v[i].z});
    return out;
}

// Moving particles (speed 1) under the emitter's scale, direction and position modes.
TEST_F(ParticleKit, ScaleDirectionAndModesShapeTheParticles) {
    auto contents = sampleContents();
    // Slot 3 is the speed, which the builder leaves at 0; without it the particles would stay at
    // the emitter and a turn could not be seen.
    contents.root.children[0].children[0].object->types[0].parameters[3].interval.curve = constantCurve(1.0f);
    HM_FILE file = openBytes(writeParticleFile(contents));
    ASSERT_EQ(Magic_SetAxis(18), MAGIC_SUCCESS);

    HM_EMITTER scaled = Magic_LoadEmitter(file, "//effects/sparks");
    ASSERT_EQ(Magic_SetScale(scaled, 2.0f), MAGIC_SUCCESS);
    ASSERT_EQ(Magic_Update(scaled, 500), MAGIC_SUCCESS);
    const std::vector<MAGIC_VERTEX> v = draw(scaled).vertices;
    ASSERT_FALSE(v.empty());
    EXPECT_FLOAT_EQ(v[2].x - v[0].x, 4.0f);  // size 2, twice as large

    // A quarter turn about x takes the particles' plane from x-y to x-z.
    HM_EMITTER turned = Magic_LoadEmitter(file, "//effects/sparks");
    // A quaternion for 90 degrees about x: the sine and cosine of half the angle, 45 degrees, are
    // both 0.7071.
    const MAGIC_DIRECTION quarter{0.70710678f, 0, 0, 0.70710678f};
    ASSERT_EQ(Magic_SetEmitterDirection(turned, &quarter), MAGIC_SUCCESS);
    ASSERT_EQ(Magic_Update(turned, 500), MAGIC_SUCCESS);
    ASSERT_EQ(Magic_Update(turned, 250), MAGIC_SUCCESS);  // those made first have moved
    float spread = 0;
    for (const auto& c : centres(turned)) {
        // After the turn, what was movement along y has become movement along z, so y stays at the
        // emitter's 0 apart from rounding.
        EXPECT_NEAR(c.y, 0.0f, 1e-5f);
        spread = std::max(spread, std::fabs(c.z));
    }
    // At speed 1 the particles of the first step have travelled 0.25 by now. Directions are
    // random, so the bound asks for a fifth of that along z.
    EXPECT_GT(spread, 0.05f);

    // Moved after emitting: a local position carries the particles along, a world one leaves them.
    for (bool local : {true, false}) {
        SCOPED_TRACE(local);
        HM_EMITTER emitter = Magic_LoadEmitter(file, "//effects/sparks");
        ASSERT_EQ(Magic_SetEmitterPositionMode(emitter, local), MAGIC_SUCCESS);
        // The direction is not changed in this loop, so the difference measured below comes from
        // the position mode alone.
        ASSERT_EQ(Magic_SetEmitterDirectionMode(emitter, local), MAGIC_SUCCESS);
        ASSERT_EQ(Magic_Update(emitter, 500), MAGIC_SUCCESS);
        // No update runs between the two samples: neither age nor movement adds to the difference,
        // only the new position does.
        const auto before = centres(emitter);
        const MAGIC_POSITION moved{5, 0, 0};
        ASSERT_EQ(Magic_SetEmitterPosition(emitter, &moved), MAGIC_SUCCESS);
        const auto after = centres(emitter);
        // Has to hold before the pairwise comparison, which reads both lists by the same index.
        ASSERT_EQ(before.size(), after.size());
        ASSERT_FALSE(before.empty());
        for (std::size_t i = 0; i < before.size(); ++i)
            EXPECT_NEAR(after[i].x - before[i].x, local ? 5.0f : 0.0f, 1e-5f);
        Magic_UnloadEmitter(emitter);
    }
    Magic_UnloadEmitter(scaled);
    Magic_UnloadEmitter(turned);
    Magic_CloseFile(file);
}

TEST_F(ParticleKit, AHugeEmissionRateIsHeldAtTheParticleLimit) {
    auto contents = sampleContents();
    // A float holds 1e30, but no built-in integer type could count that many particles, and a loop
    // making them one by one would not end in practice.
    contents.root.children[0].children[0].object->types[0].parameters[1].interval.curve = constantCurve(1e30f);
    HM_FILE file = openBytes(writeParticleFile(contents));
    HM_EMITTER emitter = Magic_LoadEmitter(file, "//effects/sparks");
    ASSERT_EQ(Magic_Update(emitter, 1000), MAGIC_SUCCESS);  // returns: the debt is capped
    // They are all made within this one step, so the count shows the limit itself.
    EXPECT_EQ(Magic_GetParticlesCount(emitter), 10000);
    Magic_UnloadEmitter(emitter);
    Magic_CloseFile(file);
}

TEST_F(ParticleKit, TheSeedMakesTheRandomnessReproducible) {
    auto contents = sampleContents();
    auto& type = contents.root.children[0].children[0].object->types[0];
    type.parameters[3].interval.curve = constantCurve(5.0f);  // random directions
    HM_FILE file = openBytes(writeParticleFile(contents));
    // Loads a new emitter for each run, so nothing is left over from the run before. The mode and
    // the seed are set ahead of the first update, as random numbers are drawn when particles are
    // made.
    auto run = [&](int seed) {
        HM_EMITTER e = Magic_LoadEmitter(file, "//effects/sparks");
        Magic_SetRandomMode(e, 0);
        Magic_SetRandomN(e, seed);
        Magic_Update(e, 300);
        // The second step moves the particles made in the first; their random directions then show
        // in the x values.
        Magic_Update(e, 300);
        std::vector<float> xs;
        for (const MAGIC_VERTEX& v : draw(e).vertices)
            xs.push_back(v.x);
        Magic_UnloadEmitter(e);
        return xs;
    };
    // The floats are compared exactly, which works because equal seeds lead through the very same
    // operations.
    EXPECT_EQ(run(7), run(7));
    EXPECT_NE(run(7), run(8));
    // 0 is what a failed load returns, and it is not accepted as an emitter.
    EXPECT_EQ(Magic_SetRandomMode(0, 0), MAGIC_ERROR);
    Magic_CloseFile(file);
}

TEST_F(ParticleKit, EachThreadSelectsItsOwnContext) {
    // Creating a context does not select it: this thread stays on the fixture's context, as the
    // check after the join shows.
    HM_CONTEXT other = Magic_CreateContext();
    std::thread([&] {
        // A new thread starts with no context, even though the thread that made it has one
        // selected.
        EXPECT_EQ(Magic_GetCurrentContext(), 0);
        EXPECT_EQ(openBytes(sampleFile()), MAGIC_ERROR);  // no context selected here
        Magic_SelectContext(other);
        HM_FILE f = openBytes(sampleFile());
        EXPECT_GT(f, 0);
        Magic_CloseFile(f);
    }).join();
    EXPECT_EQ(Magic_GetCurrentContext(), context);
    EXPECT_EQ(Magic_GetMaterialCount(), 0);  // the other thread's file went to its context
    HM_FILE file = openBytes(sampleFile());
    Magic_SelectContext(other);
    // The handle was given out in the fixture's context, and the context now selected does not
    // know it.
    EXPECT_EQ(Magic_LoadEmitter(file, "//effects/sparks"), 0);  // a file of another context
    // These two came from the file opened in the thread. That file is closed by now, so a context
    // keeps its materials beyond the life of the file.
    EXPECT_EQ(Magic_GetMaterialCount(), 2);
    // This destroys the context that is currently selected; its handle is dead afterwards and
    // cannot be selected again.
    Magic_DestroyContext(other);
    EXPECT_EQ(Magic_SelectContext(other), MAGIC_ERROR);
    // Puts the thread back on the context it had when the test began.
    Magic_SelectContext(context);
}
