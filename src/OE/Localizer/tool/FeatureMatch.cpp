/*
 * Compares two images by their ORB features and reports how the matches fare under orientation
 * voting. RunFeatureMatch takes the parsed options, treats the first image as the model and the
 * second as the frame, extracts both with the same detector, pairs them in MatchCandidates and
 * filters the pairs by voting. With a homography, ShareWithin3px scores the pairs before and after
 * voting, so the gain can be read off. Wrong arguments come back as an empty optional, while
 * unreadable input throws.
 */
#include "src/OE/Localizer/tool/FeatureMatch.h"

#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <stdexcept>

#include "src/OE/Localizer/QuantizedAngle.h"

namespace OE::Localizer::Tool {

namespace {

const char* USAGE = "usage: varora_feature_match <image1> <image2> [--sharp] [--features N] [--homography file]\n";

cv::Mat readHomography(const std::string& path) {
    cv::FileStorage storage;
    // OpenCV may throw on a malformed file. Swallowing that lets the isOpened check turn both
    // kinds of failure into one error type.
    try {
        storage.open(path, cv::FileStorage::READ);
    } catch (const cv::Exception&) {
    }
    if (!storage.isOpened())
        throw std::runtime_error("Cannot read the homography file " + path);
    cv::Mat h;
    const cv::FileNode root = storage.root();
    // Takes the first top-level node, whatever its name. A file without nodes leaves h at 0 x 0,
    // which the size check refuses.
    for (const cv::FileNode& node : root) {
        node >> h;
        break;
    }
    if (h.rows != 3 || h.cols != 3)
        throw std::runtime_error("No 3 x 3 matrix in " + path);
    // ShareWithin3px multiplies h with a double matrix and reads at<double>, so a float matrix
    // must be converted first.
    h.convertTo(h, CV_64F);
    return h;
}

cv::Mat readImage(const std::string& path) {
    cv::Mat image = cv::imread(path, cv::IMREAD_COLOR);
    if (image.empty())
        throw std::runtime_error("Cannot read the image " + path);
    return image;
}

}  // namespace

// Options and image paths may be mixed, and the later of --sharp and --blurry wins. A value option
// that comes last fails the i + 1 test, drops to the '-' branch and ends in the usage message.
std::optional<FeatureMatchOptions> ParseFeatureMatchArguments(const std::vector<std::string>& arguments,
                                                              std::ostream& errors) {
    FeatureMatchOptions options;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "--sharp") {
            options.sharp = true;
        } else if (a == "--blurry") {
            options.sharp = false;
        } else if ((a == "--features" || a == "--homography") && i + 1 < arguments.size()) {
            // Advancing i consumes the value, so a homography path that begins with '-' is not
            // taken for an option.
            const std::string& value = arguments[++i];
            if (a == "--homography") {
                options.homography = value;
                continue;
            }
            try {
                std::size_t used = 0;
                options.features = std::stoi(value, &used);
                // stoi stops at the first non-digit: "12x" gives 12 with used = 2 of 3 characters,
                // which is refused here. Overflow and plain text throw from stoi itself and reach
                // the same handler.
                if (used != value.size() || options.features <= 0)
                    throw std::invalid_argument(value);
            } catch (const std::exception&) {
                errors << "--features needs a positive number\n" << USAGE;
                return std::nullopt;
            }
        } else if (!a.empty() && a[0] == '-') {
            errors << USAGE;
            return std::nullopt;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) {
        errors << USAGE;
        return std::nullopt;
    }
    options.image1 = positional[0];
    options.image2 = positional[1];
    return options;
}

// The frame is the query side, so several frame keypoints may name the same model keypoint. If
// either side has no descriptors, the result still holds one empty list per frame keypoint.
std::vector<std::vector<Match>> MatchCandidates(const ORBFeatures& model, const ORBFeatures& frame) {
    std::vector<std::vector<Match>> candidates(frame.keypoints.size());
    if (model.descriptors.empty() || frame.descriptors.empty())
        return candidates;
    std::vector<cv::DMatch> matches;
    cv::BFMatcher(cv::NORM_HAMMING).match(frame.descriptors, model.descriptors, matches);
    for (const cv::DMatch& m : matches) {
        const cv::KeyPoint& f = frame.keypoints[static_cast<std::size_t>(m.queryIdx)];
        const cv::KeyPoint& k = model.keypoints[static_cast<std::size_t>(m.trainIdx)];
        Match match;
        match.modelPointId = m.trainIdx;
        match.modelPosition[0] = k.pt.x;
        match.modelPosition[1] = k.pt.y;
        match.distance = m.distance;
        const QuantizedAngleRepresentation<unsigned char, float> frameAngle(f.angle);
        const QuantizedAngleRepresentation<unsigned char, float> modelAngle(k.angle);
        // The difference wraps modulo 256 and is then read as signed: 5 - 250 = -245 becomes 11, a
        // small turn across the zero angle.
        match.orientationDelta =
            static_cast<std::int8_t>(static_cast<std::uint8_t>(frameAngle.value - modelAngle.value));
        match.queryIndex = m.queryIdx;
        candidates[static_cast<std::size_t>(m.queryIdx)].push_back(match);
    }
    return candidates;
}

// h maps model to frame coordinates, so the first index of a pair picks the point to transform. No
// pairs give 0 instead of 0 / 0.
double ShareWithin3px(const std::vector<cv::KeyPoint>& model, const std::vector<cv::KeyPoint>& frame,
                      const std::vector<std::pair<int, int>>& pairs, const cv::Mat& h) {
    if (pairs.empty())
        return 0.0;
    int good = 0;
    for (const auto& [m, f] : pairs) {
        const cv::Point2f p = model[static_cast<std::size_t>(m)].pt;
        const cv::Mat x = h * (cv::Mat_<double>(3, 1) << p.x, p.y, 1.0);
        // Dividing by the third coordinate returns to pixels: (20, 40, 2) becomes (10, 20).
        const cv::Point2f q(static_cast<float>(x.at<double>(0) / x.at<double>(2)),
                            static_cast<float>(x.at<double>(1) / x.at<double>(2)));
        good += cv::norm(q - frame[static_cast<std::size_t>(f)].pt) <= 3.0;
    }
    return static_cast<double>(good) / static_cast<double>(pairs.size());
}

FeatureMatchResult RunFeatureMatch(const FeatureMatchOptions& options) {
    const cv::Mat image1 = readImage(options.image1);
    const cv::Mat image2 = readImage(options.image2);
    // Read before the extraction, so a bad file fails before the detector runs.
    const cv::Mat h = options.homography.empty() ? cv::Mat() : readHomography(options.homography);

    DetectParams params;
    params.blurry = {0, 3, options.features, 1.4142135f};
    params.sharp = {0, 3, options.features, 1.4142135f};
    const ORBFeatures model = options.sharp ? ORBSharp::extractBaseLevelFeatures(image1, params)
                                            : ORBBlurry::extractBaseLevelFeatures(image1, params);
    const ORBFeatures frame = options.sharp ? ORBSharp::extractBaseLevelFeatures(image2, params)
                                            : ORBBlurry::extractBaseLevelFeatures(image2, params);

    const std::vector<std::vector<Match>> candidates = MatchCandidates(model, frame);
    const std::vector<Match> voted = filterMatchingWithOrientationVoting(candidates, VotingFilterParams{});

    FeatureMatchResult result;
    result.keypoints1 = model.keypoints.size();
    result.keypoints2 = frame.keypoints.size();
    std::vector<std::pair<int, int>> all;
    for (const auto& list : candidates)
        for (const Match& m : list)
            all.emplace_back(m.modelPointId, m.queryIndex);
    std::vector<std::pair<int, int>> kept;
    for (const Match& m : voted)
        kept.emplace_back(m.modelPointId, m.queryIndex);
    result.matches = all.size();
    result.voted = kept.size();
    if (!h.empty()) {
        // Both shares are set together or not at all; PrintFeatureMatch tests the first and
        // dereferences both.
        result.matchesWithin3px = ShareWithin3px(model.keypoints, frame.keypoints, all, h);
        result.votedWithin3px = ShareWithin3px(model.keypoints, frame.keypoints, kept, h);
    }
    return result;
}

void PrintFeatureMatch(const FeatureMatchResult& result, std::ostream& out) {
    out << "keypoints " << result.keypoints1 << " " << result.keypoints2 << "\n";
    out << "matches " << result.matches << "\n";
    out << "after voting " << result.voted << "\n";
    if (result.matchesWithin3px) {
        out.setf(std::ios::fixed);
        out.precision(3);
        out << "within 3 px " << *result.matchesWithin3px << " matches, " << *result.votedWithin3px
            << " after voting\n";
    }
}

}  // namespace OE::Localizer::Tool
