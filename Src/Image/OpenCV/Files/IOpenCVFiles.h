#pragma once
// What the engine asks of OpenCV's image codecs and video files. Those libraries load
// about a hundred others (GDAL and its formats, GStreamer): a program that links them
// spends a large part of its start in the dynamic loader. They are reached through
// this interface instead, implemented by a module that is loaded on first use
// (Src/Image/OpenCV/OpenCVFiles.h).

#include <opencv2/core/mat.hpp>

#include <memory>
#include <string>
#include <vector>

namespace BV {

// cv::VideoCapture's calls the engine makes.
class IVideoFileCapture {
public:
    virtual ~IVideoFileCapture() = default;
    virtual bool open(const std::string& path, int apiPreference) = 0;
    virtual bool isOpened() const = 0;
    virtual bool set(int property, double value) = 0;
    virtual double get(int property) const = 0;
    // The next frame (empty past the end), as `capture >> image`.
    virtual void read(cv::Mat& image) = 0;
    virtual void release() = 0;
};

// cv::imdecode, imencode, imread and imwrite, with their results and exceptions.
class IOpenCVFiles {
public:
    virtual ~IOpenCVFiles() = default;
    virtual cv::Mat decode(cv::InputArray bytes, int flags) = 0;
    virtual bool encode(const std::string& extension, cv::InputArray image, std::vector<unsigned char>& bytes,
                        const std::vector<int>& parameters) = 0;
    virtual cv::Mat read(const std::string& path, int flags) = 0;
    virtual bool write(const std::string& path, cv::InputArray image, const std::vector<int>& parameters) = 0;
    virtual std::unique_ptr<IVideoFileCapture> makeVideoCapture() = 0;
};

namespace OpenCVFilesModule {
// The module's file, and its one exported function: `IOpenCVFiles* quor_opencv_files()`,
// returning the module's own instance, which lives as long as the process.
constexpr const char* FILE_NAME = "libquor_opencv_files.so";
constexpr const char* ENTRY_POINT = "quor_opencv_files";
// Where the module sits below an installed program's prefix (<prefix>/bin/<program>).
constexpr const char* INSTALLED_FOLDER = "lib/quor";
}  // namespace OpenCVFilesModule

using OpenCVFilesEntry = IOpenCVFiles* (*)();

}  // namespace BV
