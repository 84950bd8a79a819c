/*
 * Each builder returns one filled record by value, so a file is made from the inside out: tracks
 * go into a material, curves into a particle type, types into an emitter entry and entries into a
 * folder. Types and materials meet only through the identity number, and nothing here checks that
 * a type has as many stages as its material has tracks.
 */
#pragma once
// Small builders of particle file records, for tools and tests that make
// particle files with the kit's writer.

#include <memory>
#include <string>
#include <vector>

#include "platform/particlekit/ObjectRecords.h"

namespace Platform::ParticleKit::Builders {

inline Curve constantCurve(float value, uint32_t revision = 1) {
    Curve c;
    c.revision = revision;
    // Both ends carry the same value, which is what makes the curve constant.
    c.points = {CurvePoint{0, value}, CurvePoint{100, value}};
    return c;
}

inline Track materialTrack(int32_t addressU, int32_t addressV, int32_t blending = 0) {
    Track t;
    // The writer counts tracks of this kind to get a material's stage count, so six such tracks
    // mean six stages.
    t.kind = TrackKind::MATERIAL;
    t.common.revision = 2;
    t.pictureData.blending = blending;
    t.pictureData.stage = {addressU, addressV, 4, 2, 0, 4, 2, 0};
    return t;
}

inline FileMaterial material(uint32_t identity, std::vector<Track> tracks) {
    FileMaterial m;
    m.identity = identity;
    m.name = "material" + std::to_string(identity);
    m.timeline.tracks = std::move(tracks);
    return m;
}

// A particle type that emits `perSecond` particles living `life` seconds, drawn with the
// file material `materialIdentity`, its frames in the named atlases (one per stage).
inline ParticleType particleType(const std::string& name, float perSecond, float life, uint32_t materialIdentity,
                                 std::vector<std::string> atlasPerStage = {"atlas0.png"}) {
    ParticleType t;
    t.name = name;
    t.revision = 26;
    t.link.materialIdentity = materialIdentity;
    t.frameNamesForm = true;
    // Dropping the initial stages leaves exactly one per atlas name.
    t.stages.clear();
    for (const auto& atlas : atlasPerStage) {
        StageFrames stage;
        stage.frames.push_back(Frame{name + "_frame", atlas, "", {16, 16}, 0.0f, 0.0f, 0.5f, 0.5f});
        t.stages.push_back(stage);
    }
    // The slots go by position: life, particles per second, size and speed. Tests overwrite slots
    // 1 and 3 afterwards.
    t.parameters[0].interval.curve = constantCurve(life);
    t.parameters[1].interval.curve = constantCurve(perSecond);
    t.parameters[2].interval.curve = constantCurve(2.0f);
    t.parameters[3].interval.curve = constantCurve(0.0f);
    return t;
}

inline CatalogueEntry emitterEntry(const std::string& name, std::vector<ParticleType> types) {
    CatalogueEntry e;
    e.name = name;
    e.newerForm = true;
    e.revision = 2;
    e.object = std::make_shared<ParticleSystemObject>();
    e.object->header.name = name;
    e.object->types = std::move(types);
    return e;
}

inline CatalogueEntry folderEntry(const std::string& name, std::vector<CatalogueEntry> children,
                                  bool loadsAsOne = false) {
    CatalogueEntry f;
    f.name = name;
    f.kind = ObjectKind::FOLDER;
    f.newerForm = true;
    f.isFolder = true;
    f.folderForm = true;
    f.loadsAsOneEmitter = loadsAsOne;
    // No folder object is set, so the writer stores none unless the caller adds it.
    f.children = std::move(children);
    return f;
}

}  // namespace Platform::ParticleKit::Builders
