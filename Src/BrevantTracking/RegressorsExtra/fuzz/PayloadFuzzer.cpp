// The flow, motion and skull payload readers over any bytes. The first byte picks the
// class (low two bits) and plain or scrambled nested records (bit 2). Accepted objects
// run: the flow describes and compares a patch, the motion regressor runs two frames,
// the skull completes a small face.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "Src/BrevantTracking/IO/BinaryFormatter.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"
#include "Src/BrevantTracking/IO/Varint.h"
#include "Src/BrevantTracking/Imaging/Interpolations/NnInterpolation.h"
#include "Src/BrevantTracking/Math/AffineTransform.h"
#include "Src/BrevantTracking/Processing/Shape2D.h"
#include "Src/BrevantTracking/Processing/Shape3D.h"
#include "Src/BrevantTracking/RegressorsExtra/RegressorsExtraClasses.h"
#include "Src/BrevantTracking/Tracking/OpticalFlow/PhaseCorrelationSparseFlow.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Motion/MotionRegressor.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Skull/SkullRegressor.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingSession.h"

namespace {

using namespace BV;

ImageDecorator const& picture() {
    static cv::Mat const pixels = [] {
        cv::Mat m(64, 64, CV_8UC1);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                m.at<unsigned char>(y, x) = static_cast<unsigned char>((x * 7 + y * 13) % 251);
        return m;
    }();
    static NnInterpolation const image = [] {
        NnInterpolationFactory factory;
        factory.setChannelIndex(0);
        return object_cast<NnInterpolation>(factory.createOwning(pixels));
    }();
    return image;
}

MeshModel const& faceModel() {
    static MeshModel const model = [] {
        Math::AffineTransformBuilder op(2, 12);
        for (int i = 0; i < 12; ++i)
            op.translate()[static_cast<std::size_t>(i)] = static_cast<float>(i % 5);
        op.linearPart().at(0, 1) = 1;
        MeshModelBuilder builder(3, 4, 1, 1);
        builder.setOperator(object_cast<Math::AffineTransform>(op.build()));
        MeshTopologyBuilder topology;
        topology.meshFaces() = {0, 1, 2};
        topology.partNames() = {String("face")};
        topology.partFacesSeparators() = {0, 3};
        builder.setTopology(object_cast<MeshTopology>(topology.build()));
        return object_cast<MeshModel>(builder.build());
    }();
    return model;
}

// Whether the flow was read with a patch of at most 64 samples, its payload's size
// after the version: larger ones cost more than one input should.
bool smallPatch(PhaseCorrelationSparseFlow const& flow) {
    IO::MemoryStream stream;
    IO::BinaryFormatter formatter;
    flow.onSerialized(stream, formatter);
    stream.rewind();
    std::uint16_t version = 0;
    std::uint64_t zigzag = 0;
    return stream.readBuffer(&version, 2, 1) == 1 && IO::readVarint(stream, zigzag) && zigzag <= 2 * 64;
}

void exercise(PhaseCorrelationSparseFlow const& flow) {
    if (!smallPatch(flow))
        return;
    auto d = flow.at({16, 2, 32, 32}, picture(), CoordinateSystem::LogPolar);
    if (!d.data.empty())
        flow.flow(d, d);
}

void exercise(MotionRegressor const& motion) {
    // A flow record of another class reads as none, which the regressor must bear.
    if (!motion.getOpticalFlow().isNone() && !smallPatch(motion.getOpticalFlow()))
        return;
    TrackingSession session;
    ShapeRegressionContext context;
    context.session = &session;
    Shape2D face;
    face.setLocalLandmarks(std::vector<Point<float>>{{-1, 0}, {1, 0}, {0, 1}});
    face.transform2D() = {4, 0, 32, 32};
    for (int frame = 0; frame < 2; ++frame) {
        Shape2D shape = face;
        try {
            motion.process(picture(), shape, context);
        } catch (std::invalid_argument const&) {
            return;  // indices or weights the shape cannot take
        }
    }
}

void exercise(SkullRegressor const& skull) {
    if (skull.getSkullVertices().size() > 256)
        return;
    Shape3D face;
    face.setModel(faceModel());
    List<ShapeBase> shapes;
    shapes.add(face);
    ShapeRegressionContext context;
    try {
        skull.process(picture(), shapes, context);
    } catch (std::invalid_argument const&) {
        // a skull that does not fit the model is refused
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    registerRegressorsExtraClasses();
    if (size < 1)
        return 0;
    IO::MemoryStream stream(data + 1, static_cast<int>(size - 1));
    IO::BinaryFormatter formatter;
    formatter.setObfuscate((data[0] & 4) != 0);
    switch (data[0] & 3) {
        case 0: {
            PhaseCorrelationSparseFlow flow;
            if (flow.onDeserialized(stream, formatter) && !formatter.hasLastError())
                exercise(flow);
            break;
        }
        case 1: {
            MotionRegressor motion;
            if (motion.onDeserialized(stream, formatter) && !formatter.hasLastError())
                exercise(motion);
            break;
        }
        default: {
            SkullRegressor skull;
            if (skull.onDeserialized(stream, formatter) && !formatter.hasLastError())
                exercise(skull);
            break;
        }
    }
    return 0;
}
