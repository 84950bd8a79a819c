// The 3D regressors' payload readers over any bytes: the first byte picks the class
// (bits 1-2: 3D-from-2D, eyeballs, graph network) and plain or scrambled records for
// the nested objects (bit 0). A model the reader accepts must process a fitting shape
// without reading outside its storage; refusals are reports, run-time errors
// exceptions.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include <opencv2/core.hpp>

#include "Src/BrevantTracking/ComputationGraph/Detail/GraphImpl.h"
#include "Src/BrevantTracking/Face3D/internal/Estimate3DFrom2DInspection.h"
#include "Src/BrevantTracking/IO/BinaryFormatter.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"
#include "Src/BrevantTracking/Imaging/Interpolations/NnInterpolation.h"
#include "Src/BrevantTracking/Processing/Shape3D.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Face3D/Estimate3DFrom2DRegressor.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Face3D/EyeballRegressor.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Face3D/NnRegressor.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingSession.h"

namespace {

using namespace BV;

constexpr int MAX_LANDMARKS = 256;
constexpr int MAX_GRAPH_NODES = 64;

Shape2D shapeOf(int landmarks) {
    Shape2D shape;
    std::vector<Point<float>> local;
    for (int i = 0; i < landmarks; ++i)
        local.push_back({static_cast<float>(i % 7) * 0.1f, static_cast<float>(i % 5) * 0.1f});
    shape.setLocalLandmarks(local);
    shape.transform2D() = {4, 1, 16, 16};
    return shape;
}

ImageDecorator const& picture() {
    static cv::Mat const image(32, 32, CV_8UC1, cv::Scalar(90));
    static NnInterpolation const decorator = [] {
        NnInterpolation d = object_cast<NnInterpolation>(NnInterpolationFactory().createOwning(image));
        d.setCamera({50, 50, 16, 16});
        return d;
    }();
    return decorator;
}

void exercise(Estimate3DFrom2DRegressor const& model) {
    Shape2D const& reference = Estimate3DFrom2DInspection::referenceShape(model);
    if (reference.isNone() || reference.getLandmarkCount() > MAX_LANDMARKS)
        return;
    Shape2D shape = shapeOf(reference.getLandmarkCount());
    ShapeRegressionContext context;
    model.process(picture(), shape, context);
}

void exercise(EyeballRegressor const& model) {
    Shape3D face;
    face.setModel(object_cast<MeshModel>(MeshModelBuilder(3, 1, 4, 2).build()));
    List<ShapeBase> shapes;
    shapes.add(shapeOf(8));
    shapes.add(face);
    TrackingSession session;
    ShapeRegressionContext context;
    context.session = &session;
    for (int frame = 0; frame < 2; ++frame)
        model.process(picture(), shapes, context);
}

// `payload` is what the model was read from: the 2-byte version, then the graph's record.
void exercise(NnRegressor model, std::uint8_t const* payload, std::size_t size) {
    if (size < 2)
        return;
    IO::MemoryStream graphRecord(payload + 2, static_cast<int>(size - 2));
    IO::BinaryFormatter reader;
    CG::Graph graph = object_cast<CG::Graph>(reader.deserialize(graphRecord));
    if (graph.isNone() || graph.getImpl().getNodeCount() > MAX_GRAPH_NODES)
        return;
    model.initialize(Object(None{}));
    TrackingSession session;
    ShapeRegressionContext context;
    context.session = &session;
    for (int frame = 0; frame < 2; ++frame) {
        Shape2D shape = shapeOf(3);
        try {
            model.process(picture(), shape, context);
        } catch (std::exception const&) {
            // Graphs that do not fit their inputs fail to run: an error, not a fault.
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size < 1)
        return 0;
    IO::MemoryStream stream(data + 1, static_cast<int>(size - 1));
    IO::BinaryFormatter formatter;
    formatter.setObfuscate((data[0] & 1) != 0);
    switch ((data[0] >> 1) % 3) {
        case 0: {
            Estimate3DFrom2DRegressor model;
            if (model.onDeserialized(stream, formatter) && !formatter.hasLastError())
                exercise(model);
            break;
        }
        case 1: {
            EyeballRegressor model;
            if (model.onDeserialized(stream, formatter) && !formatter.hasLastError())
                exercise(model);
            break;
        }
        default: {
            NnRegressor model;
            if (model.onDeserialized(stream, formatter) && !formatter.hasLastError())
                exercise(model, data + 1, size - 1);
            break;
        }
    }
    return 0;
}
