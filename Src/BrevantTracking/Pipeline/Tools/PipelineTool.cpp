// bt-pipeline-tool <description.xml> [frames]: compiles a face pipeline description
// against synthetic models and runs it over synthetic frames with hint faces, printing
// each frame's sessions, shapes, confidences and time.

#include "Src/Common/Base/ProgramStartUp.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>

#include <opencv2/core.hpp>

#include "Src/BrevantTracking/Data/ObjectHelper.h"
#include "Src/Common/Threading/ThreadPool.h"
#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/IO/FileStream.h"
#include "Src/BrevantTracking/IO/XmlSerializer.h"
#include "Src/BrevantTracking/Imaging/Interpolations/BoxBlurInterpolation.h"
#include "Src/BrevantTracking/Processing/PipelineCompiler.h"
#include "Src/BrevantTracking/Processing/Shape2D.h"
#include "Src/BrevantTracking/Tracking/AsyncHelper.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/ShapeInitializationRegressor.h"
#include "Src/BrevantTracking/Tracking/Stages/FaceDetectorStage.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingSession.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingStage.h"

namespace {

using namespace BV;

// Moves the landmarks by a fixed image offset and reports a fixed confidence.
class FixedOffsetRegressor : public ShapeRegressor {
    BV_OBJECT_HANDLE(FixedOffsetRegressor, ShapeRegressor)

public:
    // Leaves both properties at their defaults, no offset and a confidence of 1. The other
    // constructor delegates here, so the class is set before it writes its values.
    FixedOffsetRegressor() { Detail::ObjectDetails::setClass<FixedOffsetRegressor>(*this); }
    FixedOffsetRegressor(float dx, float confidence) : FixedOffsetRegressor() {
        Detail::writeValue(*this, DxProperty, static_cast<double>(dx));
        Detail::writeValue(*this, ConfidenceProperty, static_cast<double>(confidence));
    }
    using ShapeRegressor::process;
    // Moves the shape held by base and reports through context. A none shape leaves both
    // untouched; any other shape needs at least one landmark, because the first one is sampled.
    void process(ImageDecorator const& image, ShapeBase& base, ShapeRegressionContext& context) const override {
        Shape2D shape = object_cast<Shape2D>(base);
        if (shape.isNone())
            return;
        // Samples the picture under the first landmark, as a real regressor would.
        std::vector<Point<float>> at{shape.getLandmark2D(0)};
        // Starts at 0, so without an image the sample adds nothing to the confidence.
        std::vector<short> value(1, 0);
        if (!image.isNone())
            image.evaluate(std::span<Point<float>>(at), AffineTransform2D<float>{}, value);
        // Dx is in image units but the landmarks are local, so it is divided by the shape's scale.
        // With a Dx of 0.5 and a scale of 60 the local step is about 0.0083, which the transform
        // turns back into half a pixel.
        float dx = static_cast<float>(Detail::readValue<double>(*this, DxProperty)) / shape.getTransform2D().scale();
        for (Point<float>& p : shape.localLandmarks())
            p.x += dx;
        static_cast<Object&>(base) = shape;
        // Lets the picture show in the result: a sample of 204 adds 0.08 to the reported
        // confidence, and one of 255 adds 0.1.
        context.confidence = Detail::readValue<double>(*this, ConfidenceProperty) + value[0] / 2550.0;
    }
    static Property const DxProperty;
    static Property const ConfidenceProperty;
};
Property const FixedOffsetRegressor::DxProperty =
    Detail::makeProperty<FixedOffsetRegressor, double>("Dx", PropertyFlags::ORDINARY, 0.0);
Property const FixedOffsetRegressor::ConfidenceProperty =
    Detail::makeProperty<FixedOffsetRegressor, double>("ReportedConfidence", PropertyFlags::ORDINARY, 1.0);

// The tool's models, made in code; "slow-offset" takes a while, like a large model.
class SyntheticModels : public ResourceLoader {
    BV_OBJECT_HANDLE(SyntheticModels, ResourceLoader)

public:
    SyntheticModels() { Detail::ObjectDetails::setClass<SyntheticModels>(*this); }
    Object loadResourceFromFile(String const& path) const override {
        // The path is only compared with fixed names and no file is opened. A name outside the
        // three gives the none object.
        if (path == String("initial-shape")) {
            Shape2D mean;
            mean.setLocalLandmarks(
                std::vector<Point<float>>{{-0.4f, -0.3f}, {0.4f, -0.3f}, {0, 0.1f}, {-0.3f, 0.5f}, {0.3f, 0.5f}});
            return ShapeInitializationRegressor(mean);
        }
        if (path == String("quick-offset"))
            return FixedOffsetRegressor(0.5f, 0.6f);
        if (path == String("slow-offset")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            // Offset and confidence both differ from those of "quick-offset", so the printed lines
            // tell which of the two regressors ran.
            return FixedOffsetRegressor(1.0f, 0.9f);
        }
        return Object(None{});
    }
};

// registerPipelineClasses does not list this class, as it exists only in this tool.
BV_REGISTER_CLASS(FixedOffsetRegressor)

cv::Mat syntheticPicture(int frame) {
    // Channel 0 is a ramp over the columns that moves by 3 each frame and wraps at 256: column 250
    // in frame 2 gives 0. Channel 1 depends on the row alone, so row 300 gives 44 in each frame.
    cv::Mat picture(480, 640, CV_8UC4);
    for (int r = 0; r < picture.rows; ++r)
        for (int c = 0; c < picture.cols; ++c)
            picture.at<cv::Vec4b>(r, c) = cv::Vec4b(static_cast<unsigned char>((c + 3 * frame) % 256),
                                                    static_cast<unsigned char>(r % 256), 128, 255);
    return picture;
}

List<Shape2D> hintFaces() {
    List<Shape2D> faces;
    // The third centre lies 5 right of and 4 below the first, so the hints hold a near duplicate
    // beside a clearly separate face.
    for (Point<float> centre : {Point<float>{200, 200}, Point<float>{440, 240}, Point<float>{205, 204}}) {
        Shape2D face;
        face.setLocalLandmarks(std::vector<Point<float>>{{-1, -1}, {1, -1}, {0, 1}});
        // The local landmarks reach from -1 to 1, so a scale of 60 makes each face 120 pixels wide
        // around its centre: the first spans x from 140 to 260.
        face.transform2D() = {60, 0, centre.x, centre.y};
        faces.add(face);
    }
    return faces;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before the description is read, because start-up registers the classes that the
    // file names.
    BV::StartUp::initialiseProgram();
    if (argc < 2) {
        std::fprintf(stderr, "usage: bt-pipeline-tool <description.xml> [frames]\n");
        return 2;
    }
    // atoi gives 0 for text that is not a number, and the loop then runs no frames and the tool
    // still returns 0.
    int frames = argc > 2 ? std::atoi(argv[2]) : 6;
    IO::FileStream file(String(argv[1]), 1, false);
    IO::XmlSerializer xml;
    DependencyGraph graph = object_cast<DependencyGraph>(xml.deserialize(file));
    if (graph.isNone()) {
        std::fprintf(stderr, "%s: not a pipeline description (%s)\n", argv[1], xml.getLastError().c_str());
        return 1;
    }
    PipelineContext context;
    // The loader and the runner must be in the context before compile(), which initialises stages
    // and, with its last argument true, leaves the slow ones to the runner.
    PipelineStage::setResourceLoader(context, SyntheticModels());
    // As the face tracker does: tasks queue on the engine's shared worker pool of priority 1.
    AsyncHelper::setAsyncRunnerFunction(context, [](std::function<void()> task) {
        return Threading::ThreadPool::sharedWorkerPool(Threading::ThreadPriority::UserInitiated)
            ->runAsyncFuture(std::move(task));
    });
    PipelineCompiler compiler(graph);
    CompiledPipeline pipeline = compiler.compile(context, {"landmarks"}, true);
    if (!pipeline) {
        std::fprintf(stderr, "the description does not compile\n");
        return 1;
    }
    BoxBlurInterpolationFactory factory;
    factory.setKernelWidth(3);
    factory.setKernelHeight(3);
    // Reads the row ramp, which does not change from frame to frame.
    factory.setChannelIndex(1);
    Frame frame;
    // A failed background initialisation surfaces as an exception from a later pipeline call and
    // ends the run with 1. A false result is only printed as "failed", and the loop goes on.
    try {
        for (int n = 0; n < frames; ++n) {
            cv::Mat picture = syntheticPicture(n);
            Polymorphic<ImageDecorator> blur(factory.createOwning(picture));
            frame.setImageDecorator(0, AffineTransformImageDecorator(*blur, {}, picture.rows, picture.cols));
            frame.setImage(0, picture);
            TrackingStage::setTimeLimit(frame, 500000000);
            TrackingStage::setPreciseMode(frame, true);
            // Only the first frame gets hints; later ones start from the sessions propagated at
            // the end of the loop.
            if (n == 0)
                FaceDetectorStage::setHint(frame, hintFaces());
            // Times the pipeline call alone, without making the picture or the blur.
            auto start = std::chrono::steady_clock::now();
            bool ok = pipeline(frame);
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            auto& sessions = TrackingSession::getOrCreateSessions(frame);
            std::printf("frame %d: %s, %zu sessions, %.3f ms\n", n, ok ? "ok" : "failed", sessions.size(), ms);
            for (std::size_t s = 0; s < sessions.size(); ++s) {
                Shape2D shape = object_cast<Shape2D>(sessions[s].getShape(1));
                if (shape.isNone())
                    continue;
                std::printf("  session %zu:", s);
                for (Point<float> p : shape.getLandmarks2D())
                    std::printf(" (%.1f, %.1f)", p.x, p.y);
                if (TrackingStage::hasConfidence(shape))
                    std::printf(" confidence %.3f", TrackingStage::getConfidence(shape));
                std::printf("\n");
            }
            Frame next;
            // The link must be set before propagateSessions(next), which is given no other way to
            // the old sessions. Replacing the old frame's own link with an empty frame keeps the
            // chain one step long; otherwise each frame would hold on to all earlier ones.
            next.setPrevFrame(frame);
            frame.setPrevFrame(Frame());
            TrackingSession::propagateSessions(next);
            frame = next;
            // Leaves the background initialisation time to finish, as camera frames would.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    } catch (std::exception const& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
