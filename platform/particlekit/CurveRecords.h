/*
 * Describes curves and emitter shapes as records that one set of templates both reads and writes,
 * depending on the stream passed in. The records nest: an interval curve wraps a curve, min-max
 * and multi curves wrap an interval curve, and a shape wraps a plain curve. A curve's revision
 * sets the layout of its points and of the further lists that follow it, so it has to be
 * transferred before them. The order of the calls is the byte order of the format, so moving one
 * changes what is read and written.
 */
#pragma once
// Curves of particle effect files: points with Bezier handles, interval,
// min-max and multi curves, and the emitter shapes that carry a curve each.

#include <functional>
#include <string>
#include <vector>

#include "platform/particlekit/FileRecords.h"

namespace Platform::ParticleKit {

// The handles are kept so that they can be written back; Curve::valueAt uses x and y alone.
// markerForm remembers which layout the point was read in, so that writing repeats it.
struct CurvePoint {
    float x = 0;
    float y = 0;
    float leftX = -10;
    float leftY = 0;
    float rightX = 10;
    float rightY = 0;
    bool flag = false;
    bool markerForm = false;
};

// The point form of a curve: revision 0 stores x, y and a flag only.
template <typename IO>
void transfer(IO& io, CurvePoint& p, uint32_t curveRevision) {
    io.f32(p.x);
    io.f32(p.y);
    if (curveRevision == 0) {
        io.b(p.flag);
        if constexpr (IO::READING) {
            p.leftX = -10;
            p.rightX = 10;
        }
        return;
    }
    io.f32(p.leftX);
    io.f32(p.leftY);
    io.f32(p.rightX);
    io.f32(p.rightY);
    // This byte has two uses: the marker announces a longer layout whose flag comes later, and any
    // other value is the flag itself. A non-zero flag reads as true and is written back as 1.
    uint8_t flagOrMarker = p.markerForm ? Markers::POINT_FORM : uint8_t(p.flag ? 1 : 0);
    io.u8(flagOrMarker);
    p.markerForm = flagOrMarker == Markers::POINT_FORM;
    if (p.markerForm) {
        skipU32(io);
        skipF32(io);
        io.b(p.flag);
    } else {
        p.flag = flagOrMarker != 0;
    }
    skipBool(io, 2);
}

// The smallest size of a point, for refusing impossible counts: 4 + 4 + 1 = 9 bytes at revision 0,
// else 6 * 4 + 1 + 2 = 27. The marker form takes 9 more, so this is a lower bound and not a
// stride.
inline size_t pointBytes(uint32_t curveRevision) { return curveRevision == 0 ? 9 : 27; }

template <typename IO>
void transferPoints(IO& io, std::vector<CurvePoint>& points, uint32_t curveRevision) {
    transferEach(io, points, pointBytes(curveRevision), [&](CurvePoint& p) { transfer(io, p, curveRevision); });
}

struct Curve {
    uint32_t revision = 0;
    std::vector<CurvePoint> points;

    // Linear between points in x order; the first and last values hold outside them.
    float valueAt(float x) const {
        if (points.empty())
            return 0.0f;
        if (x <= points.front().x)
            return points.front().y;
        // The first segment whose end reaches x is used. With points (0, 0) and (10, 20), x = 2.5
        // gives 0 + 20 * 2.5 / 10 = 5. Where two points share an x, that x gives the earlier y and
        // values beyond it start from the later one.
        for (size_t i = 1; i < points.size(); ++i) {
            const CurvePoint& a = points[i - 1];
            const CurvePoint& b = points[i];
            if (x <= b.x) {
                float span = b.x - a.x;
                // The earlier tests put x above a.x, so the span is positive unless a.x is NaN,
                // and then b.y is returned.
                return span > 0 ? a.y + (b.y - a.y) * (x - a.x) / span : b.y;
            }
        }
        return points.back().y;
    }
};

template <typename IO>
void transfer(IO& io, Curve& c) {
    // The first number is either the marker, with a revision after it, or the point count of a
    // revision 0 curve.
    int32_t first = c.revision > 0 ? Markers::CURVE_FORM : int32_t(c.points.size());
    io.i32(first);
    if (first == Markers::CURVE_FORM) {
        io.u32(c.revision);
        if (c.revision >= 2)
            skipI32(io);
        skipBool(io);
        if (c.revision >= 3) {
            skipF32(io);
            skipBool(io);
        }
        transferPoints(io, c.points, c.revision);
    } else {
        c.revision = 0;
        // ByteWriter has no checkCount, so this has to be a compile-time branch. A count of 3
        // needs 3 * 9 = 27 bytes left, checked before the points are allocated.
        if constexpr (IO::READING) {
            io.checkCount(first, pointBytes(0));
            c.points.assign(size_t(first), CurvePoint{});
        }
        for (auto& p : c.points)
            transfer(io, p, 0);
    }
    auto extraPoint = [&] {
        CurvePoint unused;
        transfer(io, unused, c.revision);
    };
    // The trailing blocks add up: revision 7 carries those of 4, 5, 6 and 7. With plain points the
    // block of revision 6 is 5 * 27 + 34 = 169 bytes. A revision above 10 is read with the layout
    // of 10.
    if (c.revision >= 4)
        skipI32(io);
    if (c.revision >= 5) {
        skipI32(io);
        extraPoint();
    }
    if (c.revision >= 6) {
        for (int i = 0; i < 3; ++i)
            extraPoint();
        skipF32(io, 6);
        extraPoint();
        extraPoint();
        skipI32(io, 2);
        skipBool(io, 2);
    }
    if (c.revision >= 7)
        skipF32(io, 2);
    if (c.revision >= 8)
        skipF32(io);
    if (c.revision >= 9) {
        skipBool(io);
        skipF32(io);
    }
    if (c.revision >= 10)
        skipI32(io);
}

struct IntervalCurve {
    Curve curve;
    // Has no revision of its own: its points are laid out by the revision in `curve`.
    std::vector<CurvePoint> second;
    int32_t flags = 0;

    static IntervalCurve from(Curve c) {
        IntervalCurve i;
        i.curve = std::move(c);
        return i;
    }
};

template <typename IO>
void transfer(IO& io, IntervalCurve& c) {
    transfer(io, c.curve);
    transferPoints(io, c.second, c.curve.revision);
    io.i32(c.flags);
}

struct MinMaxCurve {
    IntervalCurve interval;
    float minimum = 0;
    float maximum = 0;
};

template <typename IO>
void transfer(IO& io, MinMaxCurve& c) {
    transfer(io, c.interval);
    io.f32(c.minimum);
    io.f32(c.maximum);
}

struct MultiCurve {
    IntervalCurve interval;
    // Counts the interval curve's two point lists as the first two curves.
    int32_t curveCount = 2;
    // Writing loops over this list but stores curveCount as it stands, so the count has to equal
    // the list's size plus two.
    std::vector<std::vector<CurvePoint>> further;

    static MultiCurve from(IntervalCurve i) {
        MultiCurve m;
        m.interval = std::move(i);
        return m;
    }
};

template <typename IO>
void transfer(IO& io, MultiCurve& c) {
    transfer(io, c.interval);
    io.i32(c.curveCount);
    // A count of 5 leaves 3 further lists; 2 or less leaves none. Subtracting in 64 bits cannot
    // overflow even for the lowest 32-bit count.
    int64_t further = std::max<int64_t>(0, int64_t(c.curveCount) - 2);
    if constexpr (IO::READING) {
        io.checkCount(further, 4);
        c.further.assign(size_t(further), {});
    }
    for (auto& points : c.further)
        transferPoints(io, points, c.interval.curve.revision);
}

// --- Emitter shapes ---

namespace ShapeId {
// These values are stored in files and select the layout in transferShape, so they cannot be
// renumbered.
constexpr uint32_t POINT = 0;
constexpr uint32_t LINE = 1;
constexpr uint32_t CIRCLE = 2;
constexpr uint32_t ELIPSE = 3;
constexpr uint32_t SQUARE = 4;
constexpr uint32_t RECTANGLE = 5;
constexpr uint32_t IMAGE = 6;
constexpr uint32_t TEXT = 7;
constexpr uint32_t MODEL = 8;
}  // namespace ShapeId

const char* shapeName(uint32_t id);

// Where an image or text shape emits from: points in the shape's plane.
struct EmissionData {
    std::vector<std::pair<float, float>> points;
};

template <typename IO>
void transfer(IO& io, EmissionData& d) {
    transferEach(io, d.points, 8, [&](std::pair<float, float>& point) {
        io.f32(point.first);
        io.f32(point.second);
    });
}

struct EmitterShape {
    uint32_t id = ShapeId::POINT;
    bool markerForm = false;
    uint32_t revision = 0;
    Curve curve;  // the shape's size over the emitter's life
    EmbeddedFile file;
    EmissionData emission;
};

template <typename IO>
void transferShape(IO& io, EmitterShape& s) {
    // The id is not transferred here: the caller has to set it first, because the switch below
    // depends on it.
    uint32_t first = s.markerForm ? Markers::SHAPE_FORM : s.revision;
    io.u32(first);
    s.markerForm = first == Markers::SHAPE_FORM;
    if (s.markerForm) {
        io.u32(s.revision);
        skipU32(io);
        skipBool(io);
        skipF32(io);
        skipBool(io);
    } else {
        s.revision = first;
    }
    transfer(io, s.curve);
    // Reading overwrites this from the stream; writing stores it so that the emission block
    // appears only when there are points.
    bool hasData = !s.emission.points.empty();
    switch (s.id) {
        case ShapeId::POINT: break;
        case ShapeId::LINE:
            if (s.revision != 0)
                skipI32(io);
            break;
        case ShapeId::CIRCLE:
        case ShapeId::SQUARE: skipBool(io, 2); break;
        case ShapeId::ELIPSE: skipBool(io, 3); break;
        case ShapeId::RECTANGLE:
            skipBool(io, 3);
            skipI32(io, 2);
            if (s.revision != 0)
                skipI32(io);
            break;
        case ShapeId::IMAGE:
            skipBool(io, 2);
            if (s.revision >= 3)
                skipI32(io, 4);
            transfer(io, s.file);
            if (s.revision != 0) {
                io.b(hasData);
                if (hasData)
                    transfer(io, s.emission);
            }
            break;
        case ShapeId::TEXT:
            skipBool(io, 2);
            transfer(io, s.file);
            skipBool(io);
            skipStr(io, 2);
            skipI32(io);
            skipBool(io, 2);
            if (s.revision != 0) {
                io.b(hasData);
                if (hasData)
                    transfer(io, s.emission);
            }
            break;
        case ShapeId::MODEL:
            if (s.revision != 0) {
                bool hasFile = !s.file.data.empty() || !s.file.name.empty();
                io.b(hasFile);
                if (hasFile)
                    transfer(io, s.file);
                // Reading steps over the sorting data and drops it. Writing always stores false
                // here, so the block below is then left out.
                bool hasSorting = false;
                io.b(hasSorting);
                if (hasSorting) {
                    // Triangle order of the model: a count and that many indices.
                    int32_t n = 0;
                    io.count(n, 4);
                    skipI32(io, n);
                    EmbeddedFile sortingFile;
                    transfer(io, sortingFile);
                }
            }
            break;
        // Without a known id the length of the shape is unknown, so nothing after it could be
        // located.
        default: throw FormatError("unknown emitter shape");
    }
}

// The shapes block: every stored shape is read; only the current one is kept.
template <typename IO>
void transfer(IO& io, EmitterShape& current) {
    skipU32(io);
    io.u32(current.id);
    int32_t n = 1;
    // Each shape takes at least 8 bytes, its id and its first number. Writing stores a count of 1
    // and the current shape alone.
    io.count(n, 8);
    bool found = false;
    for (int32_t i = 0; i < n; ++i) {
        if constexpr (IO::READING) {
            EmitterShape shape;
            io.u32(shape.id);
            transferShape(io, shape);
            // The first shape with the wanted id wins and later duplicates are dropped. If none
            // matches, `current` keeps its earlier contents under the id just read.
            if (shape.id == current.id && !found) {
                uint32_t id = current.id;
                current = std::move(shape);
                current.id = id;
                found = true;
            }
        } else {
            io.u32(current.id);
            transferShape(io, current);
        }
    }
}

}  // namespace Platform::ParticleKit
