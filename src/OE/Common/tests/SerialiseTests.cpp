/*
 * Checks the binary form of cameras and poses. A writer puts down a version and then the object's
 * fields; a reader on a file or a memory block takes the version and then feeds the constructor
 * that rebuilds the object. The byte counts pin the layout, and the last test covers paths that
 * cannot be opened and data that runs out.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "src/OE/Common/Camera.h"
#include "src/OE/Common/Pose.h"
#include "src/OE/Common/Serialise.h"
#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "testing/base/TempFolder.h"

namespace {

TEST(VisionSerialise, CameraFileIsVersionThenFortyBytes) {
    QuorTesting::TempFolder folder;
    const std::string path = folder.file("camera.bin");
    const OE::Camera written(640, 480, Eigen::Vector2d(300, 200), Eigen::Vector2d(500, 510),
                             Eigen::Vector2d(0.1, -0.2));
    {
        // The scope ends before the file is measured or read, so that the writer is destroyed and
        // its bytes are in the file.
        OE::SerialiseWriter writer(path, 1);
        written.Serialise(writer);
    }
    // 4 bytes of version, 8 for width and height, and 32 for the four doubles of focal length and
    // distortion.
    EXPECT_EQ(std::filesystem::file_size(path), 44u);
    OE::SerialiseReader reader(path);
    EXPECT_EQ(reader.version, 1);
    const OE::Camera read(reader);
    EXPECT_EQ(read.width, 640);
    EXPECT_EQ(read.height, 480);
    EXPECT_EQ(read.focalLength, written.focalLength);
    EXPECT_EQ(read.distortion, written.distortion);
    EXPECT_TRUE(read.hasDistortion);
    // Comes back as the middle of the image, 640 / 2 and 480 / 2, instead of the 300, 200 given to
    // the constructor.
    EXPECT_EQ(read.principalPoint, Eigen::Vector2d(320, 240));  // not stored
    EXPECT_DOUBLE_EQ(read.fieldOfView.x(), 2 * std::atan(320.0 / 500.0));
}

TEST(VisionSerialise, PoseRoundTripThroughMemory) {
    QuorTesting::TempFolder folder;
    const std::string path = folder.file("pose.bin");
    const OE::Pose written(Eigen::Vector3d(0.3, -1.2, 2.0), Eigen::Vector3d(1, 2, 3));
    {
        OE::SerialiseWriter writer(path, 7);
        written.Serialise(writer);
    }
    const std::string bytes = QuorTesting::TempFolder::read(path);
    // 4 + 48: the 48 bytes have room for six doubles, too few for the nine of a rotation matrix,
    // so the matrix is rebuilt on reading and compared with a tolerance.
    ASSERT_EQ(bytes.size(), 52u);
    OE::SerialiseReader reader(bytes.data(), bytes.size());
    EXPECT_EQ(reader.version, 7);
    const OE::Pose read(reader);
    EXPECT_TRUE(read.Translation().isApprox(Eigen::Vector3d(1, 2, 3)));
    EXPECT_TRUE(read.rotationMatrix.isApprox(written.rotationMatrix, 1e-12));
    EXPECT_EQ(reader.BytesLeft(), 0);
}

TEST(VisionSerialise, OpeningFailuresAreLoggedAndReadAsZeros) {
    OE::Testing::VisionLogCapture capture;
    QuorTesting::TempFolder folder;
    const std::string missingDir = folder.path() + "/no/such/camera.bin";
    {
        OE::SerialiseWriter writer(missingDir, 1);
        OE::Camera(64, 48, 60.0).Serialise(writer);
    }
    EXPECT_FALSE(std::filesystem::exists(missingDir));
    OE::SerialiseReader missing(missingDir);
    EXPECT_EQ(missing.version, 0);
    const OE::Camera none(missing);
    EXPECT_EQ(none.width, 0);
    EXPECT_FALSE(none.hasDistortion);
    EXPECT_EQ(capture.texts(),
              (std::vector<std::string>{"VaroRA: could not open file for writing: " + missingDir + "\n\n",
                                        "VaroRA: could not open: " + missingDir + "\n\n"}));

    // Empty and short memory blocks log nothing; a short record keeps the bytes that are
    // there and zeros for the rest.
    OE::SerialiseReader empty(nullptr, 0);
    EXPECT_EQ(empty.version, 0);
    EXPECT_TRUE(empty.stream->eof());
    // Low byte first: version 1, then the lower half of a width of 64, whose missing upper bytes
    // read as zero.
    const char shortBlock[6] = {1, 0, 0, 0, 64, 0};
    OE::SerialiseReader cut(shortBlock, sizeof shortBlock);
    EXPECT_EQ(cut.version, 1);
    const OE::Camera partial(cut);
    EXPECT_EQ(partial.width, 64) << "two of the width's four bytes";
    EXPECT_EQ(partial.height, 0);
    EXPECT_EQ(partial.focalLength, Eigen::Vector2d::Zero());
    EXPECT_EQ(capture.lines().size(), 2u);
}

}  // namespace
