// Feeds stereo calibration (.clb) buffers to the calibration reader, which builds the
// rectification tables from them. The first byte picks the camera set and whether the
// inverse tables are wanted, and the form: the bytes as they come, or a small valid
// calibration (made with the stereo tests' writer) with the input's bytes written over
// it at the offsets the input names. A refusal is false or a std::exception; crashes,
// hangs and runaway allocations are faults.

#include "Src/Common/Base/ProgramStartUp.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include <opencv2/core.hpp>

#include "src/PellinCV/Depth/ORVCalibData.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "testing/stereo/CalibrationBuffers.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    BV::StartUp::initialiseProgram();
    ORV_STEREO::StereoLog::ReportingLevel() = ORV_STEREO::logERROR - 1;  // refusals are expected: no lines
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A small rectified device: its tables are cheap to build, so every input is.
    static const std::vector<unsigned char> valid = StereoTesting::identityCalibration(cv::Size(64, 48), 50.0f, 60.0f);
    if (size == 0)
        return 0;
    const bool setB = (data[0] & 1) != 0;
    const bool inverse = (data[0] & 2) != 0;
    std::vector<unsigned char> bytes;
    if ((data[0] & 4) == 0) {
        bytes.assign(data + 1, data + size);
    } else {
        // Pairs of (offset, byte) written over the valid calibration.
        bytes = valid;
        for (std::size_t i = 1; i + 2 < size; i += 3) {
            const std::size_t offset = (static_cast<std::size_t>(data[i]) << 8 | data[i + 1]) % bytes.size();
            bytes[offset] = data[i + 2];
        }
    }
    try {
        ORV_STEREO::ORV_CalibData calibration;
        (void)calibration.Initialize(bytes, setB, inverse);
    } catch (const std::exception&) {
    }
    return 0;
}
