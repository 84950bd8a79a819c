/*
 * Lists the image files of a folder, sizes a tracking system from the first one, sets it up from
 * the package and then feeds it the frames one by one, printing the objects after each update.
 * Frames share one system, so tracking state carries over and their order matters. A failure ends
 * the run at once with a line on the error stream, and whatever was printed for earlier frames
 * stays in the output.
 */
#include "src/OE/ObjectTracker2D/tool/TrackFrames.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <iomanip>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <ostream>
#include <vector>

#include "src/OE/Common/Utility/File.h"
#include "src/OE/ObjectTracker2D/ObjectTracker2DSystem.h"

namespace OE::ObjectTracker2D {

namespace {

// Looks only at the folder itself, not at subfolders, and throws when the folder cannot be opened.
std::vector<std::filesystem::path> frameFiles(const std::string& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        std::string extension = entry.path().extension().string();
        // Lower-casing lets "A.PNG" match. The parameter is unsigned char because tolower is
        // undefined for negative values, which a plain char can hold.
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (extension == ".png" || extension == ".jpg" || extension == ".jpeg" || extension == ".bmp")
            files.push_back(entry.path());
    }
    // Directory iteration has no set order. The sort compares text, so "frame10.png" comes before
    // "frame9.png" and numbered frames need equal digit counts.
    std::sort(files.begin(), files.end());
    return files;
}

void printObject(std::ostream& out, const Object& object) {
    const cv::Rect_<float>& b = object.boundingBox;
    out << "  id " << object.id << " label \"" << object.label << "\" confidence " << object.confidence << " box ("
        << b.x << ", " << b.y << ", " << b.width << ", " << b.height << ")";
    // Sorted, so that runs compare line by line.
    const std::map<std::string, Object::Landmark> landmarks(object.landmarks.begin(), object.landmarks.end());
    for (const auto& [name, l] : landmarks)
        out << " " << name << " (" << l.x << ", " << l.y << ")";
    out << "\n";
}

}  // namespace

int TrackFrames(const std::string& packageFolder, const std::string& framesFolder, const TrackFramesOptions& options,
                std::ostream& out, std::ostream& errors) {
    std::vector<std::filesystem::path> frames;
    try {
        frames = frameFiles(framesFolder);
    } catch (const std::exception& error) {
        errors << "cannot list " << framesFolder << ": " << error.what() << "\n";
        return 1;
    }
    if (frames.empty()) {
        errors << "no frames in " << framesFolder << "\n";
        return 1;
    }
    // Decoded here just for its size; the loop reads it again as an ordinary frame.
    const cv::Mat first = cv::imread(frames.front().string(), cv::IMREAD_COLOR);
    if (first.empty()) {
        errors << "cannot read " << frames.front().string() << "\n";
        return 1;
    }
    System::Params params;
    params.runAsync = options.runAsync;
    params.targetDeviceClass = options.deviceClass;
    params.frameWidth = first.cols;
    params.frameHeight = first.rows;
    System system(params);
    try {
        // Setup can fail by returning false or by throwing; both end in status 1, but only the
        // exception adds a reason to the message.
        if (!system.Setup(std::make_shared<SystemFileFactory>(packageFolder))) {
            errors << "the package in " << packageFolder << " does not set up\n";
            return 1;
        }
    } catch (const std::exception& error) {
        errors << "the package in " << packageFolder << " does not set up: " << error.what() << "\n";
        return 1;
    }
    // Without std::fixed this means four significant digits, not four decimals: 0.123456 prints as
    // 0.1235. The setting stays on the caller's stream afterwards.
    out << std::setprecision(4);
    auto update = std::make_shared<IUpdateParameters>();
    for (const std::filesystem::path& path : frames) {
        const cv::Mat bgr = cv::imread(path.string(), cv::IMREAD_COLOR);
        // The system was given the first frame's size, so a later frame of another size is refused
        // and not rescaled.
        if (bgr.empty() || bgr.size() != first.size()) {
            errors << "cannot use " << path.string() << ": " << (bgr.empty() ? "unreadable" : "another size") << "\n";
            return 1;
        }
        cv::Mat rgba;
        // imread delivers BGR while the system is fed RGBA; the conversion fills alpha with 255.
        cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
        try {
            // The order is fixed: set the frame, update, then read the objects, so that the
            // printed objects belong to the file named beside them.
            system.SetFrame(rgba, DefaultAttitude, -1.0);
            system.Update(update);
        } catch (const std::exception& error) {
            errors << "tracking " << path.filename().string() << " failed: " << error.what() << "\n";
            return 1;
        }
        const auto objects = system.GetObjects();
        out << "frame " << path.filename().string() << ": " << objects.size() << " objects\n";
        for (const auto& object : objects)
            printObject(out, *object);
    }
    return 0;
}

}  // namespace OE::ObjectTracker2D
