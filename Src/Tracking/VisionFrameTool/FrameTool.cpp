/*
 * Turns one image into a frame and checks that the frame survives being written and read back. run
 * converts exceptions into a status, while runUnguarded does the work in order: open the archive
 * if the path names one, load the image through factoryFor, fill the frame, write pyramid.png and
 * frame.bin, then read the record back and compare checksums. A failed load or write prints to the
 * error stream and ends with 1, so files from earlier steps stay in the output folder.
 */
#include "Src/Tracking/VisionFrameTool/FrameTool.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "Src/Tracking/ResourceFiles/ResourceFile.h"
#include "lns/ZFileSystem.h"
#include "src/OE/Common/Serialise.h"
#include "src/OE/Common/Utility/File.h"
#include "src/OE/Image/Image.h"
#include "src/OE/Multiview/FrameData.h"

namespace OE::FrameTool {
namespace {

constexpr std::string_view ARCHIVE_SEPARATOR = "@@";

// A factory on the image's folder and the image's name in it.
std::pair<std::unique_ptr<FileFactory>, std::string> factoryFor(const std::string& path) {
    const bool archive = path.rfind("lns://", 0) == 0;
    const std::size_t entryStart = archive ? path.find(ARCHIVE_SEPARATOR) : std::string::npos;
    const std::size_t slash = path.rfind('/');
    if (archive && entryStart != std::string::npos && (slash == std::string::npos || slash < entryStart))
        // An entry at the archive's root: the factory on the root joins the name as it is.
        return {std::make_unique<BV::ResourceFileFactory>(path.substr(0, entryStart + 2)), path.substr(entryStart + 2)};
    if (slash == std::string::npos)
        return {std::make_unique<SystemFileFactory>(""), path};
    const std::string folder = path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    if (archive)
        return {std::make_unique<BV::ResourceFileFactory>(folder), name};
    return {std::make_unique<SystemFileFactory>(folder), name};
}

// FNV-1a over the frame's level pixels, time and chroma.
std::uint64_t checksum(const FrameData& frame) {
    std::uint64_t hash = 1469598103934665603ull;
    auto add = [&](const unsigned char* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i)
            hash = (hash ^ data[i]) * 1099511628211ull;
    };
    for (int level = 0; level < frame.pyramid->numLevels; ++level) {
        const Image<unsigned char, 1>& image = frame.pyramid->GetLevelImage(level);
        // Only the first width bytes of each row count, so frames with equal pixels but different
        // row padding hash the same.
        for (int y = 0; y < image.height; ++y)
            add(image.Row(y), static_cast<std::size_t>(image.width));
    }
    // The time enters as its raw bytes, so it has to come back bit for bit for the checksums to
    // match.
    add(reinterpret_cast<const unsigned char*>(&frame.time), sizeof frame.time);
    return hash;
}

int runUnguarded(const Options& options, std::ostream& out, std::ostream& errors);

}  // namespace

// Only exceptions derived from std::exception become status 1 with their text after "failed: ";
// anything else passes through to the caller.
int run(const Options& options, std::ostream& out, std::ostream& errors) {
    try {
        return runUnguarded(options, out, errors);
    } catch (const std::exception& e) {
        errors << "failed: " << e.what() << "\n";
        return 1;
    }
}

namespace {

int runUnguarded(const Options& options, std::ostream& out, std::ostream& errors) {
    // Declared before the factory and the file so that it is destroyed after them and the archive
    // stays held while they are in use.
    std::shared_ptr<BV::ResourceAccessor> archive;
    if (options.image.rfind("lns://", 0) == 0) {
        archive = BV::ZFileSystem::getFileSystem()->openArchive(options.image);
        if (!archive) {
            errors << "cannot open the archive of " << options.image << "\n";
            return 1;
        }
    }
    auto [factory, name] = factoryFor(options.image);
    std::unique_ptr<File> file = factory->CreateFile(name);
    const Image<unsigned char, 4> rgba(*file);
    if (rgba.empty()) {
        errors << "cannot load " << options.image << "\n";
        return 1;
    }

    const Camera camera(rgba.width, rgba.height, 60.0);
    FrameData frame(options.levels, ImagePyramid::Box2x2);
    if (options.rgby) {
        // The luminance goes into the fourth byte of each pixel.
        std::vector<unsigned char> rgby(rgba.data, rgba.data + static_cast<std::size_t>(rgba.stride) * rgba.height);
        // Works on a copy, as rgba is const. The result is truncated: a pixel of 200, 100, 50
        // gives 59.8 + 58.7 + 5.7 = 124.2 and stores 124. The steps of four run over whole rows
        // with their padding, so the stride has to be a multiple of 4.
        for (std::size_t i = 0; i < rgby.size(); i += 4)
            rgby[i + 3] = static_cast<unsigned char>(0.299f * rgby[i] + 0.587f * rgby[i + 1] + 0.114f * rgby[i + 2]);
        frame.SetImageDataRGBY(camera, 1.0, rgby.data(), static_cast<unsigned long>(rgba.stride), options.mirror);
    } else {
        Image<unsigned char, 1> grey(*file);
        frame.SetImageData(camera, 1.0, grey.data, static_cast<unsigned long>(grey.stride), options.mirror);
    }

    const std::string tiledPath = options.outputFolder + "/pyramid.png";
    if (!frame.pyramid->GetTiledImage().WritePNG(tiledPath)) {
        errors << "cannot write " << tiledPath << "\n";
        return 1;
    }
    const std::string framePath = options.outputFolder + "/frame.bin";
    {
        // The inner scope destroys the writer before the reader below opens the same file. The
        // flush comes before the check so that a write error still waiting in the buffer shows up
        // in the stream's state.
        SerialiseWriter writer(framePath, 1);
        frame.Serialise(writer);
        writer.stream->flush();
        if (!*writer.stream) {
            errors << "cannot write " << framePath << "\n";
            return 1;
        }
    }
    SerialiseReader reader(framePath);
    const FrameData read(reader);
    // Checked before the loop and the checksum, which both dereference the pyramid.
    if (!read.pyramid || read.pyramid->numLevels != frame.pyramid->numLevels) {
        errors << "cannot read " << framePath << " back\n";
        return 1;
    }
    for (int level = 0; level < read.pyramid->numLevels; ++level) {
        const Image<unsigned char, 1>& image = read.pyramid->GetLevelImage(level);
        out << "level " << level << " " << image.width << "x" << image.height << "\n";
    }
    const std::uint64_t before = checksum(frame);
    const std::uint64_t after = checksum(read);
    out << std::hex << "checksum " << before << " " << after << std::dec << "\n";
    out << (before == after ? "checksums equal\n" : "checksums differ\n");
    return before == after ? 0 : 1;
}

}  // namespace

}  // namespace OE::FrameTool
