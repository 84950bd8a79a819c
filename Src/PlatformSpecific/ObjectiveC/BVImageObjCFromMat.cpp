/*
 * Copies an OpenCV matrix into pixels the image owns, so the matrix can be released or changed
 * afterwards.
 */
#include <cstring>

#include <opencv2/core/mat.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

namespace BV {

ImageObjC::ImageObjC(const cv::Mat& mat) {
    const int channels = mat.channels();
    width = mat.cols;
    height = mat.rows;
    // This test comes before the type check, so a matrix without data never throws, whatever its
    // type. Width, height and stride are still taken from the matrix.
    if (!mat.data) {
        bytesPerPixel = channels;
        bytesPerRow = mat.step[0];
        colorSpace = ColorSpace::Undefined;
        BV_LOG_ERROR("Null image data \n");
        return;
    }
    if (mat.depth() != CV_8U || channels < 1 || channels > 4)
        throw Exception("An image can be made only of an 8-bit matrix of 1 to 4 channels, not of type " +
                        std::to_string(mat.type()));
    const bool alpha = channels == 2 || channels == 4;
    const int pixelBytes = alpha ? 4 : 3;
    // Colour rows keep the matrix's own step, padding included. Grey rows grow and are packed: 5
    // pixels take 15 bytes from one channel, 20 from two.
    const std::size_t rowBytes = channels >= 3 ? mat.step[0] : std::size_t(width) * pixelBytes;
    unsigned char* pixels = defaultAllocator(rowBytes * std::size_t(height));
    initialize(width, height, alpha ? ColorSpace::RGBA : ColorSpace::RGB, pixels, rowBytes,
               Deallocator(&ImageBase::defaultDeallocator), nullptr, 0, false);
    for (int y = 0; y < height; ++y) {
        const unsigned char* from = mat.ptr<unsigned char>(y);
        unsigned char* to = data + std::size_t(y) * bytesPerRow;
        if (channels >= 3) {
            // Row by row: a matrix over part of a larger one has rows apart by the larger step.
            std::memcpy(to, from, std::size_t(width) * channels);
            // Only bytes 0 and 2 trade places, so 10, 20, 30 becomes 30, 20, 10 and a fourth byte,
            // the alpha, stays put.
            for (int x = 0; x < width; ++x)
                std::swap(to[x * channels], to[x * channels + 2]);
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const unsigned char grey = from[x * channels];
            unsigned char* pixel = to + std::size_t(x) * pixelBytes;
            pixel[0] = pixel[1] = pixel[2] = grey;
            if (alpha)
                pixel[3] = from[x * channels + 1];
        }
    }
}

}  // namespace BV
