/*
 * Translates between engine images and OpenCV matrices, mostly by describing the same pixels with
 * another header. layoutOf() turns a colour space into a matrix type for the way out, and
 * colorSpaceOfChannels() guesses a colour space from the channel count for the way back. Reading a
 * file goes through the engine's loader and then the first of these paths, followed by a change to
 * OpenCV's channel order. The remaining functions convert depths, gather channels and compare
 * matrices.
 */
#include "Src/Image/OpenCV/OpenCVUtils.h"

#include <cstring>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/FileUtils.h"
#include "Src/Image/BVImageBase.h"
#include "Src/Image/GPUUploadableImage.h"
#include "Src/Image/IO/ImageLoader.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Image/Formats/ColorSpace.h"

namespace BV::OpenCVUtils {

namespace {
struct MatLayout {
    int type;
    bool planar;  // rows = height * 3 / 2
    // Bytes from the start of a pixel to its red value: 1 for ARGB, 2 for BGR.
    int redOffset;
};

bool layoutOf(ColorSpace colorSpace, MatLayout& layout) {
    switch (colorSpace) {
        case ColorSpace::ARGB: layout = {CV_8UC4, false, 1}; return true;
        case ColorSpace::RGBA:
        case ColorSpace::RGBY: layout = {CV_8UC4, false, 0}; return true;
        case ColorSpace::RGB: layout = {CV_8UC3, false, 0}; return true;
        case ColorSpace::BGR: layout = {CV_8UC3, false, 2}; return true;
        case ColorSpace::BGRA: layout = {CV_8UC4, false, 2}; return true;
        case ColorSpace::Red:
        case ColorSpace::Grayscale:
        case ColorSpace::DepthStencil: layout = {CV_8UC1, false, 0}; return true;
        case ColorSpace::YCbCr:
        case ColorSpace::TwoPlane420: layout = {CV_8UC1, true, 0}; return true;
        case ColorSpace::RY: layout = {CV_8UC2, false, 0}; return true;
        case ColorSpace::RGBAHalfFloat:
        case ColorSpace::RGBAFloat:
        case ColorSpace::RGBAInteger: layout = {CV_8UC4, false, 0}; return true;
        default: return false;
    }
}

// The count says nothing about channel order, so three or four channels are taken as red first. A
// caller whose matrix is in BGR order has to name the colour space itself.
ColorSpace colorSpaceOfChannels(int channels) {
    switch (channels) {
        case 1: return ColorSpace::Grayscale;
        case 2: return ColorSpace::RY;
        case 3: return ColorSpace::RGB;
        case 4: return ColorSpace::RGBA;
        default: return ColorSpace::Undefined;
    }
}
}  // namespace

cv::Mat OpenCVMatFromImage(const ImageBase* image, bool fromRedChannel) {
    MatLayout layout{};
    if (!image || !layoutOf(image->colorSpace, layout)) {
        mAssert(false, "Undefined colorspace");
        return {};
    }
    // The half-height chroma plane follows the luma rows: a height of 480 gives 480 + 240 = 720
    // rows.
    const int rows = layout.planar ? image->height * 3 / 2 : image->height;
    unsigned char* data = image->data;
    // Moving the start makes red channel 0 of the matrix. Null data is left alone, since an offset
    // would turn it into a pointer that no longer looks null.
    if (fromRedChannel && data)
        data += layout.redOffset;
    return cv::Mat(rows, image->width, layout.type, data, static_cast<std::size_t>(image->bytesPerRow));
}

cv::Mat OpenCVMatFromFile(const std::string& path, int flags) {
    if (!FileUtils::checkFileExist(path))
        return {};
    ImageIO::Loader loader(path, false, false);
    GPUUploadableImage decoded = loader.readImage();
    ImageBase* image = decoded.imageBase();
    if (!image)
        throw Exception("OpenCvUtils::readMat - compressed images cannot be read into a matrix");
    cv::Mat working;
    // The wrapping matrix only borrows the loader's pixels, so they are copied before `decoded` is
    // replaced below. The channel count is also read before that, because `image` must not be used
    // afterwards.
    OpenCVMatFromImage(image, false).copyTo(working);
    const int channels = bytesPerPixelOfColorSpace(image->colorSpace);
    decoded = GPUUploadableImage();
    cv::Mat result;
    if (flags == cv::IMREAD_UNCHANGED) {
        if (channels == 4)
            cv::cvtColor(working, result, cv::COLOR_RGBA2BGRA);
        else if (channels == 3)
            cv::cvtColor(working, result, cv::COLOR_RGB2BGR);
        else
            result = working;
    } else if (flags == cv::IMREAD_GRAYSCALE) {
        if (channels == 4)
            cv::cvtColor(working, result, cv::COLOR_RGBA2GRAY);
        else if (channels == 3)
            cv::cvtColor(working, result, cv::COLOR_RGB2GRAY);
        else
            result = working;
    } else {
        throw Exception("OpenCvUtils::readMat - flags may be either cv::IMREAD_UNCHANGED or cv::IMREAD_GRAYSCALE only");
    }
    return result;
}

std::unique_ptr<ImageBase> ImageFromOpenCVMat(cv::Mat mat, bool copy, ColorSpace colorSpace) {
    if (colorSpace == ColorSpace::Undefined)
        colorSpace = colorSpaceOfChannels(mat.channels());
    const std::size_t step = mat.step[0];
    // The image keeps the matrix's row step, padding included: a window two pixels wide in a
    // three-byte-wide matrix still takes 3 bytes per row.
    const std::size_t size = step * static_cast<std::size_t>(mat.rows);
    // A matrix over outside memory has no reference count to hold: its pixels are copied.
    if (copy || !mat.u) {
        unsigned char* pixels = ImageBase::defaultAllocator(size);
        if (size && mat.data) {
            // A window's rows end before its step does: past the last row's
            // pixels may lie the end of the outside memory.
            const std::size_t rowBytes = static_cast<std::size_t>(mat.cols) * mat.elemSize();
            if (rowBytes == step)
                std::memcpy(pixels, mat.data, size);
            else
                for (int r = 0; r < mat.rows; ++r) {
                    std::memcpy(pixels + step * r, mat.ptr(r), rowBytes);
                    // The padding is zeroed because the source bytes there are not read, and the
                    // new block would otherwise hold indeterminate values.
                    std::memset(pixels + step * r + rowBytes, 0, step - rowBytes);
                }
        }
        return std::make_unique<ImageObjC>(pixels, mat.cols, mat.rows, step, colorSpace,
                                           ImageBase::Deallocator(&ImageBase::defaultDeallocator));
    }
    // The release callable holds the matrix header, and with it one reference to the pixels.
    auto holder = std::make_shared<cv::Mat>(mat);
    // The callable ignores the pointer it is given, as the pixels are freed through the matrix's
    // reference count and not by the image allocator. Until then, a write through the image shows
    // in every other matrix that shares them.
    return std::make_unique<ImageObjC>(mat.data, mat.cols, mat.rows, step, colorSpace,
                                       ImageBase::Deallocator([holder](unsigned char*) mutable { holder.reset(); }));
}

std::pair<double, double> getRangeOfType(int type) {
    // Only the depth counts, so CV_16SC3 has the range of CV_16S. A depth without a case falls
    // through to the exception.
    switch (CV_MAT_DEPTH(type)) {
        case CV_8U: return {0.0, 255.0};
        case CV_8S: return {-128.0, 127.0};
        case CV_16U: return {0.0, 65535.0};
        case CV_16S: return {-32768.0, 32767.0};
        case CV_32S: return {-2147483648.0, 2147483647.0};
        case CV_32F:
        case CV_64F: return {0.0, 1.0};
    }
    throw Exception("Unsupported type for OpenCVUtils::getRangeOfType " + std::to_string(type));
}

cv::Mat matAs(const cv::_InputArray& source, int type) {
    cv::Mat mat = source.getMat();
    const int depth = CV_MAT_DEPTH(type);
    // This result shares the source's pixels, so writing to it changes the source. The channel
    // count in `type` is ignored here and in the conversion.
    if (mat.depth() == depth)
        return mat;
    const auto [sourceMin, sourceMax] = getRangeOfType(mat.depth());
    const auto [targetMin, targetMax] = getRangeOfType(depth);
    // Bytes to floats give a scale of 1/255 and an offset of 0, so 51 becomes 0.2. Signed to
    // unsigned bytes give a scale of 1 and an offset of 255 - 127 = 128, so -128 becomes 0. Values
    // outside the source range, such as a float of 1.5, are saturated when the target is an
    // integer depth.
    const double scale = (targetMax - targetMin) / (sourceMax - sourceMin);
    const double offset = targetMax - sourceMax * scale;
    cv::Mat result;
    mat.convertTo(result, depth, scale, offset);
    return result;
}

cv::Mat landmarksVectorToMat(const std::vector<glm::vec2>& points, int count) {
    if (count == 0)
        count = static_cast<int>(points.size());
    if (count < 0 || static_cast<std::size_t>(count) > points.size())
        throw Exception("landmarksVectorToMat: " + std::to_string(count) + " points asked of " +
                        std::to_string(points.size()));
    cv::Mat result(count, 2, CV_32FC1);
    for (int i = 0; i < count; ++i) {
        result.at<float>(i, 0) = points[static_cast<std::size_t>(i)].x;
        result.at<float>(i, 1) = points[static_cast<std::size_t>(i)].y;
    }
    return result;
}

cv::Mat mergeChannels(const std::vector<cv::Mat>& mats) {
    std::vector<cv::Mat> channels;
    for (const cv::Mat& mat : mats) {
        std::vector<cv::Mat> split;
        cv::split(mat, split);
        channels.insert(channels.end(), split.begin(), split.end());
    }
    cv::Mat merged;
    // cv::merge needs at least one channel, and the same size and depth in all of them; it throws
    // otherwise.
    cv::merge(channels, merged);
    return merged;
}

bool checkMatEqual(cv::Mat a, cv::Mat b) {
    cv::Mat difference;
    // Matrices of different size or type make cv::absdiff throw; they are not reported as unequal.
    cv::absdiff(a, b, difference);
    // countNonZero takes a single channel, so the channels are first laid out as extra columns.
    return cv::countNonZero(difference.reshape(1) > 1e-6) == 0;
}

}  // namespace BV::OpenCVUtils
