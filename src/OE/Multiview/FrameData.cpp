/*
 * Fills, copies and streams the per-frame input of the trackers. The two image setters first make
 * sure that a fitting pyramid exists, write level 0 row by row and then let the pyramid derive its
 * other levels. Chroma is a separate plane sized from the pyramid, so an image has to be set
 * before the first chroma call. The reading constructor and Serialise form a pair and must keep
 * the same field order.
 */
#include "src/OE/Multiview/FrameData.h"

#include <algorithm>
#include <cstring>

#include "src/OE/Common/Serialise.h"

namespace OE {

FrameData::FrameData(int levels, ImagePyramid::FilterType filter) : numLevels(levels), filterType(filter) {}

FrameData::FrameData(const FrameData& other) : numLevels(other.numLevels), filterType(other.filterType) { Copy(other); }

// Reads in the order Serialise writes: camera, pyramid, chroma, time, attitude. A pyramid without
// levels is dropped, leaving numLevels at 0. Sensor data other than the attitude is not in the
// stream and keeps its defaults.
FrameData::FrameData(SerialiseReader& reader) : camera(reader), numLevels(0), filterType(ImagePyramid::Box2x2) {
    auto read = std::make_unique<ImagePyramid>(reader);
    if (read->numLevels > 0) {
        numLevels = read->numLevels;
        filterType = read->filterType;
        pyramid = std::move(read);
    }
    colourData = readColour(reader);
    reader.Read(time);
    double q[4] = {0, 0, 0, 1};
    for (double& value : q)
        reader.Read(value);
    // The stream holds x, y, z, w, while Eigen's constructor takes w first.
    attitude = Eigen::Quaterniond(q[3], q[0], q[1], q[2]);
}

FrameData::~FrameData() {
    colourData.reset();
    pyramid.reset();
}

// Pyramid and chroma are newly allocated when the source has them, so pointers into this frame's
// former images are no longer valid afterwards.
void FrameData::Copy(const FrameData& other) {
    time = other.time;
    attitude = other.attitude;
    vendorSlamData = other.vendorSlamData;
    gps = other.gps;
    attitudeValid = other.attitudeValid;
    mirrored = other.mirrored;
    camera = other.camera;
    numLevels = other.numLevels;
    filterType = other.filterType;
    if (other.pyramid)
        pyramid = std::make_unique<ImagePyramid>(*other.pyramid);
    if (other.colourData)
        colourData = std::make_unique<Image<unsigned char, 2>>(*other.colourData);
}

// A replaced pyramid invalidates level references taken earlier and holds no picture until a
// setter fills it.
void FrameData::CheckFrameData(const Camera& c) {
    if (pyramid && pyramid->width == c.width && pyramid->height == c.height && pyramid->numLevels == numLevels &&
        pyramid->filterType == filterType)
        return;
    pyramid = std::make_unique<ImagePyramid>(c.width, c.height, numLevels, filterType);
}

void FrameData::SetImageData(const Camera& c, double t, const unsigned char* data, unsigned long stride, bool mirror) {
    CheckFrameData(c);
    camera = c;
    mirrored = mirror;
    const unsigned long step = stride == 0 ? static_cast<unsigned long>(c.width) : stride;
    if (numLevels > 0) {
        Image<unsigned char, 1>& level0 = pyramid->GetLevelImage(0);
        // Rows are copied one at a time because the source stride may exceed the width. Mirroring
        // reads backwards: at width 4, row[0] takes source[3].
        for (int y = 0; y < level0.height; ++y) {
            const unsigned char* source = data + y * step;
            unsigned char* row = level0.Row(y);
            if (!mirror) {
                std::memcpy(row, source, static_cast<std::size_t>(level0.width));
            } else {
                for (int x = 0; x < level0.width; ++x)
                    row[x] = source[level0.width - 1 - x];
            }
        }
        // Must follow the copy, since the coarser levels are computed from level 0.
        pyramid->Update();
    }
    time = t;
}

void FrameData::SetImageDataRGBY(const Camera& c, double t, const unsigned char* data, unsigned long stride,
                                 bool mirror) {
    CheckFrameData(c);
    camera = c;
    mirrored = mirror;
    time = t;
    // Without levels there is no grey image to fill, but camera, time and mirror flag are already
    // stored.
    if (numLevels <= 0)
        return;
    const unsigned long step = stride == 0 ? 4ul * static_cast<unsigned long>(c.width) : stride;
    Image<unsigned char, 1>& level0 = pyramid->GetLevelImage(0);
    for (int y = 0; y < level0.height; ++y) {
        const unsigned char* source = data + y * step;
        unsigned char* row = level0.Row(y);
        for (int x = 0; x < level0.width; ++x)
            row[x] = source[4 * x + 3];
        if (mirror)
            std::reverse(row, row + level0.width);
    }
    pyramid->Update();
}

// The halves round down, so a width of 641 gives 320 chroma columns.
void FrameData::AddColourData(const unsigned char* data, unsigned long stride) {
    // Made once; the caller keeps its plane at the frame's first size.
    if (!colourData)
        colourData = std::make_unique<Image<unsigned char, 2>>(pyramid ? pyramid->width / 2 : 0,
                                                               pyramid ? pyramid->height / 2 : 0);
    const std::size_t rowLength = static_cast<std::size_t>(colourData->stride);
    const unsigned long step = stride == 0 ? rowLength : stride;
    for (int y = 0; y < colourData->height; ++y)
        std::memcpy(colourData->Row(y), data + y * step, rowLength);
}

// Writes a record in either case, so the fields after it stay in place for the reader.
void FrameData::writeColour(SerialiseWriter& writer) const {
    if (colourData) {
        WriteImageRecord<2>(writer, *colourData);
        return;
    }
    const Image<unsigned char, 2> none;
    WriteImageRecord<2>(writer, none);
}

std::unique_ptr<Image<unsigned char, 2>> FrameData::readColour(SerialiseReader& reader) {
    std::unique_ptr<Image<unsigned char, 2>> image = ReadImageRecord<2>(reader, "chroma");
    // Absent chroma has to come back as null: AddColourData creates a plane just when the pointer
    // is null and would otherwise keep the 0 x 0 one.
    if (image && image->empty())
        return nullptr;
    return image;
}

// The inner block ends the writer's life before the plane is released.
void FrameData::UnloadColourData(const std::string& path) {
    {
        SerialiseWriter writer(path, 1);
        writeColour(writer);
    }
    colourData.reset();
}

void FrameData::ReloadColourData(const std::string& path) {
    SerialiseReader reader(path);
    colourData = readColour(reader);
}

void FrameData::Serialise(SerialiseWriter& writer) const {
    camera.Serialise(writer);
    if (pyramid) {
        pyramid->Serialise(writer);
    } else {
        // An empty pyramid keeps the stream layout the same for a frame that has had no image.
        const ImagePyramid none(0, 0, 1, filterType);
        none.Serialise(writer);
    }
    writeColour(writer);
    writer.Write(time);
    const double q[4] = {attitude.x(), attitude.y(), attitude.z(), attitude.w()};
    for (double value : q)
        writer.Write(value);
}

}  // namespace OE
