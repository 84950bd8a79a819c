/*
 * Saves and loads the stereo alignment as a header followed by the model record in the same open
 * file. Both functions work on the header and model inside ORVCommonStereoData. Writing stamps the
 * version first, and reading accepts only that version, then replaces header and model together.
 */
#include "src/PellinCV/Depth/FileSystemWrapper.h"
#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/StereoLog.h"

#include <cstdio>
#include <cstring>

namespace ORV_STEREO {

bool WriteAdj(const std::string& path, ORVCommonStereoData& data) {
    data.setAdjHeaderFloat(AdjHeader::VERSION, AdjHeader::VERSION_VALUE);
    FILE* file = FileSystemWrapper::openFile(path.c_str(), "wb");
    if (file == nullptr) {
        STEREO_LOG(logERROR) << "Could not open .ADJ file for writing (" << path << ")";
        return false;
    }
    bool written = std::fwrite(data.m_adjHeader.data(), data.m_adjHeader.size(), 1, file) == 1;
    // WriteModel stands left of && so that it runs even after a failed header write; the result
    // still stays false.
    written = data.m_alignmentModel.WriteModel(file) && written;
    // Closing flushes buffered bytes, so a full disk may show up only here. The call comes first
    // so that the file is closed in every case.
    written = std::fclose(file) == 0 && written;
    if (!written) {
        STEREO_LOG(logERROR) << "Could not write .ADJ file (" << path << ")";
        return false;
    }
    STEREO_LOG(logDEBUG1) << ".ADJ file written (" << path << ")";
    return true;
}

bool ReadAdj(const std::string& path, ORVCommonStereoData& data) {
    FILE* file = FileSystemWrapper::openFile(path.c_str(), "rb");
    if (file == nullptr) {
        // A missing file clears the header but leaves the alignment model alone, whereas a
        // rejected file changes neither.
        data.m_adjHeader.fill(0);
        STEREO_LOG(logDEBUG1) << "Could not open .ADJ file for reading (" << path
                              << ") using factory calibration!!!!!!!!!!!!!!!!!!";
        return false;
    }
    // Read into temporaries: a short or corrupt file leaves the record as it was.
    std::array<std::uint8_t, FrameRecord::ADJ_HEADER_BYTES> header{};
    const bool headerComplete = std::fread(header.data(), header.size(), 1, file) == 1;
    float version = 0.0f;
    // Copied bytewise because the offset in a byte array need not be aligned for a float.
    std::memcpy(&version, header.data() + AdjHeader::VERSION, sizeof(version));
    if (headerComplete) {
        STEREO_LOG(logDEBUG1) << "Detected .adj version " << version;
    }
    ORVAlignmentModel model;
    // The order matters: ReadModel continues at the position just after the header, and runs only
    // once header and version are accepted.
    const bool accepted = headerComplete && version == AdjHeader::VERSION_VALUE && model.ReadModel(file);
    std::fclose(file);
    if (!accepted) {
        STEREO_LOG(logERROR) << "Bad .ADJ file format(" << path << ")";
        return false;
    }
    data.m_adjHeader = header;
    data.m_alignmentModel = model;
    STEREO_LOG(logDEBUG1) << ".ADJ file read (" << path << ")";
    return true;
}

}  // namespace ORV_STEREO
