#pragma once
// The per-frame input of every tracker: the grey image as a pyramid, the
// camera, the time stamp, an optional half-size chroma plane and the sensor
// data of the frame. The owner keeps one alive and refills it every frame;
// the pyramid is reused while size, level count and filter stay. Copies are
// deep. Not synchronised: hand a copy to another thread.

#include <Eigen/Geometry>
#include <memory>
#include <string>

#include "src/OE/Common/Camera.h"
#include "src/OE/Common/Pose.h"
#include "src/OE/Image/Image.h"
#include "src/OE/Image/ImagePyramid.h"

namespace OE {

class SerialiseReader;
class SerialiseWriter;

struct VendorSLAMData {
    Pose pose;
    // 0 none, 1 and 2 the external tracker's lower and higher quality.
    int state = 0;
};

struct GPSFrame {
    double latitude = 0.0;
    double longitude = 0.0;
    double altitude = 0.0;
    double horizontalAccuracy = 30.0;
    double verticalAccuracy = 30.0;
    bool valid = false;
};

class FrameData {
public:
    FrameData(int numLevels, ImagePyramid::FilterType filterType);
    FrameData(const FrameData& other);
    FrameData& operator=(const FrameData&) = delete;
    // Reads the stream format; the frame takes the pyramid's level count and filter.
    explicit FrameData(SerialiseReader& reader);
    ~FrameData();

    void Copy(const FrameData& other);
    // Replaces the pyramid unless it matches the camera's size, numLevels and filterType.
    void CheckFrameData(const Camera& camera);

    // 8-bit grey rows `stride` bytes apart (0: the camera width).
    void SetImageData(const Camera& camera, double time, const unsigned char* data, unsigned long stride, bool mirror);
    // Luminance from the fourth byte of each 4-byte pixel (stride 0: 4 x width).
    void SetImageDataRGBY(const Camera& camera, double time, const unsigned char* data, unsigned long stride,
                          bool mirror);
    // Interleaved chroma at half the level-0 size (stride 0: its own row
    // length). The plane made by the first call keeps its size: the caller's
    // rows must stay that long for the life of the frame.
    void AddColourData(const unsigned char* data, unsigned long stride);
    // Without chroma a 0 x 0 record is written, which reads back as none.
    void UnloadColourData(const std::string& path);
    void ReloadColourData(const std::string& path);

    void Serialise(SerialiseWriter& writer) const;

    double time = 0.0;
    Camera camera;
    std::unique_ptr<ImagePyramid> pyramid;
    int numLevels;
    ImagePyramid::FilterType filterType;
    std::unique_ptr<Image<unsigned char, 2>> colourData;
    Eigen::Quaterniond attitude = Eigen::Quaterniond::Identity();
    VendorSLAMData vendorSlamData;
    GPSFrame gps;
    bool attitudeValid = false;
    bool mirrored = false;

private:
    // The chroma image read from a record, none for a 0 x 0 or refused one.
    static std::unique_ptr<Image<unsigned char, 2>> readColour(SerialiseReader& reader);
    void writeColour(SerialiseWriter& writer) const;
};

}  // namespace OE
