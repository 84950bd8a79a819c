// The dot-grid refit on upright code images whose grid is put off by a
// perspective: the fit brings every dot position back onto its grid point
// (the off image does not read, the refitted one does); blank and cluttered
// images, and a fit that would move the code by whole cells, give none.

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <random>
#include <vector>

#include "CodeRendering.h"
#include "quorscan/Quorcode18x18.h"
#include "quorscan/detect/DotGridFit.h"
#include "quorscan/detect/QuorcodeDetector.h"

namespace quorscan {
namespace {

namespace CodeTypes = generator::CodeTypes;

// The code's picture warped onto the variant's upright image and binarised
// as the crop stage does.
cv::Mat uprightCode(int type, const Quorcode& code, const std::vector<std::uint8_t>& bytes) {
    const cv::Mat picture = testing::renderCode(type, 512, 0, bytes, 0xFFFFFFFFU);
    const int size = code.getImageSize();
    cv::Mat image;
    cv::resize(picture, image, cv::Size(size, size), 0, 0, cv::INTER_AREA);
    cv::blur(image, image, cv::Size(7, 7));
    cv::adaptiveThreshold(image, image, 255, cv::ADAPTIVE_THRESH_GAUSSIAN_C, cv::THRESH_BINARY, 11, 2);
    return image;
}

// A perspective moving the image's corners by the given fractions of a cell.
cv::Matx33d offGrid(const Quorcode& code, const cv::Vec<float, 8>& cells) {
    const auto s = static_cast<float>(code.getImageSize());
    const auto c = static_cast<float>(code.getCellSize());
    const cv::Point2f from[4] = {{0, 0}, {s, 0}, {0, s}, {s, s}};
    cv::Point2f to[4];
    for (int k = 0; k < 4; ++k) {
        to[k] = from[k] + cv::Point2f(cells[2 * k] * c, cells[2 * k + 1] * c);
    }
    return cv::Matx33d(cv::getPerspectiveTransform(from, to));
}

// Whether the image reads the payload at the two-stage reader's offsets.
bool readsAtAnOffset(const cv::Mat& image, Quorcode* code, const std::vector<std::uint8_t>& bytes) {
    const int t = code->getCellSize() / 3;
    for (const cv::Point o : {cv::Point(0, 0), cv::Point(-t, 0), cv::Point(0, -t), cv::Point(t, 0), cv::Point(0, t)}) {
        ScannedData read;
        QuorcodeDetector::decodeTranslatedImage(image, code, read, o);
        if (read.found && read.data == bytes) {
            return true;
        }
    }
    return false;
}

TEST(DotGridFit, BringsAnOffGridBackOntoItsDots) {
    const Quorcode18x18 code18;
    struct Case {
        int type;
        const Quorcode* code;
        std::size_t bytes;
        cv::Vec<float, 8> cells;
    };
    // Corners off by a third of a cell to more than a cell (counted from dot to dot there), in directions that
    // shear and foreshorten the grid as a tilt does.
    const Case cases[] = {
        {CodeTypes::CODE_18X18, &code18, 16, {-0.45F, -0.45F, 0.45F, -0.45F, 0.0F, 0.0F, 0.0F, 0.0F}},
        {CodeTypes::CODE_18X18, &code18, 16, {-0.45F, -0.45F, 0.0F, 0.0F, 0.0F, 0.0F, 0.45F, 0.45F}},
        {CodeTypes::CODE_18X18, &code18, 16, {-1.2F, -1.0F, 1.1F, -0.9F, 0.0F, 0.3F, 0.2F, 0.0F}},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> bytes = testing::payload(c.bytes, 3);
        const cv::Mat upright = uprightCode(c.type, *c.code, bytes);
        const cv::Matx33d off = offGrid(*c.code, c.cells);
        cv::Mat image;
        cv::warpPerspective(upright, image, cv::Mat(off), upright.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                            cv::Scalar(255));
        Quorcode* code = const_cast<Quorcode*>(c.code);
        EXPECT_FALSE(readsAtAnOffset(image, code, bytes)) << c.type << ": the fixture must put the grid off";

        const std::optional<cv::Matx33d> fit = fitDotGrid(image, *c.code);
        const std::optional<cv::Matx33d> drawn = fitDotGrid(upright, *c.code);
        ASSERT_TRUE(fit.has_value()) << c.type;
        ASSERT_TRUE(drawn.has_value()) << c.type;
        // Every grid point, moved off and back, lands within a tenth of a
        // cell of where the fit of the image as drawn puts it.
        const int n = c.code->getDotDensity();
        for (int r = 0; r < n; ++r) {
            for (int col = 0; col < n; ++col) {
                const cv::Vec3d g(c.code->getFirstDotOffset() + col * c.code->getCellSize(),
                                  c.code->getFirstDotOffset() + r * c.code->getCellSize(), 1.0);
                const cv::Vec3d back = *fit * (off * g);
                const cv::Vec3d there = *drawn * g;
                EXPECT_NEAR(back[0] / back[2], there[0] / there[2], 0.1 * c.code->getCellSize())
                    << c.type << " " << r << "," << col;
                EXPECT_NEAR(back[1] / back[2], there[1] / there[2], 0.1 * c.code->getCellSize())
                    << c.type << " " << r << "," << col;
            }
        }
        cv::Mat refitted;
        cv::warpPerspective(image, refitted, cv::Mat(*fit), image.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                            cv::Scalar(255));
        EXPECT_TRUE(readsAtAnOffset(refitted, code, bytes)) << c.type;
    }
}

TEST(DotGridFit, GivesNoneWithoutACodesDots) {
    const Quorcode18x18 code;
    const int size = code.getImageSize();
    const int cell = code.getCellSize();
    cv::Mat blank(size, size, CV_8UC1, cv::Scalar(255));
    // Dots at random places: few fall near grid points, and those agree on no grid.
    cv::Mat scattered = blank.clone();
    std::mt19937 random(7);
    std::uniform_int_distribution<int> at(0, size - 1);
    for (int k = 0; k < 150; ++k) {
        cv::circle(scattered, {at(random), at(random)}, cell / 4, cv::Scalar(0), cv::FILLED);
    }
    // A real code moved by five cells: more than a refit may correct,
    // however well its dots agree.
    const cv::Mat upright = uprightCode(CodeTypes::CODE_18X18, code, testing::payload(16, 1));
    cv::Mat shifted;
    cv::warpPerspective(upright, shifted, cv::Mat(offGrid(code, {5.0F, 0.0F, 5.0F, 0.0F, 5.0F, 0.0F, 5.0F, 0.0F})),
                        upright.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255));
    EXPECT_FALSE(fitDotGrid(blank, code).has_value());
    EXPECT_FALSE(fitDotGrid(scattered, code).has_value());
    EXPECT_FALSE(fitDotGrid(cv::Mat(), code).has_value());
    EXPECT_FALSE(fitDotGrid(cv::Mat(size, size, CV_8UC3, cv::Scalar::all(0)), code).has_value());
    EXPECT_FALSE(fitDotGrid(shifted, code).has_value());
}

}  // namespace
}  // namespace quorscan
