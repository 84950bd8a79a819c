// The stored objects: item headers, curves and their points, revision-gated
// fields of particle systems, emitter shapes, and whole objects round-tripped.
#include <cstdint>

#include <gtest/gtest.h>

#include "ParticleFixtures.h"

using namespace ParticleFixtures;

namespace {

// The reader must end with no bytes left, which catches a record read shorter than it was written
// even when the fields compared afterwards agree. The copy read back starts from its defaults, so
// a field that its revision doesn't store shows the default and not the value written.
template <typename T>
T roundTrip(T value) {
    ByteWriter w;
    transfer(w, value);
    T back;
    ByteReader r(w.data().data(), w.data().size());
    transfer(r, back);
    EXPECT_EQ(r.remaining(), 0u);
    return back;
}

// The same lookup goes to the writing and the reading pass, so both work from the same stage
// counts. With the default empty lookup, a type's stages have to follow from its own record.
ParticleSystemObject roundTripSystem(ParticleSystemObject value, const StageCountLookup& lookup = {}) {
    ByteWriter w;
    transfer(w, value, lookup, 0);
    ParticleSystemObject back;
    ByteReader r(w.data().data(), w.data().size());
    transfer(r, back, lookup, 0);
    EXPECT_EQ(r.remaining(), 0u);
    return back;
}

}  // namespace

TEST(ParticleItemHeader, TheMarkerAnnouncesTheNewerForm) {
    ByteWriter marked;
    // The first u32 decides the form. If it is the marker, three more values stand before the
    // revision; otherwise it is the revision itself. The fillers 1, 2 and 3 differ from 17, so a
    // reader that skips too few of them reports a wrong revision.
    marked.u32(Markers::EXTENDED);
    marked.u32(1);
    marked.u32(2);
    marked.u32(3);
    marked.u32(17);
    marked.str("fire");
    marked.b(true);
    ByteWriter plain;
    plain.u32(17);
    plain.str("fire");
    plain.b(false);
    for (auto* bytes : {&marked.data(), &plain.data()}) {
        ItemHeader h;
        ByteReader r(bytes->data(), bytes->size());
        transfer(r, h);
        EXPECT_EQ(h.revision, 17u);
        EXPECT_EQ(h.name, "fire");
        EXPECT_EQ(r.remaining(), 0u);
    }
}

TEST(ParticleCurves, RevisionZeroAndMarkedForms) {
    // No marker: the value is the point count and points are x, y and a flag.
    ByteWriter old;
    old.i32(2);
    for (float x : {0.0f, 1.0f}) {
        old.f32(x);
        old.f32(x * 10);
        old.b(true);
    }
    Curve c;
    ByteReader r(old.data().data(), old.data().size());
    transfer(r, c);
    EXPECT_EQ(c.revision, 0u);
    ASSERT_EQ(c.points.size(), 2u);
    EXPECT_EQ(c.points[1].y, 10.0f);
    // The old form stores no side values, so the reader has to supply them: -10 and 10 for this
    // point, whose x is 0.
    EXPECT_EQ(c.points[0].leftX, -10.0f);
    EXPECT_EQ(c.points[0].rightX, 10.0f);
    // 0.5 lies halfway between the points (0, 0) and (1, 10), so the value is halfway between 0
    // and 10.
    EXPECT_FLOAT_EQ(c.valueAt(0.5f), 5.0f);
    EXPECT_EQ(r.remaining(), 0u);

    // Every revision up to 10 reads back what it wrote.
    for (uint32_t revision = 1; revision <= 10; ++revision) {
        Curve marked = constantCurve(3.0f, revision);
        // One curve holds a plain point followed by a marked one, so a wrong length for the first
        // would shift the reading of the second.
        marked.points[1].markerForm = true;
        marked.points[0].flag = true;
        Curve back = roundTrip(marked);
        EXPECT_EQ(back.revision, revision);
        // Stops the test on a wrong count, because the next lines index both points.
        ASSERT_EQ(back.points.size(), 2u) << revision;
        EXPECT_TRUE(back.points[0].flag);
        EXPECT_TRUE(back.points[1].markerForm);
    }
}

TEST(ParticleCurves, PointFlagByteOrMarker) {
    auto point = [](uint8_t flagByte, bool withMarker) {
        ByteWriter w;
        w.i32(Markers::CURVE_FORM);
        w.u32(1);  // curve revision
        w.b(false);
        w.i32(1);  // one point
        // The values run from 0 to 5, so a float taken from the wrong position shows up: the sixth
        // is rightY, expected to be 5 below.
        for (int i = 0; i < 6; ++i)
            w.f32(float(i));
        w.u8(flagByte);
        // A plain flag byte stands alone, while the marker in its place announces three more
        // values. Leaving them out or adding them wrongly would misalign the two bools that follow
        // in both forms.
        if (withMarker) {
            w.u32(9);
            w.f32(1.5f);
            w.b(true);
        }
        w.b(false);
        w.b(false);
        Curve c;
        ByteReader r(w.data().data(), w.data().size());
        transfer(r, c);
        EXPECT_EQ(r.remaining(), 0u);
        // A fatal gtest assertion can't be used in a lambda that returns a value; at() throws on
        // an empty list instead, which fails the test.
        return c.points.at(0);
    };
    EXPECT_FALSE(point(0, false).flag);
    EXPECT_TRUE(point(1, false).flag);
    CurvePoint marked = point(Markers::POINT_FORM, true);
    EXPECT_TRUE(marked.markerForm);
    EXPECT_TRUE(marked.flag);
    EXPECT_EQ(marked.rightY, 5.0f);
}

TEST(ParticleSystemRecord, RevisionGatedFieldsAndTheFrameCount) {
    // A stored 3 comes back as 4, and 7 is held at 4. With INT32_MAX, adding one before applying
    // the limit would overflow a signed int. Revision 14 stores no count, so the 3 set there is
    // lost and 1 comes back. The flag of revision 12 carries just two states, read back as 3 and
    // 0.
    struct Case {
        uint32_t revision;
        int32_t storedFrames;
        int32_t expectedFrames;
        int32_t setting;
    };
    // Revisions 9 to 13 store a frame count (more than 2 gets one more, at most 4);
    // revision 12 stores the setting as a flag, 13 and later as a value.
    const Case cases[] = {{9, 2, 2, 3},          {12, 3, 4, 3}, {12, 3, 4, 0}, {13, 7, 4, 5},
                          {13, INT32_MAX, 4, 5}, {14, 3, 1, 6}, {18, 1, 1, 3}};
    for (const auto& c : cases) {
        ParticleSystemObject o;
        o.header.revision = c.revision;
        o.frameCount = c.storedFrames;
        o.depthSetting = c.setting;
        o.types = {particleType("t", 1, 1, 0)};
        o.types[0].revision = 20;  // one stage, whatever the material
        o.shape.id = ShapeId::CIRCLE;
        o.shape.curve = constantCurve(4);
        ParticleSystemObject back = roundTripSystem(o);
        EXPECT_EQ(back.frameCount, c.expectedFrames) << c.revision;
        EXPECT_EQ(back.depthSetting, c.setting) << c.revision;
        ASSERT_EQ(back.types.size(), 1u);
        EXPECT_EQ(back.types[0].name, "t");
        EXPECT_EQ(back.shape.id, ShapeId::CIRCLE);
    }
}

TEST(ParticleTypeRecord, EveryRevisionRoundTripsItsFramesAndCurves) {
    for (uint32_t revision : {0u, 2u, 3u, 6u, 13u, 16u, 17u, 20u, 21u, 23u, 24u, 25u, 26u}) {
        for (bool marker : {false, true}) {
            ParticleType t = particleType("p", 5, 2, 0, {"atlas0.png", "atlas1.png"});
            t.revision = revision;
            t.newerForm = marker;
            t.markerValue = marker ? 1 : 0;  // turns on the physics records from revision 20
            // The object may hold only as many stages as its revision brings back: one up to
            // revision 20, two from 21 on.
            if (revision <= 20 || revision < 3)
                t.stages.resize(1);
            t.link.hasMaterial = true;  // two stages from an inline material
            // Two tracks make two stages. No lookup is passed, so this material is what gives the
            // count.
            t.link.material = material(3, {materialTrack(0, 0), materialTrack(1, 1)});
            ParticleSystemObject o;
            o.types = {t};
            ParticleSystemObject back = roundTripSystem(o);
            ASSERT_EQ(back.types.size(), 1u);
            const ParticleType& b = back.types[0];
            EXPECT_EQ(b.revision, revision);
            EXPECT_FLOAT_EQ(b.parameters[1].interval.curve.valueAt(0), 5.0f) << revision;
            size_t stages = revision >= 21 ? 2 : 1;
            ASSERT_EQ(b.stages.size(), stages) << revision;
            // Revisions 0 and 2 store no frames, so the stage comes back with an empty list
            // although atlas names were given.
            if (revision >= 3) {
                EXPECT_EQ(b.stages[0].frames.at(0).atlasName, "atlas0.png") << revision;
                EXPECT_EQ(b.stages[0].frames.at(0).u1, 0.5f);
            } else {
                EXPECT_EQ(b.stages[0].frames.size(), 0u);
            }
        }
    }
}

TEST(ParticleShapes, OnlyTheCurrentShapeIsKept) {
    ByteWriter w;
    w.u32(0);
    w.u32(ShapeId::CIRCLE);  // current
    w.i32(3);
    // Writes the part that the shapes share: id, older or marked form, then the size curve. The
    // bytes after it depend on the shape, so the caller adds them straight after each call.
    auto shape = [&](uint32_t id, float size, bool marker) {
        w.u32(id);
        if (marker) {
            w.u32(Markers::SHAPE_FORM);
            w.u32(1);
            w.u32(0);
            w.b(false);
            w.f32(0);
            w.b(false);
        } else {
            w.u32(0);
        }
        ByteWriter curve;
        Curve c = constantCurve(size);
        transfer(curve, c);
        w.data().insert(w.data().end(), curve.data().begin(), curve.data().end());
    };
    // The current circle stands between two others, so the line must be read past to reach it and
    // the rectangle to finish. The sizes 1, 2 and 3 tell which shape was kept.
    shape(ShapeId::LINE, 1, true);
    w.i32(5);  // the line's i32 (revision 1)
    shape(ShapeId::CIRCLE, 2, false);
    w.b(true);
    w.b(false);
    shape(ShapeId::RECTANGLE, 3, false);
    for (int i = 0; i < 3; ++i)
        w.b(false);
    w.i32(1);
    w.i32(2);
    EmitterShape current;
    ByteReader r(w.data().data(), w.data().size());
    transfer(r, current);
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_EQ(current.id, ShapeId::CIRCLE);
    EXPECT_FLOAT_EQ(current.curve.valueAt(0), 2.0f);
    EXPECT_STREQ(shapeName(current.id), "Circle");

    ByteWriter unknown;
    unknown.u32(0);
    unknown.u32(9);
    unknown.i32(1);
    // The length of a shape's record depends on its id, so a shape with an unknown id can't be
    // stepped over and the read must throw.
    unknown.u32(9);
    unknown.u32(0);
    EmitterShape refused;
    ByteReader ru(unknown.data().data(), unknown.data().size());
    EXPECT_THROW(transfer(ru, refused), FormatError);
}

TEST(ParticleFolderObject, ChildrenOfEveryKindAreReadPast) {
    ByteWriter w;
    ItemHeader header{false, 3, "folder"};
    transfer(w, header);
    w.i32(Markers::FOLDER_FORM);
    w.u32(1);  // folder revision: no base record
    w.b(true);
    w.b(true);
    w.i32(2);
    // The kind byte selects the child's layout and no length follows it, so the wind record must
    // be parsed to its last bool to find the next child's kind byte.
    w.u8(FolderChildKind::WIND);
    ItemHeader windHeader{false, 1, "wind"};
    transfer(w, windHeader);
    transferItemBase(w);
    transferItemExtension(w, {}, 0);
    w.i32(1);
    w.b(false);
    w.u8(FolderChildKind::PARTICLE_SYSTEM);
    // A default system is enough here: of the children the test checks only their count and that
    // their bytes were consumed exactly.
    ParticleSystemObject system;
    transfer(w, system, {}, 0);
    FolderObject back;
    ByteReader r(w.data().data(), w.data().size());
    transfer(r, back, {}, 0);
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_TRUE(back.animated);
    EXPECT_TRUE(back.secondFlag);
    EXPECT_EQ(back.childCount, 2);
}
