#include "Src/BrevantTracking/Regressors/tests/RegressorFixtures.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Src/BrevantTracking/IO/BinaryFormatter.h"
#include "Src/BrevantTracking/IO/Float16.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"
#include "Src/BrevantTracking/IO/Varint.h"
#include "Src/BrevantTracking/Math/AffineTransform.h"
#include "Src/BrevantTracking/Tracking/Features/FeaturePointEncoders/AnchorOffsetPointEncoder.h"

namespace BV::Testing {

std::string payloadOf(Object const& object) {
    IO::MemoryStream stream;
    IO::BinaryFormatter formatter;
    formatter.setObfuscate(false);  // nested records byte for byte
    Detail::DynamicView view(object);
    view->onSerialized(stream, formatter);
    return std::string(reinterpret_cast<char const*>(stream.data()), stream.size());
}

bool readPayload(std::string const& bytes, Object& into) {
    IO::MemoryStream stream(bytes.data(), static_cast<int>(bytes.size()));
    IO::BinaryFormatter formatter;
    Detail::DynamicView view(into);
    return view->onDeserialized(stream, formatter) && !formatter.hasLastError();
}

Object roundTrip(Object const& object) {
    IO::MemoryStream stream;
    IO::BinaryFormatter formatter;
    formatter.serialize(stream, object);
    if (formatter.hasLastError())
        return Object(None{});
    stream.rewind();
    IO::BinaryFormatter reader;
    Object read = reader.deserialize(stream);
    return reader.hasLastError() ? Object(None{}) : read;
}

std::string bytesOf(void const* data, std::size_t size) { return std::string(static_cast<char const*>(data), size); }

BarycentricPointEncoding barycentricEncoding(std::vector<BarycentricEntry> const& entries) {
    IO::MemoryStream stream;
    std::int32_t const layout = 1;
    stream.writeBuffer(&layout, 4, 1);
    IO::writeVarint(stream, entries.size());
    for (BarycentricEntry const& e : entries) {
        for (std::int32_t index : e.landmarkIndices)
            IO::writeVarint(stream, static_cast<std::uint32_t>(index));
        IO::serialize(stream, IO::Float16{}, e.weights[0]);
        IO::serialize(stream, IO::Float16{}, e.weights[1]);
    }
    Object read = BarycentricPointEncoding();
    if (!readPayload(std::string(reinterpret_cast<char const*>(stream.data()), stream.size()), read))
        return BarycentricPointEncoding(None{});
    return object_cast<BarycentricPointEncoding>(read);
}

cv::Mat patchPicture(int width, int height, Point<float> centre, int side) {
    cv::Mat picture(height, width, CV_8UC1, cv::Scalar(10));
    int x0 = static_cast<int>(centre.x) - side / 2;
    int y0 = static_cast<int>(centre.y) - side / 2;
    cv::Rect patch = cv::Rect(x0, y0, side, side) & cv::Rect(0, 0, width, height);
    picture(patch).setTo(cv::Scalar(240));
    return picture;
}

NnInterpolation decoratorOver(cv::Mat const& picture) {
    NnInterpolationFactory factory;
    factory.setChannelIndex(0);
    return object_cast<NnInterpolation>(factory.createOwning(picture));
}

Shape2D shapeOf(std::vector<Point<float>> const& local, SimilarityTransform2D<float> transform) {
    Shape2D shape;
    shape.setLocalLandmarks(local);
    shape.transform2D() = transform;
    return shape;
}

Shape2D squareShape(SimilarityTransform2D<float> transform) {
    return shapeOf({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {0, 0}}, transform);
}

Ert16Tree ert16Tree(std::vector<Ert16Node> nodes, std::vector<std::vector<short>> const& rows, int cols) {
    Ert16Tree tree{std::move(nodes), {}};
    Math::initPaddedInt16Matrix(tree.leaves, static_cast<int>(rows.size()), cols);
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (int c = 0; c < cols && static_cast<std::size_t>(c) < rows[r].size(); ++c)
            tree.leaves.at(static_cast<int>(r), c) = rows[r][static_cast<std::size_t>(c)];
    return tree;
}

Ert16Regressor patchModel(int version) {
    Detail::Ert16RegressorBuilder builder;
    builder.refMeanShape() = squareShape({});
    builder.refFeaturePointEncodingPtr() = AnchorOffsetPointEncoder::makeEncoding({4, 4}, {{0, 0}, {1.5f, 0}});
    // Unit 0 moves every x by a tenth of a local unit; unit 1 is the confidence (×1/100).
    Math::PaddedMatrix<float> units(10, 1);
    for (int i = 0; i < 5; ++i)
        units.at(2 * i, 0) = 0.1f;
    builder.refUnitsTransform() = units;
    // Centre − right ≤ −100: the right sample is brighter.
    builder.refForest().push_back(ert16Tree({{0, 1, -100}}, {{0, 80}, {10, 40}}, 2));
    builder.refAdditionalUnitIndices() = {7};
    builder.refVersion() = version;
    return object_cast<Ert16Regressor>(builder.build());
}

Ert16Regressor constantFeatureModel(std::vector<float> const& features, std::vector<Ert16Tree> forest, int unitsCols,
                                    int landmarks) {
    Detail::Ert16RegressorBuilder builder;
    std::vector<Point<float>> mean;
    for (int i = 0; i < landmarks; ++i)
        mean.push_back({static_cast<float>(i), static_cast<float>(i * i % 3)});
    builder.refMeanShape() = shapeOf(mean);
    builder.refFeaturePointEncodingPtr() = AnchorOffsetPointEncoder::makeEncoding({}, {});
    Math::AffineTransformBuilder op(2 * landmarks, static_cast<int>(features.size()));
    std::copy(features.begin(), features.end(), op.translate().begin());
    builder.refShapeFeaturesOperatorPtr() = op.build();
    Math::PaddedMatrix<float> units(2 * landmarks, unitsCols);
    for (int c = 0; c < unitsCols; ++c)
        units.at(0, c) = 1;
    builder.refUnitsTransform() = units;
    builder.refForest() = std::move(forest);
    return object_cast<Ert16Regressor>(builder.build());
}

}  // namespace BV::Testing
