#pragma once
// Map folders in and out: "map.bin" (one protobuf map) or the text map
// (format version 2: landmarks, per-view intrinsics, extrinsics, sensors,
// measurements and pictures, with optional protobuf side files). Reading
// goes through the folder's file factory; the text writer writes plain
// files under a folder path. Failures give no map after an error line, or
// a std::runtime_error where a file is damaged beyond use.

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "src/OE/Common/Camera.h"
#include "src/OE/Common/Pose.h"
#include "src/OE/Image/Keypoint.h"
#include "src/OE/Multiview/FrameData.h"

namespace varora {
class Pose;
}

namespace OE {

class FileFactory;
class Map;

namespace MapFileConstants {
// Keyframes of an import get frames of this many levels; key points of a
// level outside them (negative, or at or beyond the count) are dropped.
constexpr int KEYFRAME_LEVELS = 7;
constexpr double DEFAULT_PYRAMID_SCALE = 1.1;
constexpr double MEASUREMENT_SCALE_FACTOR = 2.0;
constexpr int VIEW_DIGITS = 3;
constexpr int TEXT_PRECISION = 10;
}  // namespace MapFileConstants

struct KeypointRecord {
    std::int32_t landmarkId;
    Keypoint keypoint;
};
using KeypointRecords = std::vector<KeypointRecord, Eigen::aligned_allocator<KeypointRecord>>;

struct SensorsRecord {
    bool valid = false;
    Eigen::Quaterniond attitude = Eigen::Quaterniond::Identity();
};

std::unique_ptr<Map> ImportMap(FileFactory& folder, bool loadImages, const std::string& imageExtension);
std::unique_ptr<Map> ImportMapFromProto(FileFactory& folder, bool loadImages);
std::unique_ptr<Map> ImportMapFromText(FileFactory& folder, bool loadImages, const std::string& imageExtension);
void ExportToTextFormat(const Map& map, const std::string& folderPath);

Pose FromProto(const varora::Pose& pose);
KeypointRecords ReadObservations(std::istream& stream);
KeypointRecords ReadMeasurementsFromTextFormat(FileFactory& folder, const std::string& name);
// Landmarks only; no map when "landmarks.bin" exists but cannot be read.
std::pair<std::unique_ptr<Map>, std::unordered_map<std::int32_t, int>> CreateMapWithLandmarks(FileFactory& folder);
Eigen::Matrix4d ReadExtrinsicsFromText(FileFactory& folder, const std::string& name);
SensorsRecord ReadSensorsFromText(FileFactory& folder, const std::string& name);
Camera ReadCameraFromText(FileFactory& folder, const std::string& name);
GPSFrame ReadGPSFromText(FileFactory& folder, const std::string& name);
// The view's pose and a frame with its camera, attitude and position; the
// identity and a fresh frame when a file is missing or damaged.
std::pair<Pose, FrameData> ReadKeyFrameInfo(FileFactory& folder, int view, int digits);

std::string MakeViewName(int view, int digits, const std::string& suffix);
// Real numbers as the text map writes them: 10 significant digits, %g style.
std::string FormatReal(double value);
// Rows of values right-aligned to the widest printed value, one space apart.
std::string FormatBlock(const std::vector<std::vector<double>>& rows);

}  // namespace OE
