// The quality settings by tracking mode and by experiment texts, and the
// reading of numeric experiment parameters.
#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <map>
#include <string>

#include "Src/Tracking/FaceTracking/FaceDetector/QualityProvider.h"
#include "testing/base/CommaLocale.h"
#include "testing/engine/LogCapture.h"

namespace BV::Tracking::Face {
namespace {

// Keyed by parameter name alone, which works because any experiment other than the face detector's
// gets an empty text.
class TextExperiments : public Experiment::ExperimentProvider {
public:
    std::map<std::string, std::string> values;  // parameter name -> text
    std::string getString(const std::string& experiment, const std::string& parameter) const override {
        if (experiment != Experiment::FaceDetectorExperiment::NAME)
            return {};
        auto found = values.find(parameter);
        return found == values.end() ? std::string() : found->second;
    }
};

std::size_t errorsIn(const Testing::LogCapture& capture) {
    std::size_t errors = 0;
    // Each comparison adds 0 or 1, so the sum is the number of captured entries of type 1; other
    // types are ignored.
    for (unsigned type : capture.types())
        errors += type == 1;
    return errors;
}

TEST(FaceDetectionQuality, TrackingModesWithoutExperiments) {
    struct Case {
        TrackingMode mode;
        FaceDetectionMode detection;
        std::int32_t priority;
    };
    // A mode that was not chosen is treated like the precise one: accurate detection and load
    // priority 1. The retry time and the face scale limit are the same for all three.
    for (const Case& c : {Case{TrackingModes::FAST, FaceDetectionMode::Default, 0},
                          Case{TrackingModes::PRECISE, FaceDetectionMode::Accurate, 1},
                          Case{TrackingModes::NOT_CHOSEN, FaceDetectionMode::Accurate, 1}}) {
        const QualityProvider provider(c.mode);
        EXPECT_EQ(provider.getFaceDetectionRetryTimeMillis(), 1000) << int(c.mode);
        EXPECT_EQ(provider.getFaceDetectionMode(), c.detection) << int(c.mode);
        EXPECT_EQ(provider.getFaceDetectionLoadPriority(), c.priority) << int(c.mode);
        EXPECT_FLOAT_EQ(provider.getLowestFaceScaleForDefaultDetectionMode(), 0.025f);
    }
    // A null experiment provider answers as the fast mode.
    const QualityProvider none(std::shared_ptr<Experiment::ExperimentProvider>{});
    EXPECT_EQ(none.getFaceDetectionMode(), FaceDetectionMode::Default);
    EXPECT_EQ(none.getFaceDetectionLoadPriority(), 0);
}

TEST(FaceDetectionQuality, ExperimentTexts) {
    struct Case {
        std::string retry, mode, priority;
        std::int64_t millis;
        FaceDetectionMode detection;
        std::int32_t loadPriority;
        std::size_t errors;
    };
    // The retry text is in seconds and the answer in milliseconds, so 2.5 gives 2500. Text that is
    // no number falls back to 1000 with one error, while 1e30 is a readable number and saturates
    // without one. Mode texts are case-sensitive: "Hybrid" is not recognised and gives the default
    // mode. Of the priority texts here only "accurate" gives 1.
    const Case cases[] = {
        {"", "", "", 1000, FaceDetectionMode::Default, 0, 0},  // nothing set: the default texts
        {"2.5", "hybrid", "accurate", 2500, FaceDetectionMode::Hybrid, 1, 0},
        {"0", "Hybrid", "default", 0, FaceDetectionMode::Default, 0, 1},  // insane, clamped to the smallest float
        {"abc", "accurate", "fast", 1000, FaceDetectionMode::Accurate, 0, 1},
        {"1e30", "default", "", 2147483647, FaceDetectionMode::Default, 0, 0},  // saturates at 32 bits
    };
    for (const Case& c : cases) {
        auto experiments = std::make_shared<TextExperiments>();
        experiments->values = {{"retry_time", c.retry}, {"mode", c.mode}, {"load_priority", c.priority}};
        const QualityProvider provider(experiments);
        // The capture starts after the provider is built and the errors are counted right after
        // the retry time is read, before the mode and priority are asked for. The expected count
        // therefore belongs to the retry text alone.
        Testing::LogCapture capture;
        EXPECT_EQ(provider.getFaceDetectionRetryTimeMillis(), c.millis) << c.retry;
        EXPECT_EQ(errorsIn(capture), c.errors) << c.retry;
        EXPECT_EQ(provider.getFaceDetectionMode(), c.detection) << c.mode;
        EXPECT_EQ(provider.getFaceDetectionLoadPriority(), c.loadPriority) << c.priority;
    }
}

TEST(FaceDetectionQuality, NumericVectorsFallBackAfterTheFirstUnreadableValue) {
    TextExperiments experiments;
    // The "7" is the parameter's default text, not the fallback for bad values. It is parsed only
    // in the last check below, where there is no provider; unreadable or absent values become the
    // numeric fallback passed in the call, which is 5 there.
    const Experiment::ExperimentParameter parameter{"retry_time", "7"};
    // Three values are asked for. The 1 is read, the x stops the reading, and the 3 behind it is
    // never reached, so both remaining places get the fallback 5.
    experiments.values["retry_time"] = "1 x 3";
    {
        Testing::LogCapture capture;
        const auto values = Experiment::ExperimentProvider::getNumericExperimentValueVector<std::int32_t>(
            &experiments, Experiment::FaceDetectorExperiment::NAME, parameter, 3, 5, 0, 100);
        EXPECT_EQ(values, (std::vector<std::int32_t>{1, 5, 5}));
        // Two errors for two filled places. The assertion is fatal because the next check indexes
        // the first line.
        ASSERT_EQ(errorsIn(capture), 2u);
        EXPECT_NE(capture.lines()[0].find("Unable to read parameter \"retry_time\" for experiment "
                                          "\"VISTREL_HIGH_ACCURACY_FACE_DETECTION\""),
                  std::string::npos);
    }
    // Both values are readable but outside 0 to 100: 250 comes down to 100 and -3 goes up to 0,
    // with one logged line for each.
    experiments.values["retry_time"] = "250 -3";
    Testing::LogCapture capture;
    const auto clamped = Experiment::ExperimentProvider::getNumericExperimentValueVector<float>(
        &experiments, Experiment::FaceDetectorExperiment::NAME, parameter, 2, 1.0f, 0.0f, 100.0f);
    EXPECT_EQ(clamped, (std::vector<float>{100.0f, 0.0f}));
    ASSERT_EQ(capture.lines().size(), 2u);
    EXPECT_NE(capture.lines()[0].find("Got insane value 250.000000 for parameter \"retry_time\""), std::string::npos);
    // No provider: the parameter's default text.
    EXPECT_EQ(Experiment::ExperimentProvider::getNumericExperimentValueVector<std::int32_t>(
                  nullptr, Experiment::FaceDetectorExperiment::NAME, parameter, 2, 5, 0, 100),
              (std::vector<std::int32_t>{7, 5}));
}

// A host in a decimal-comma locale (C and C++ alike) still reads and logs numbers with a point.
TEST(FaceDetectionQuality, NumericVectorsReadAPointInACommaLocale) {
    // Changes the C locale only if the machine has a suitable one, hence the skip below.
    QuorTesting::CommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "no decimal-comma locale on this machine";
    // Calling setlocale with a null name only asks for the current C locale. Its name is then used
    // to make the C++ global locale the same, so that newly made streams take the decimal comma as
    // well.
    const std::locale previous = std::locale::global(std::locale(std::setlocale(LC_ALL, nullptr)));
    TextExperiments experiments;
    const Experiment::ExperimentParameter parameter{"retry_time", "1"};
    experiments.values["retry_time"] = "2.5 250.5";
    Testing::LogCapture capture;
    const auto values = Experiment::ExperimentProvider::getNumericExperimentValueVector<float>(
        &experiments, Experiment::FaceDetectorExperiment::NAME, parameter, 2, 1.0f, 0.0f, 100.0f);
    // Put back before the checks, since a fatal assertion leaves the test early and would
    // otherwise leave the comma locale to the tests after it.
    std::locale::global(previous);
    // Read with a decimal comma, "2.5" would stop at the 2. Here 2.5 comes through whole and 250.5
    // is clamped to 100, which accounts for the single logged line.
    EXPECT_EQ(values, (std::vector<float>{2.5f, 100.0f}));
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_NE(capture.lines()[0].find("Got insane value 250.500000 for"), std::string::npos) << capture.lines()[0];
}

}  // namespace
}  // namespace BV::Tracking::Face
