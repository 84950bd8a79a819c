/*
 * Runs DeepNetRegressor on hand-made networks and checks its landmarks, confidence, instance pool,
 * payloads and builder. The usual path is a fixture regressor, sometimes sent through a
 * serialization round trip, then initialize with a context, then runOn over a picture, then
 * expectLandmarks on the result. Many tests share SPOTS, whose two lit pixels fix the right answer
 * in advance. The version number matters throughout: versions 0 to 2 carry one network and place
 * landmarks half a cell further, while version 4 carries a list of networks and adds no offset.
 * DeepNetInspection sets and reads the regressor's fields directly.
 */
#include <gtest/gtest.h>

#include <string>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include "Src/BrevantTracking/Data/ObjectHelper.h"
#include "Src/BrevantTracking/Data/Type.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"
#include "Src/BrevantTracking/IO/XmlSerializer.h"
#include "Src/BrevantTracking/Processing/Filters/ShapeDenoisingFilter.h"
#include "Src/BrevantTracking/Regressors/tests/RegressorFixtures.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/DeepNetClasses.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/DnnModelHelpers.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/tests/DeepNetFixtures.h"
#include "src/ZavaVid/ZavaVid.h"
#include "testing/base/TempFolder.h"
#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/internal/DeepNetInspection.h"

namespace BV {
namespace {

using Testing::PATCH;

// Turns a heat value into the expected confidence. A hot cell holds 40 * 1 - 20 = 20, for which
// exp(-20) is about 2e-9, so the result rounds to 1 in float.
float logistic(float m) { return 1 / (1 + std::exp(-m)); }

// The shape starts as none, so a run can be default-constructed; the concurrency test relies on
// that to size its vector before any thread writes to it.
struct NetworkRun {
    Shape2D shape{None{}};
    double confidence = 0;
};

// The regressor must have been initialized, or process throws std::logic_error. Process replaces
// the shape through its reference and reports the confidence through the context, so both are
// collected after the call.
NetworkRun runOn(DeepNetRegressor const& r, cv::Mat const& picture, Shape2D face = Testing::faceOverPatch()) {
    NnInterpolation image = Testing::allChannelsOver(picture);
    Shape2D shape = face;
    ShapeRegressionContext context;
    r.process(image, shape, context);
    return {object_cast<Shape2D>(shape), context.confidence};
}

// A failed ASSERT here leaves only this helper, not the calling test. It has to come first because
// the loop indexes `want` by the shape's own landmark count.
void expectLandmarks(Shape2D const& shape, std::vector<Point<float>> const& want, char const* what) {
    ASSERT_EQ(shape.getLandmarkCount(), static_cast<int>(want.size())) << what;
    for (int i = 0; i < shape.getLandmarkCount(); ++i) {
        EXPECT_NEAR(shape.getLandmark2D(i).x, want[static_cast<std::size_t>(i)].x, 1e-3) << what << " " << i;
        EXPECT_NEAR(shape.getLandmark2D(i).y, want[static_cast<std::size_t>(i)].y, 1e-3) << what << " " << i;
    }
}

// Patch pixels (3, 5) and (12, 10) are image (46, 48) and (55, 53).
cv::Mat const SPOTS = Testing::spotsPicture({46, 48}, {55, 53});

// Each regressor is serialized and read back before it is initialized, so decoding is tested on
// what the payload kept. Patch cell (3, 5) is image (46, 48), which versions 1 and 2 report as
// (46.5, 48.5) and version 4 as (46, 48). The expected x spread of landmark 0 is (3.5 / 16)² =
// 0.0479 for the older versions and (3 / 16)² = 0.0352 for version 4.
TEST(DeepNetRegressor, HeatMapsPlaceTheMeanShapeInEveryVersion) {
    struct Case {
        int version;
        float cellOffset;  // legacy decoding votes from cell centres
    };
    for (Case c : {Case{1, 0.5f}, Case{2, 0.5f}, Case{4, 0}}) {
        DeepNetRegressor r = object_cast<DeepNetRegressor>(Testing::roundTrip(Testing::heatRegressor(c.version)));
        ASSERT_FALSE(r.isNone()) << c.version;
        r.initialize(Testing::contextWith());
        NetworkRun run = runOn(r, SPOTS);
        expectLandmarks(run.shape, {{46 + c.cellOffset, 48 + c.cellOffset}, {55 + c.cellOffset, 53 + c.cellOffset}},
                        "version");
        EXPECT_NEAR(run.confidence, logistic(20), 1e-6) << c.version;
        List<glm::vec3> spreads = ShapeDenoisingFilter::getLandmarkCovariances(run.shape);
        ASSERT_EQ(spreads.size(), 2);
        EXPECT_NEAR(spreads.at(0).x, std::pow((3 + c.cellOffset) / PATCH, 2), 1e-4) << "x² over (H·f)²";
    }
}

// The swap network exchanges the two heat maps, so landmark 0 must land on the spot of channel 1
// and landmark 1 on that of channel 0. If the second network were skipped, the landmarks would
// come out in their usual order.
TEST(DeepNetRegressor, SecondNetworkIsFedTheFirstsOutput) {
    DeepNetRegressor r = object_cast<DeepNetRegressor>(Testing::roundTrip(Testing::heatRegressor(4, true)));
    ASSERT_EQ(DeepNetInspection::getModelDescriptors(r).size(), 2u);
    EXPECT_EQ(DeepNetInspection::getModelDescriptors(r)[1].inputDimensions,
              (DeepNetInputDimensions{PATCH, PATCH, 2, 1}));
    r.initialize(Testing::contextWith());
    expectLandmarks(runOn(r, SPOTS).shape, {{55, 53}, {46, 48}}, "swapped by the second network");
}

// The maps are read as square, of side the tensor's width: a taller tensor gives its
// first width rows; a wider one would be read past its end.
TEST(DeepNetRegressor, HeatMapsAreTheTensorsFirstWidthRows) {
    struct Case {
        char const* what;
        int top, right;
        bool decodes;
    };
    // Padding above gives 20 rows of 16: the hot rows 5 and 10 become 9 and 14, still below 16, so
    // y grows by 4 to 52 and 57. Padding to the right gives 16 rows of 20, where a square of side
    // 20 needs 400 cells and only 320 exist, so the run must throw.
    for (Case c : {Case{"four rows above", 4, 0, true}, Case{"four columns to the right", 0, 4, false}}) {
        DeepNetRegressor r = Testing::heatRegressor(4);
        DeepNetInspection::setModelDescriptors(
            r, {Testing::descriptorOf(Testing::paddedHeatNetwork(c.top, c.right), {PATCH, PATCH, 3, 1}, "maps")});
        r.initialize(Testing::contextWith());
        if (!c.decodes) {
            EXPECT_THROW(runOn(r, SPOTS), std::invalid_argument) << c.what;
            continue;
        }
        // 20 rows of 16: the hot cells, four rows down, lie within the first 16.
        NetworkRun run = runOn(r, SPOTS);
        expectLandmarks(run.shape, {{46, 52}, {55, 57}}, c.what);
        EXPECT_NEAR(run.confidence, logistic(20), 1e-6) << c.what;
    }
}

TEST(DeepNetRegressor, PatchSquareIgnoresNaNAndDefaultsWithoutLandmarks) {
    DeepNetRegressor r = Testing::heatRegressor(4);
    r.initialize(Testing::contextWith());
    // A far NaN landmark would widen the square; it is left out.
    Shape2D withNaN = Testing::shapeOf({{-1, -1}, {1, 1}, {NAN, 40}}, {7.5f, 0, 50.5f, 50.5f});
    expectLandmarks(runOn(r, SPOTS, withNaN).shape, {{46, 48}, {55, 53}}, "NaN landmark");
    // No landmarks: the local square from (−1, −1) of side 2, here halved by the scale factor.
    r = Testing::heatRegressor(4);
    // The side of 2 becomes 1, and the shape's scale of 15 makes that 15 pixels, from 43 to 58.
    // This is the same square that faceOverPatch gives, which is why the expected landmarks do not
    // change.
    DeepNetInspection::setScaleFactor(r, 0.5f);
    r.initialize(Testing::contextWith());
    Shape2D empty = Testing::shapeOf({}, {15, 0, 50.5f, 50.5f});
    // Patch pixel (u, v) is image 50.5 + 15·(−0.5 + u/15): spots at pixels (3, 5), (12, 10).
    cv::Mat spots = Testing::spotsPicture({46, 48}, {55, 53});
    expectLandmarks(runOn(r, spots, empty).shape, {{46, 48}, {55, 53}}, "no landmarks");
}

// Follows the pool through four stages: a repeated initialize loads nothing more, a run while the
// only instance is out adds a second one, later runs reuse the two, and several threads can share
// the regressor.
TEST(DeepNetRegressor, BusyInstanceMakesASecondOneThatStaysInThePool) {
    DeepNetRegressor r = Testing::heatRegressor(4);
    r.initialize(Testing::contextWith());
    r.initialize(Testing::contextWith());  // once
    EXPECT_EQ(DeepNetInspection::getLoadedInstanceCount(r, 0), 1);
    {
        // While this lease lives the pool has nothing to offer, so the run below has to load
        // another instance. Leaving the scope gives the leased one back.
        Detail::DeepNetInstanceLease busy = DeepNetInspection::takeInstance(r, 0);
        runOn(r, SPOTS);
        EXPECT_EQ(DeepNetInspection::getLoadedInstanceCount(r, 0), 2);
    }
    for (int i = 0; i < 3; ++i)
        runOn(r, SPOTS);
    EXPECT_EQ(DeepNetInspection::getLoadedInstanceCount(r, 0), 2);
    // Instances go back at the end of the pool: the one given back first is taken first.
    ZavaVid::ZavaVid const* earlier = nullptr;
    // The addresses are kept past the end of the leases to recognise the instances later. They are
    // only compared, never followed.
    ZavaVid::ZavaVid const* later = nullptr;
    {
        Detail::DeepNetInstanceLease a = DeepNetInspection::takeInstance(r, 0);
        Detail::DeepNetInstanceLease b = DeepNetInspection::takeInstance(r, 0);
        earlier = &*a;
        later = &*b;
    }  // b goes back before a
    {
        // Locals are destroyed in reverse order, so the pool now holds b's instance and then a's.
        // Taking from the front gives `later` first; a pool that reused the most recently returned
        // instance would give `earlier`.
        Detail::DeepNetInstanceLease first = DeepNetInspection::takeInstance(r, 0);
        Detail::DeepNetInstanceLease second = DeepNetInspection::takeInstance(r, 0);
        EXPECT_EQ(&*first, later);
        EXPECT_EQ(&*second, earlier);
    }
    EXPECT_EQ(DeepNetInspection::getLoadedInstanceCount(r, 0), 2);

    // Concurrent sessions give the same landmarks as one alone.
    std::vector<std::thread> threads;
    // The vector has its full size before the threads start, so each one writes to its own element
    // and nothing is reallocated. The index t is captured by value because the loop goes on
    // changing it.
    std::vector<NetworkRun> runs(4);
    for (std::size_t t = 0; t < runs.size(); ++t)
        threads.emplace_back([&, t] { runs[t] = runOn(r, SPOTS); });
    // All threads are joined before the results are read, and the checks run on the main thread.
    for (std::thread& t : threads)
        t.join();
    for (NetworkRun const& run : runs)
        expectLandmarks(run.shape, {{46, 48}, {55, 53}}, "concurrent");
    // How many runs overlap depends on scheduling, so only an upper bound can be checked, not an
    // exact count.
    EXPECT_LE(DeepNetInspection::getLoadedInstanceCount(r, 0), 5);
}

// 2 and 16 are the numbers backendFromString gives for COREML and HEXAGON. The descriptor must
// keep the number it was given, before and after initialize, although the loaded instance reports
// DarIDO.
TEST(DeepNetRegressor, CoreMLAndHexagonPassThroughToTheCpuEngine) {
    for (std::int32_t backend : {2, 16}) {
        DeepNetRegressor r =
            object_cast<DeepNetRegressor>(Testing::roundTrip(Testing::heatRegressor(4, false, backend)));
        EXPECT_EQ(DeepNetInspection::getModelDescriptors(r)[0].backend, backend);
        r.initialize(Testing::contextWith());
        EXPECT_EQ(DeepNetInspection::getModelDescriptors(r)[0].backend, backend) << "kept as asked";
        // The lease is a temporary that ends with this statement, so the instance is back in the
        // pool for the run that follows.
        EXPECT_EQ((*DeepNetInspection::takeInstance(r, 0)).GetBackend(), ZavaVid::Backend::DarIDO) << backend;
        expectLandmarks(runOn(r, SPOTS).shape, {{46, 48}, {55, 53}}, "pass-through");
    }
}

// The regressor starts with values that differ from the host's, back end 2 against DARIDO's 1 and
// scale factor 3 against 1, so that an override which is not applied shows up. Both descriptors of
// the chain are checked, as is the cache directory, which comes from the context's temporary
// directory.
TEST(DeepNetRegressor, HostParametersOverrideBeforeThePreload) {
    DeepNetRegressor r = Testing::heatRegressor(4, true, 2);
    Dynamic parameters;
    parameters.setValue("Backend", String("DARIDO"));
    parameters.setValue("TopLandmarksByConfidence", 0.5);
    parameters.setValue("ScaleFactor", 1.0);
    DeepNetInspection::setScaleFactor(r, 3);
    r.initialize(Testing::contextWith(parameters));
    for (DeepNetModelDescriptor const& d : DeepNetInspection::getModelDescriptors(r)) {
        EXPECT_EQ(d.backend, 1);
        EXPECT_EQ(d.cacheDirectory, std::filesystem::temp_directory_path().string());
    }
    EXPECT_EQ(DeepNetInspection::getTopLandmarksByConfidence(r), 0.5f);
    EXPECT_EQ(DeepNetInspection::getScaleFactor(r), 1.0f);
}

// The failures appear at different moments: an uninitialized regressor, a picture with the wrong
// channel count and a mean shape of the wrong size are caught when a picture is processed, while
// bytes that are no network fail in initialize.
TEST(DeepNetRegressor, CallsOutsideTheContractFailWithoutStoppingTheProgram) {
    DeepNetRegressor early = Testing::heatRegressor(4);
    EXPECT_THROW(runOn(early, SPOTS), std::logic_error) << "before initialize";

    DeepNetRegressor r = Testing::heatRegressor(4);
    r.initialize(Testing::contextWith());
    NnInterpolation gray = Testing::decoratorOver(cv::Mat(100, 100, CV_8UC1, cv::Scalar(0)));
    Shape2D face = Testing::faceOverPatch();
    ShapeRegressionContext context;
    testing::internal::CaptureStderr();
    EXPECT_THROW(r.process(gray, face, context), std::invalid_argument) << "one channel for a 3-channel network";
    std::string report = testing::internal::GetCapturedStderr();
    // The expected text spells out the checked expression, so renaming a field or rewording that
    // check means changing this string too. The newline at its end makes sure that the expression
    // stops there.
    EXPECT_NE(report.find("Expression: image.channels() == static_cast<int>(BV::Detail::ObjectDetails::getFields(this)"
                          "->modelDescriptors[0].inputDimensions.channels)\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("Message:"), std::string::npos) << report;

    DeepNetRegressor wrongMean = Testing::heatRegressor(4);
    DeepNetInspection::setMeanShape(wrongMean, Testing::shapeOf({{0, 0}, {1, 0}, {0, 1}}));
    wrongMean.initialize(Testing::contextWith());
    EXPECT_THROW(runOn(wrongMean, SPOTS), std::invalid_argument) << "two heat maps for three landmarks";

    std::vector<DeepNetModelDescriptor> d;
    DeepNetRegressor broken = Testing::heatRegressor(4);
    d = DeepNetInspection::getModelDescriptors(broken);
    d[0].modelData = "not a network";
    DeepNetInspection::setModelDescriptors(broken, d);
    // Only a throw is required here, of whatever type, unlike the checks above that name the
    // exception.
    EXPECT_ANY_THROW(broken.initialize(Testing::contextWith()));
}

// Covers what each payload version carries, which values the reader accepts without judging them,
// which payloads it refuses, and what a target object holds after a read that stops early or
// brings no back end.
TEST(DeepNetRegressor, PayloadLayoutsAndRefusedPayloads) {
    // Version 2: one descriptor of (w, w, c, 1), the trailing share present; version 1 has none.
    for (int version : {1, 2}) {
        DeepNetRegressor r = Testing::heatRegressor(version);
        DeepNetInspection::setTopLandmarksByConfidence(r, 0.5f);
        std::string bytes = Testing::payloadOf(r);
        DeepNetRegressor back;
        // `into` refers to the same object as `back`, so what the read stores is visible through
        // `back` afterwards.
        Object into = back;
        ASSERT_TRUE(Testing::readPayload(bytes, into)) << version;
        EXPECT_EQ(DeepNetInspection::getModelDescriptors(back)[0].inputDimensions,
                  (DeepNetInputDimensions{PATCH, PATCH, 3, 1}));
        EXPECT_EQ(DeepNetInspection::getModelDescriptors(back)[0].modelData, Testing::heatNetwork());
        // The share was set to 0.5 before writing. Version 2 brings it back, while version 1 does
        // not store it and the new regressor stays at 1.
        EXPECT_EQ(DeepNetInspection::getTopLandmarksByConfidence(back), version == 2 ? 0.5f : 1.0f) << version;
        EXPECT_EQ(DeepNetInspection::getModelDescriptors(back)[0].backend, 0)
            << "a single-network payload names no back end";
    }
    // Sides past 4096 and channels past 1024 are the engine's to refuse when it loads the network.
    DeepNetRegressor wide = Testing::heatRegressor(4, true, 16);
    std::vector<DeepNetModelDescriptor> wideDescriptors = DeepNetInspection::getModelDescriptors(wide);
    // Neither regressor in this round trip is initialized, so no network is loaded and the large
    // sizes only have to survive writing and reading.
    wideDescriptors[1].inputDimensions = {5000, 5000, 2000, 1};
    DeepNetInspection::setModelDescriptors(wide, wideDescriptors);
    DeepNetRegressor wideBack = object_cast<DeepNetRegressor>(Testing::roundTrip(wide));
    ASSERT_FALSE(wideBack.isNone());
    EXPECT_EQ(DeepNetInspection::getModelDescriptors(wideBack)[1].inputDimensions,
              (DeepNetInputDimensions{5000, 5000, 2000, 1}));
    EXPECT_FALSE(DeepNetInspection::getMeanShape(DeepNetRegressor()).isNone())
        << "a new regressor has an empty mean shape";
    EXPECT_EQ(DeepNetInspection::getMeanShape(DeepNetRegressor()).getLandmarkCount(), 0);
    DeepNetRegressor four = Testing::heatRegressor(4, true, 16);
    DeepNetInspection::setVotingStrategy(four, Detail::VotingStrategy::PerChannel);
    DeepNetRegressor back = object_cast<DeepNetRegressor>(Testing::roundTrip(four));
    ASSERT_FALSE(back.isNone());
    EXPECT_EQ(DeepNetInspection::getVotingStrategy(back), Detail::VotingStrategy::PerChannel);
    ASSERT_EQ(DeepNetInspection::getModelDescriptors(back).size(), 2u);
    EXPECT_EQ(DeepNetInspection::getModelDescriptors(back)[1].backend, 16);
    EXPECT_EQ(DeepNetInspection::getModelDescriptors(back)[1].modelData, Testing::swapNetwork());

    std::string const v4 = Testing::payloadOf(Testing::heatRegressor(4));
    // The byte at offset 4 holds the number of models; setting it to 0 keeps the rest and the
    // length as they were. The one-character string is built by count because a "\0" literal would
    // convert to an empty string.
    std::string noModels = v4.substr(0, 4) + std::string(1, '\0') + v4.substr(5);
    // Writing does not check the dimensions, so a regressor with odd ones can produce the payload
    // that the reader then has to judge.
    auto withDimensions = [&](DeepNetInputDimensions d) {
        DeepNetRegressor r = Testing::heatRegressor(4);
        std::vector<DeepNetModelDescriptor> descriptors = DeepNetInspection::getModelDescriptors(r);
        descriptors[0].inputDimensions = d;
        DeepNetInspection::setModelDescriptors(r, descriptors);
        return Testing::payloadOf(r);
    };
    DeepNetRegressor unknownVote = Testing::heatRegressor(4);
    // 9 is no known voting mode. It is written as it stands, so the refusal has to come from the
    // reader.
    DeepNetInspection::setVotingStrategy(unknownVote, static_cast<Detail::VotingStrategy>(9));
    struct Refused {
        char const* why;
        std::string bytes;
    };
    Refused const refused[] = {
        {"nothing", ""},
        {"no models", noModels},
        {"cut in the network", v4.substr(0, 40)},
        {"no trailing share", v4.substr(0, v4.size() - 2)},
        {"an oblong patch", withDimensions({PATCH, PATCH + 1, 3, 1})},
        {"a batch of two", withDimensions({PATCH, PATCH, 3, 2})},
        {"an unknown voting mode", Testing::payloadOf(unknownVote)},
    };
    for (Refused const& c : refused) {
        // Every case gets a new target, because a refused read may already have stored some values
        // in it.
        DeepNetRegressor target;
        Object object = target;
        EXPECT_FALSE(Testing::readPayload(c.bytes, object)) << c.why;
    }

    // The sizes are the engine's to refuse when it loads a network, and the picture's channels
    // must match the first network's when it runs.
    DeepNetRegressor noChannels;
    Object noChannelsObject = noChannels;
    EXPECT_TRUE(Testing::readPayload(withDimensions({PATCH, PATCH, 0, 1}), noChannelsObject));
    EXPECT_EQ(DeepNetInspection::getModelDescriptors(noChannels)[0].inputDimensions.channels, 0);

    // A read that stops keeps the values read before it; a single-network payload keeps
    // the descriptor's back end.
    DeepNetRegressor partly;
    Object partlyObject = partly;
    // Cutting the last two bytes damages only the trailing share. The read fails, yet the
    // descriptor and the mean shape that came before it are already in the target.
    EXPECT_FALSE(Testing::readPayload(v4.substr(0, v4.size() - 2), partlyObject));
    EXPECT_EQ(DeepNetInspection::getModelDescriptors(partly).size(), 1u);
    EXPECT_EQ(DeepNetInspection::getMeanShape(partly).getLandmarkCount(),
              DeepNetInspection::getMeanShape(Testing::heatRegressor(4)).getLandmarkCount());
    DeepNetRegressor named = Testing::heatRegressor(4);
    std::vector<DeepNetModelDescriptor> namedDescriptors = DeepNetInspection::getModelDescriptors(named);
    namedDescriptors[0].backend = 16;
    DeepNetInspection::setModelDescriptors(named, namedDescriptors);
    Object namedObject = named;
    // The version 2 payload names no back end, so the 16 set beforehand must survive the read. A
    // new regressor would show 0 instead.
    ASSERT_TRUE(Testing::readPayload(Testing::payloadOf(Testing::heatRegressor(2)), namedObject));
    EXPECT_EQ(DeepNetInspection::getModelDescriptors(named)[0].backend, 16);
}

// Gives each test its own folder with a heat network and a two-landmark mean shape, the two files
// a builder's description points to. `folder` must stay declared before `dir`, which is
// initialized from its path.
class DeepNetBuilder : public ::testing::Test {
protected:
    QuorTesting::TempFolder folder;
    std::filesystem::path dir{folder.path()};
    void SetUp() override {
        std::FILE* file = std::fopen((dir / "heat.dnn").c_str(), "wb");
        std::string network = Testing::heatNetwork();
        // The bytes are written by length because a serialized network may contain zeros. The file
        // is closed before any builder reads it.
        std::fwrite(network.data(), 1, network.size(), file);
        std::fclose(file);
        ObjectHelper::serializeObjectToFile(Testing::shapeOf({{0, 0}, {1, 0}}), String((dir / "mean.bin").string()));
    }

    // The dimensions are text in the order batch, height, width, channels, so "1, 16, 16, 3"
    // becomes the descriptor {16, 16, 3, 1}.
    static Dynamic model(char const* nhwc, char const* backend, std::string const& path) {
        Dynamic m;
        m.setValue("InputNHWC", String(nhwc));
        m.setValue("InputLayerName", String("data"));
        m.setValue("OutputLayerName", String("heat"));
        m.setValue("Backend", String(backend));
        m.setValue("ModelPath", String(path));
        return m;
    }
    // The version is left alone and stays 0, which allows a single network; a test that lists two
    // must set version 4 before building.
    DeepNetRegressorBuilder builderOf(std::vector<Dynamic> const& models) const {
        DeepNetRegressorBuilder b;
        List<Dynamic> list;
        for (Dynamic const& m : models)
            list.add(m);
        Detail::writeValue(b, DeepNetRegressorBuilder::ModelsProperty, list);
        b.setMeanShapePath(String((dir / "mean.bin").string()));
        b.setScaleFactor(1);
        b.setVotingStrategy("Disable");
        return b;
    }
};

TEST_F(DeepNetBuilder, BuildsARegressorThatRuns) {
    std::string network = (dir / "heat.dnn").string();
    DeepNetRegressorBuilder b = builderOf({model("1, 16, 16, 3", "COREML", network)});
    EXPECT_EQ(b.getVersion(), 0);
    DeepNetRegressor r = object_cast<DeepNetRegressor>(b.build());
    ASSERT_FALSE(r.isNone());
    EXPECT_EQ(DeepNetInspection::getVersion(r), 0) << "legacy decoding, single-network payload";
    DeepNetModelDescriptor const& d = DeepNetInspection::getModelDescriptors(r)[0];
    EXPECT_EQ(d.inputDimensions, (DeepNetInputDimensions{16, 16, 3, 1}));
    EXPECT_EQ(d.backend, 2);
    EXPECT_EQ(d.modelData, Testing::heatNetwork());
    EXPECT_EQ(DeepNetInspection::getMeanShape(r).getLandmarkCount(), 2);
    r.initialize(Testing::contextWith());
    // Version 0 votes from cell centres, hence the half pixel added to (46, 48) and (55, 53).
    expectLandmarks(runOn(r, SPOTS).shape, {{46.5f, 48.5f}, {55.5f, 53.5f}}, "built");

    struct Named {
        char const* text;
        int value;
    };
    // Names are matched with their case: "COREML" gives 2, but "coreml" gives 0, as does an empty
    // name.
    for (Named n : {Named{"DARIDO", 1}, Named{"COREML", 2}, Named{"HEXAGON", 16}, Named{"coreml", 0}, Named{"", 0}})
        EXPECT_EQ(backendFromString(n.text), n.value) << n.text;
    EXPECT_EQ(Type::fromName("BV::DeepNetRegressorBuilder").createInstance().getType(),
              Type::fromName("BV::DeepNetRegressorBuilder"));
}

// Reading a builder element marked as a placeholder yields the finished regressor, not the
// builder. The attributes fill the builder's properties and the nested Dynamic element is one
// model, here with its dimensions in brackets. Version 4 is why the landmarks come out without the
// half pixel.
TEST_F(DeepNetBuilder, PlaceholderInADescriptionLoadsAsTheRegressor) {
    std::string xml =
        "<DeepNetRegressorBuilder Builder.Placeholder=\"True\" Version=\"4\" VotingStrategy=\"Disable\" "
        "ScaleFactor=\"1\" TopLandmarksByConfidence=\"0.5\" MeanShapePath=\"" +
        (dir / "mean.bin").string() +
        "\">"
        "<Dynamic InputNHWC=\"[1, 16, 16, 3]\" InputLayerName=\"data\" OutputLayerName=\"heat\" "
        "Backend=\"HEXAGON\" ModelPath=\"" +
        (dir / "heat.dnn").string() + "\"/></DeepNetRegressorBuilder>";
    IO::MemoryStream stream(xml.data(), static_cast<int>(xml.size()));
    IO::XmlSerializer reader;
    DeepNetRegressor r = object_cast<DeepNetRegressor>(reader.deserialize(stream));
    ASSERT_FALSE(r.isNone()) << std::string(reader.getLastError().view());
    EXPECT_EQ(DeepNetInspection::getTopLandmarksByConfidence(r), 0.5f);
    ASSERT_EQ(DeepNetInspection::getModelDescriptors(r).size(), 1u);
    EXPECT_EQ(DeepNetInspection::getModelDescriptors(r)[0].backend, 16);
    r.initialize(Testing::contextWith());
    expectLandmarks(runOn(r, SPOTS).shape, {{46, 48}, {55, 53}}, "from the description");
}

TEST_F(DeepNetBuilder, BrokenDescriptionsAreRefused) {
    std::string network = (dir / "heat.dnn").string();
    // Each builder breaks one rule: no models at all, three dimensions instead of four, a voting
    // strategy that is not known, and two networks with version 0.
    DeepNetRegressorBuilder none = builderOf({});
    DeepNetRegressorBuilder three = builderOf({model("1 16 16", "DARIDO", network)});
    DeepNetRegressorBuilder vote = builderOf({model("1, 16, 16, 3", "DARIDO", network)});
    vote.setVotingStrategy("Majority");
    DeepNetRegressorBuilder two =
        builderOf({model("1, 16, 16, 3", "DARIDO", network), model("1, 16, 16, 2", "DARIDO", network)});
    // One capture spans all four builds, so the texts searched for below may stand anywhere in the
    // combined output.
    testing::internal::CaptureStderr();
    for (DeepNetRegressorBuilder const& b : {none, three, vote, two})
        EXPECT_THROW(b.build(), std::invalid_argument);
    std::string reports = testing::internal::GetCapturedStderr();
    EXPECT_NE(reports.find("Expression: modelParams.size() > 0"), std::string::npos) << reports;
    // The check of the listed dimensions is reported by its expression alone.
    std::size_t const listed = reports.find("Expression: v.size() == 4\n");
    ASSERT_NE(listed, std::string::npos) << reports;
    // Compares the eight characters right after the expression's line with "Message:", which is
    // also eight long. Searching the whole output would not do, because another report in it may
    // carry a message.
    EXPECT_NE(reports.compare(listed + std::strlen("Expression: v.size() == 4\n"), 8, "Message:"), 0) << reports;
    two.setVersion(4);
    EXPECT_NO_THROW(two.build()) << "a chain needs the descriptor-list payload";
    DeepNetRegressorBuilder missing = builderOf({model("1, 16, 16, 3", "DARIDO", (dir / "gone.dnn").string())});
    // The description itself is well formed and only the file is absent, so the error is a
    // runtime_error and not the invalid_argument of the cases above.
    EXPECT_THROW(missing.build(), std::runtime_error);
}

// Checks the helpers without loading a network: one input with its shape, outputs known by name
// only, and a configuration that takes over the options it is given. The number 16 must come out
// as the HEXAGON back end, and the path must arrive in the source unchanged.
TEST(DnnModelHelpers, DescriptionsOfOneInputModels) {
    ZavaVid::ModelParams p = makeSingleInputDnnModel({16, 16, 3, 1}, "data", {"a", "b"});
    ASSERT_EQ(p.m_modelInputs.size(), 1u);
    EXPECT_EQ(p.m_modelInputs[0].name, "data");
    EXPECT_EQ(p.m_modelInputs[0].shape, (ZavaVid::TensorShape{16, 16, 3, 1}));
    ASSERT_EQ(p.m_modelOutputs.size(), 2u);
    EXPECT_EQ(p.m_modelOutputs[1].name, "b");
    EXPECT_TRUE(p.m_modelOutputs[1].shape.IsUnspecified());
    auto source = ZavaVid::ModelManager::ModelSource(std::string("model.dnn"));
    // The record copies every option it is given.
    ZavaVid::Options given;
    // These values differ from the regressor's defaults checked further down, so an option that
    // was dropped on the way would be noticed.
    given.mean = {0.5f};
    given.scale = 0.25f;
    given.enableMeanSubtraction = true;
    given.enableScale = true;
    given.cacheDirectory = "cache";
    auto config = makeDnnModelConfig(p, 1, source, given, 16, 2);
    EXPECT_EQ(static_cast<int>(config->backend), 1) << "the count";
    EXPECT_EQ(config->destinationBackends, std::vector<ZavaVid::Backend::Type>{ZavaVid::Backend::HEXAGON});
    EXPECT_EQ(config->loadingMode, ZavaVid::ModelManager::LoadAndWarmUp);
    EXPECT_EQ(config->source.path, "model.dnn");
    EXPECT_EQ(config->options.mean, std::vector<float>{0.5f});
    EXPECT_EQ(config->options.scale, 0.25f);
    EXPECT_TRUE(config->options.enableMeanSubtraction);
    EXPECT_TRUE(config->options.enableScale);
    EXPECT_FALSE(config->options.useCPUOnly);
    EXPECT_EQ(config->options.cacheDirectory, "cache");
    // The regressor's networks load with no mean, scale 1, neither step, CPU only.
    ZavaVid::Options regressors = Detail::defaultDnnOptions();
    EXPECT_TRUE(regressors.mean.empty());
    EXPECT_EQ(regressors.scale, 1.0f);
    EXPECT_FALSE(regressors.enableMeanSubtraction);
    EXPECT_FALSE(regressors.enableScale);
    EXPECT_TRUE(regressors.useCPUOnly);
    EXPECT_TRUE(regressors.cacheDirectory.empty());
    ZavaVid::TensorMap outputs;
    // Looking up a name in an empty map must give a result that tests as false instead of
    // throwing.
    EXPECT_FALSE(unorderedMapFindByStringF(outputs, "a"));
}

}  // namespace
}  // namespace BV

namespace BV {
namespace {

// The program's start-up registers every class (no test of this program registers them
// itself); the loader's explicit call repeats it harmlessly.
TEST(DeepNetClasses, EveryClassIsMadeByNameFromStartUp) {
    // The first pass runs before this test registers anything, so it succeeds only if start-up has
    // done so. The second pass repeats the lookups after the explicit call, to show that
    // registering twice leaves the names usable.
    for (int pass = 0; pass < 2; ++pass) {
        for (char const* name : {"BV::DeepNetRegressor", "BV::DeepNetRegressorBuilder", "BV::FaceMeshRegressor",
                                 "BV::PhaseCorrelationSparseFlow", "BV::MotionRegressor", "BV::SkullRegressor"}) {
            Type type = Type::fromName(name);
            // Stops the test before an instance is made from a type that was not found.
            ASSERT_FALSE(type == Type::undefined()) << name << ", pass " << pass;
            Object made = type.createInstance();
            ASSERT_FALSE(made.isNone()) << name;
            EXPECT_EQ(made.getType(), type) << name;
        }
        registerDeepNetClasses();
    }
    EXPECT_TRUE(isInstance<ShapeRegressor>(Type::fromName("BV::SkullRegressor").createInstance()));
}

}  // namespace
}  // namespace BV
