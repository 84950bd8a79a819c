#include "Src/BrevantTracking/Tracking/Features/FeaturePointEncoders/BarycentricPointEncoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <locale>
#include <sstream>
#include <string>

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/IO/FileStream.h"
#include "Src/BrevantTracking/IO/Float16.h"
#include "Src/BrevantTracking/IO/Varint.h"
#include "Src/BrevantTracking/Math/Geometry/Triangulation2D.h"
#include "Src/BrevantTracking/Math/PayloadReading.h"
#include "Src/BrevantTracking/Utilities/Assert.h"

#undef BV_REPORTED_SOURCE
#define BV_REPORTED_SOURCE \
    "Src/BrevantTracking/Tracking/Features/FeaturePointEncoders/BarycentricPointEncoder"  // the name its reports are
                                                                                          // known by

namespace BV {

Property const BarycentricPointEncoder::TriangulationPathProperty =
    Detail::makeProperty<BarycentricPointEncoder, String>("TriangulationPath", PropertyFlags::ORDINARY);

template <>
struct ObjectFields<BarycentricPointEncoding> {
    std::vector<BarycentricEntry> entries;
};

namespace {

using BarycentricEncodingFields = Detail::VirtualObjectFields<BarycentricPointEncoding>;
BarycentricEncodingFields& encodingOf(Object const& object) {
    return Detail::ObjectDetails::fields<BarycentricEncodingFields>(object);
}
}  // namespace

template <>
struct ObjectFields<BarycentricPointEncoder> {
    Triangulation2D triangulation{None{}};
};

namespace {

using BarycentricEncoderFields = Detail::VirtualObjectFields<BarycentricPointEncoder>;
BarycentricEncoderFields& encoderOf(Object const& object) {
    return Detail::ObjectDetails::fields<BarycentricEncoderFields>(object);
}

constexpr std::int32_t CURRENT_LAYOUT = 1;
constexpr std::size_t RAW_ENTRY_BYTES = 20;

// The file as named: not through the installed opener, and "*stdin*" is a file name too.
std::string readAll(String const& path) {
    std::FILE* opened = std::fopen(path.c_str(), "rb");
    if (!opened)
        return {};
    IO::FileStream file(opened, IO::FileStreamFlags::READ | IO::FileStreamFlags::OWNED);
    std::string text;
    char buffer[4096];
    while (file.canRead()) {
        std::size_t got = file.readBuffer(buffer, 1, sizeof buffer);
        text.append(buffer, got);
        if (got < sizeof buffer)
            break;
    }
    file.close();
    return text;
}
}  // namespace

BarycentricPointEncoding::BarycentricPointEncoding() {
    Detail::ObjectDetails::emplaceFields<BarycentricEncodingFields>(*this);
    Detail::ObjectDetails::setClass<BarycentricPointEncoding>(*this);
}

int BarycentricPointEncoding::getPointCount() const { return static_cast<int>(encodingOf(*this).entries.size()); }

bool BarycentricPointEncoding::computeFeaturePoints(std::span<Point<float> const> landmarks,
                                                    std::span<Point<float>> out) const {
    auto const& entries = encodingOf(*this).entries;
    // A stored corner may name any index: nothing is read outside the landmarks.
    auto cornersIn = [&](BarycentricEntry const& e) {
        return std::ranges::all_of(e.landmarkIndices, [&](std::int32_t index) {
            return index >= 0 && static_cast<std::size_t>(index) < landmarks.size();
        });
    };
    if (out.size() < entries.size() || !std::ranges::all_of(entries, cornersIn))
        return false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        BarycentricEntry const& e = entries[i];
        Point<float> p0 = landmarks[static_cast<std::size_t>(e.landmarkIndices[0])];
        Point<float> p1 = landmarks[static_cast<std::size_t>(e.landmarkIndices[1])];
        Point<float> p2 = landmarks[static_cast<std::size_t>(e.landmarkIndices[2])];
        float w0 = e.weights[0];
        float w1 = e.weights[1];
        out[i] = {((p1.x - p2.x) * w1 + (p0.x - p2.x) * w0) + p2.x, ((p1.y - p2.y) * w1 + (p0.y - p2.y) * w0) + p2.y};
    }
    return true;
}

bool BarycentricPointEncoding::append(FeaturePointEncoding const& other) {
    if (!isInstance<BarycentricPointEncoding>(other))
        return false;
    auto entries = encodingOf(other).entries;
    auto& mine = encodingOf(*this).entries;
    mine.insert(mine.end(), entries.begin(), entries.end());
    return true;
}

void BarycentricPointEncoding::onSerialized(IO::BinaryStream& stream, IO::Formatter&) const {
    auto const& entries = encodingOf(*this).entries;
    stream.writeBuffer(&CURRENT_LAYOUT, 4, 1);
    IO::writeVarint(stream, entries.size());
    for (BarycentricEntry const& e : entries) {
        for (std::int32_t index : e.landmarkIndices)
            IO::writeVarint(stream, static_cast<std::uint32_t>(index));
        IO::serialize(stream, IO::Float16{}, e.weights[0]);
        IO::serialize(stream, IO::Float16{}, e.weights[1]);
    }
}

bool BarycentricPointEncoding::onDeserialized(IO::BinaryStream& stream, IO::Formatter&) {
    auto& entries = encodingOf(*this).entries;
    std::int32_t first = 0;
    if (stream.readBuffer(&first, 4, 1) != 1)
        return false;
    entries.clear();
    if (first == CURRENT_LAYOUT) {
        std::uint64_t count = 0;
        if (!IO::readVarint(stream, count))
            return false;
        for (std::uint64_t i = 0; i < count; ++i) {
            BarycentricEntry e;
            for (std::int32_t& index : e.landmarkIndices) {
                std::uint64_t value = 0;
                if (!IO::readVarint(stream, value) || value > 0x7FFFFFFF)
                    return false;
                index = static_cast<std::int32_t>(value);
            }
            if (!IO::deserialize(stream, IO::Float16{}, e.weights[0]) ||
                !IO::deserialize(stream, IO::Float16{}, e.weights[1]))
                return false;
            entries.push_back(e);
        }
        return true;
    }
    if (first < 0)
        return false;
    std::vector<unsigned char> raw;
    if (!IO::readChunked(stream, raw, static_cast<std::size_t>(first) * RAW_ENTRY_BYTES))
        return false;
    entries.resize(static_cast<std::size_t>(first));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        unsigned char const* at = raw.data() + i * RAW_ENTRY_BYTES;
        std::memcpy(entries[i].landmarkIndices.data(), at, 12);
        std::memcpy(entries[i].weights.data(), at + 12, 8);
    }
    return true;
}

BarycentricPointEncoder::BarycentricPointEncoder() {
    Detail::ObjectDetails::emplaceFields<BarycentricEncoderFields>(*this);
    Detail::ObjectDetails::setClass<BarycentricPointEncoder>(*this);
}

String BarycentricPointEncoder::getTriangulationPath() const {
    return Detail::readValue<String>(*this, TriangulationPathProperty);
}
void BarycentricPointEncoder::setTriangulationPath(String const& path) {
    Detail::writeValue(*this, TriangulationPathProperty, path);
}

bool BarycentricPointEncoder::initialize(std::span<Point<float> const> meanShapeLandmarks,
                                         ShapeRegressorTrainingContext const*) {
    encoderOf(*this).triangulation = Triangulation2D(None{});
    if (!BV_CHECK(meanShapeLandmarks.size() > 0, Diagnostics::Levels::REPORT))
        return false;
    Triangulation2D::Builder builder;
    for (Point<float> p : meanShapeLandmarks)
        builder.addPoint(p);
    auto landmarkCount = static_cast<long long>(meanShapeLandmarks.size());
    std::istringstream text(readAll(getTriangulationPath()));
    text.imbue(std::locale::classic());
    long long indices[3];
    int triangleCount = 0;
    while (text >> indices[0] >> indices[1] >> indices[2]) {
        for (int i = 0; i < 3; ++i)
            if (!BV_CHECK(0 <= indices[i] && indices[i] < landmarkCount, Diagnostics::Levels::REPORT))
                return false;
        builder.addTriangle(static_cast<int>(indices[0]), static_cast<int>(indices[1]), static_cast<int>(indices[2]));
        ++triangleCount;
    }
    if (!BV_CHECK(triangleCount > 0, Diagnostics::Levels::REPORT))
        return false;
    builder.setProcessPointsOutside(true);
    encoderOf(*this).triangulation = object_cast<Triangulation2D>(builder.build());
    return !encoderOf(*this).triangulation.isNone();
}

Object BarycentricPointEncoder::encode(std::span<AnchorOffsetPair const> pairs) const {
    Triangulation2D const& triangulation = encoderOf(*this).triangulation;
    if (triangulation.isNone())
        return Object(None{});
    std::vector<BarycentricEntry> entries;
    for (AnchorOffsetPair const& pair : pairs) {
        Point<float> p = pair.offset;
        if (pair.anchorIndex != -1) {
            if (!BV_CHECK_MSG(0 <= pair.anchorIndex && pair.anchorIndex < triangulation.pointCount(),
                              Diagnostics::Levels::REPORT, "anchor %d", pair.anchorIndex))
                return Object(None{});
            Point<float> anchor;
            triangulation.getPoints(&pair.anchorIndex, &anchor, 1);
            p = {p.x + anchor.x, p.y + anchor.y};
        }
        Triangle<int> triangle;
        triangulation.findTriangles(&p, &triangle, 1);
        Point<float> corners[3];
        triangulation.getPoints(triangle.v.data(), corners, 3);
        Point<float> p0 = corners[0], p1 = corners[1], p2 = corners[2];
        float den = (p0.x - p2.x) * (p1.y - p2.y) - (p0.y - p2.y) * (p1.x - p2.x);
        if (!BV_CHECK_MSG(den != 0, Diagnostics::Levels::REPORT, "degenerate triangle %d %d %d", triangle[0],
                          triangle[1], triangle[2]))
            return Object(None{});
        BarycentricEntry e;
        e.landmarkIndices = {triangle[0], triangle[1], triangle[2]};
        e.weights[0] = ((p1.y - p2.y) * (p.x - p2.x) - (p1.x - p2.x) * (p.y - p2.y)) / den;
        e.weights[1] = ((p.y - p2.y) * (p0.x - p2.x) - (p.x - p2.x) * (p0.y - p2.y)) / den;
        entries.push_back(e);
    }
    BarycentricPointEncoding encoding;
    encodingOf(encoding).entries = std::move(entries);
    return encoding;
}

}  // namespace BV
