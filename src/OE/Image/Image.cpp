/*
 * Builds, copies, moves and frees the aligned pixel buffers behind the image template, and moves
 * pixels between them and OpenCV for file reading and writing. Each constructor that makes a
 * buffer goes through one checked allocation, and a single release function gives the buffer back,
 * so size limits and ownership are kept in two places. File input runs from the raw bytes through
 * a guarded decode to a matrix, whose rows are then copied into an owned buffer. File output wraps
 * the pixels in a matrix view, reorders channels where needed and turns encoder exceptions into
 * false.
 */
#include "src/OE/Image/Image.h"

#include <cstring>
#include <new>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Src/Image/OpenCV/OpenCVFiles.h"
#include "src/OE/Common/Serialise.h"
#include "src/OE/Common/Utility/File.h"
#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/Image/ImageOpenCV.h"

namespace OE {
namespace {

// Passed both to the aligned new in allocate and to the matching delete in release; the two must
// name the same alignment or the delete is undefined.
constexpr std::align_val_t ALIGNMENT{16};

void logLoadError(const char* message) {
    if (Logger::isLevelEnabled(LogLevel::ERROR))
        Logger::log(LogLevel::ERROR, __FILE__, "Image", __LINE__, formatToString(message));
}

// The decoded matrix, or an empty one after the error line.
cv::Mat decode(File& file, int flags) {
    // An absent file and bad contents both end in an empty matrix, which the file constructors
    // turn into an empty image.
    if (!file.Exists()) {
        logLoadError("Failed to open file for image\n");
        return {};
    }
    std::vector<char> bytes = file.ReadBytes();
    cv::Mat decoded;
    try {
        // The size is tested before it is narrowed to the int column count of a one-row matrix. An
        // empty or oversized file skips decoding and falls into the failure branch below.
        if (!bytes.empty() && bytes.size() <= static_cast<std::size_t>(SerialiseLimits::MAX_IMAGE_BYTES))
            decoded =
                BV::openCVFiles().decode(cv::Mat(1, static_cast<int>(bytes.size()), CV_8UC1, bytes.data()), flags);
    } catch (const cv::Exception&) {
        decoded.release();  // some decoders throw on corrupt data
    }
    // Oversized sides are refused here, so they end as a logged load failure and not as the
    // exception allocate would throw.
    if (decoded.empty() || decoded.data == nullptr || decoded.cols > SerialiseLimits::MAX_IMAGE_SIDE ||
        decoded.rows > SerialiseLimits::MAX_IMAGE_SIDE) {
        logLoadError("Failed to load image\n");
        return {};
    }
    return decoded;
}

// Maps 0..1 to OpenCV's 0..100 scale and drops the fraction: 0.5 gives 50, 0.855 gives 85.
int jpegQuality(float quality) { return static_cast<int>(quality * 100.0f); }

// OpenCV reports some failures (no encoder for the extension) by throwing.
bool write(const std::string& path, const cv::Mat& image, const std::vector<int>& parameters) {
    try {
        return BV::openCVFiles().write(path, image, parameters);
    } catch (const cv::Exception&) {
        return false;
    }
}

}  // namespace

template <class T, int C>
Image<T, C>::Image(int w, int h) {
    allocate(w, h, w * C);
}

template <class T, int C>
Image<T, C>::Image(int w, int h, int s) {
    allocate(w, h, s);
}

// Expects an object that holds no buffer, since data is overwritten without being freed. The
// fields are set after the allocation, so a throw leaves the object empty.
template <class T, int C>
void Image<T, C>::allocate(int w, int h, int s) {
    // Worked out in 64 bits, as stride times height can pass the int range before the limit is
    // tested.
    const std::int64_t scalars = std::int64_t{s} * h;
    // A stride shorter than a row would make rows overlap. The byte limit has a factor of 4, so an
    // image of four-byte scalars may hold MAX_IMAGE_BYTES scalars.
    if (w < 0 || h < 0 || w > SerialiseLimits::MAX_IMAGE_SIDE || h > SerialiseLimits::MAX_IMAGE_SIDE ||
        std::int64_t{s} < std::int64_t{w} * C ||
        scalars * static_cast<std::int64_t>(sizeof(T)) > SerialiseLimits::MAX_IMAGE_BYTES * 4)
        throw std::invalid_argument("Image size out of range");
    // With no scalars data stays null, so empty() is true even though width or height may be
    // non-zero.
    if (scalars > 0)
        data = static_cast<T*>(::operator new[](static_cast<std::size_t>(scalars) * sizeof(T), ALIGNMENT));
    width = w;
    height = h;
    stride = s;
}

// Leaves the object in its default state, so a second call does nothing.
template <class T, int C>
void Image<T, C>::release() noexcept {
    if (data)
        ::operator delete[](data, ALIGNMENT);
    data = nullptr;
    width = height = stride = 0;
}

// Keeps the other image's stride, so padding between rows is copied too and one memcpy covers the
// buffer.
template <class T, int C>
Image<T, C>::Image(const Image& other) {
    allocate(other.width, other.height, other.stride);
    if (data)
        std::memcpy(data, other.data, static_cast<std::size_t>(stride) * height * sizeof(T));
}

template <class T, int C>
Image<T, C>::Image(Image&& other) noexcept
    : width(other.width), height(other.height), stride(other.stride), data(other.data) {
    other.data = nullptr;
    other.width = other.height = other.stride = 0;
}

// The copy is made before anything is released; if its allocation throws, this image keeps its
// pixels.
template <class T, int C>
Image<T, C>& Image<T, C>::operator=(const Image& other) {
    if (this != &other) {
        Image copy(other);
        *this = std::move(copy);
    }
    return *this;
}

template <class T, int C>
Image<T, C>& Image<T, C>::operator=(Image&& other) noexcept {
    if (this != &other) {
        // Releasing first zeroes the fields, so the swaps hand those zeroes over and leave the
        // other image empty.
        release();
        std::swap(width, other.width);
        std::swap(height, other.height);
        std::swap(stride, other.stride);
        std::swap(data, other.data);
    }
    return *this;
}

template <class T, int C>
Image<T, C>::~Image() {
    release();
}

// OpenCV delivers three bytes a pixel in BGR order, so red and blue change places and alpha
// becomes 255. Pixel x = 2 is read from bytes 6 to 8 and written to bytes 8 to 11.
template <>
Image<unsigned char, 4>::Image(File& file) {
    const cv::Mat decoded = decode(file, cv::IMREAD_COLOR);
    if (decoded.empty())
        return;
    allocate(decoded.cols, decoded.rows, 4 * decoded.cols);
    for (int y = 0; y < height; ++y) {
        const unsigned char* source = decoded.ptr<unsigned char>(y);
        unsigned char* row = Row(y);
        for (int x = 0; x < width; ++x) {
            row[4 * x + 0] = source[3 * x + 2];
            row[4 * x + 1] = source[3 * x + 1];
            row[4 * x + 2] = source[3 * x + 0];
            row[4 * x + 3] = 255;
        }
    }
}

template <>
Image<unsigned char, 1>::Image(File& file) {
    const cv::Mat decoded = decode(file, cv::IMREAD_GRAYSCALE);
    if (decoded.empty())
        return;
    allocate(decoded.cols, decoded.rows, decoded.cols);
    for (int y = 0; y < height; ++y)
        std::memcpy(Row(y), decoded.ptr<unsigned char>(y), static_cast<std::size_t>(width));
}

template <>
bool Image<unsigned char, 4>::WriteJPG(const std::string& path, float quality) const {
    cv::Mat bgr;
    // The encoder expects BGR order, and JPEG has no alpha, so alpha is dropped here.
    cv::cvtColor(OpenCVImage(*this), bgr, cv::COLOR_RGBA2BGR);
    return write(path, bgr, {cv::IMWRITE_JPEG_QUALITY, jpegQuality(quality)});
}

template <>
bool Image<unsigned char, 1>::WriteJPG(const std::string& path, float quality) const {
    return write(path, OpenCVImage(*this), {cv::IMWRITE_JPEG_QUALITY, jpegQuality(quality)});
}

template <>
bool Image<unsigned char, 4>::WritePNG(const std::string& path) const {
    cv::Mat bgra;
    // Swaps red and blue for the encoder but keeps alpha, which PNG can store.
    cv::cvtColor(OpenCVImage(*this), bgra, cv::COLOR_RGBA2BGRA);
    return write(path, bgra, {});
}

template <>
bool Image<unsigned char, 1>::WritePNG(const std::string& path) const {
    return write(path, OpenCVImage(*this), {});
}

// An explicit instantiation emits the members whose definitions it has seen, so the generic ones
// must stay above. File reading and writing exist just as specialisations for one and four byte
// channels.
template class Image<unsigned char, 1>;
template class Image<unsigned char, 2>;
template class Image<unsigned char, 4>;
template class Image<float, 1>;
template class Image<unsigned int, 1>;

namespace {
// Wraps the pixels without copying or owning them. OpenCV wants the row step in bytes, so a float
// stride of 100 becomes 400. The const_cast is there because the matrix constructor takes a
// mutable pointer; a view of a const image must not be written through.
template <class T, int C>
cv::Mat view(const Image<T, C>& image, int type) {
    return cv::Mat(image.height, image.width, type, const_cast<T*>(image.data),
                   static_cast<std::size_t>(image.stride) * sizeof(T));
}
}  // namespace

cv::Mat OpenCVImage(Image<unsigned char, 1>& image) { return view(image, CV_8UC1); }
cv::Mat OpenCVImage(Image<float, 1>& image) { return view(image, CV_32FC1); }
cv::Mat OpenCVImage(Image<unsigned char, 4>& image) { return view(image, CV_8UC4); }
const cv::Mat OpenCVImage(const Image<unsigned char, 1>& image) { return view(image, CV_8UC1); }
const cv::Mat OpenCVImage(const Image<float, 1>& image) { return view(image, CV_32FC1); }
const cv::Mat OpenCVImage(const Image<unsigned char, 4>& image) { return view(image, CV_8UC4); }

}  // namespace OE
