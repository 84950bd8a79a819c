#pragma once

// A seeded set of code views on real pictures: every code family and style
// drawn by the generator, seen face-on or tilted, blurred, noisy and
// JPEG-compressed over opencv-doc's example photographs; and the same
// payloads as QR codes (libqrencode) for zbar, the peer reader, under the
// very same views. Frames are RGB at 1280 x 720; a scan reads them at the
// full size or resized to the engine's 560-pixel scan side.

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <qrencode.h>
#include <zbar.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "CodeRendering.h"
#include "quorscan/Quorcode10x10.h"
#include "quorscan/Quorcode18x18.h"
#include "quorscan/QuorcodeAvatoon.h"
#include "quorscan/detect/FuzzyQuorcodeDetector.h"
#include "quorscan/detect/TwoStageQuorcodeDetector.h"
#include "quorscan/generator/QuorcodeSVGGenerator.h"
#include "quorscan/generator/raster/SvgRaster.h"

namespace quorscan::testing {

inline const cv::Size SET_FRAME{1280, 720};
inline constexpr int SCAN_SIDE = 560;

enum class Style { STANDARD, VEZOZE, AVATAR };

struct Family {
    const char* name;
    int type;  // generator code type
    Style style;
    int version;
    std::size_t bytes;
};

inline const std::vector<Family>& families() {
    static const std::vector<Family> all = {
        {"18x18 v5", generator::CodeTypes::CODE_18X18, Style::STANDARD, 5, 16},
        {"10x10 v0", generator::CodeTypes::CODE_10X10, Style::STANDARD, 0, 4},
        {"10x10 Vezoze v0", generator::CodeTypes::CODE_10X10, Style::VEZOZE, 0, 4},
        {"avatar v3", generator::CodeTypes::CODE_AVATAR, Style::AVATAR, 3, 16},
    };
    return all;
}

inline const std::vector<std::string>& photographs() {
    static const std::vector<std::string> names = {"building.jpg", "board.jpg", "HappyFish.jpg", "left01.jpg"};
    return names;
}

// A view's degradation: tilt of the code plane (degrees), Gaussian blur and
// noise (sigmas in frame pixels and grey levels), JPEG quality (0: none).
struct Warp {
    const char* name;
    double tilt;
    double blur;
    double noise;
    int jpegQuality;
};

inline const std::vector<Warp>& warps() {
    static const std::vector<Warp> all = {
        {"tilt 15, JPEG 90", 15, 0.8, 3, 90},
        {"tilt 30, JPEG 60", 30, 1.0, 4, 60},
        {"tilt 45, JPEG 30", 45, 1.2, 5, 30},
    };
    return all;
}

// An opencv-doc photograph (RGB) scaled to cover the frame and cropped about
// its centre; an empty name gives flat grey.
inline cv::Mat photograph(const std::string& name, cv::Size frame = SET_FRAME) {
    if (name.empty()) {
        return cv::Mat(frame, CV_8UC3, cv::Scalar::all(128));
    }
    cv::Mat picture = cv::imread(OPENCV_DOC_DATA + name, cv::IMREAD_COLOR);
    if (picture.empty()) {
        throw std::runtime_error("missing opencv-doc picture " + name);
    }
    cv::cvtColor(picture, picture, cv::COLOR_BGR2RGB);
    const double cover =
        std::max(static_cast<double>(frame.width) / picture.cols, static_cast<double>(frame.height) / picture.rows);
    cv::resize(picture, picture, cv::Size(), cover, cover, cover < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    const cv::Rect crop((picture.cols - frame.width) / 2, (picture.rows - frame.height) / 2, frame.width, frame.height);
    return picture(crop).clone();
}

// The family's picture as drawn (straight RGBA, transparent outside the code).
inline cv::Mat drawCode(const Family& family, int side, const std::vector<std::uint8_t>& bytes) {
    generator::QuorcodeSVGGenerator generator(side, family.type);
    std::string svg;
    switch (family.style) {
        case Style::STANDARD: svg = generator.generate(family.version, bytes); break;
        case Style::VEZOZE: svg = generator.generateVezozeStyle(family.version, bytes); break;
        case Style::AVATAR: svg = generator.generateAvatoonStyle(family.version, bytes); break;
    }
    const raster::RgbaImage image = raster::rasteriseSvg(svg, 0x00000000U);
    return cv::Mat(image.height, image.width, CV_8UC4, const_cast<std::uint8_t*>(image.pixels.data())).clone();
}

inline std::string hexText(const std::vector<std::uint8_t>& bytes) {
    static const char* const DIGITS = "0123456789ABCDEF";
    std::string text;
    for (const std::uint8_t b : bytes) {
        text.push_back(DIGITS[b >> 4]);
        text.push_back(DIGITS[b & 15]);
    }
    return text;
}

// The payload (as hexadecimal text) as a QR code of level M with its
// four-module quiet zone, opaque RGBA, side px square.
inline cv::Mat drawQr(const std::vector<std::uint8_t>& bytes, int side) {
    const std::unique_ptr<QRcode, void (*)(QRcode*)> qr(
        QRcode_encodeString(hexText(bytes).c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), QRcode_free);
    if (!qr) {
        throw std::runtime_error("libqrencode refused the payload");
    }
    const int modules = qr->width + 8;
    cv::Mat grid(modules, modules, CV_8UC1, cv::Scalar(255));
    for (int y = 0; y < qr->width; ++y) {
        for (int x = 0; x < qr->width; ++x) {
            if ((qr->data[y * qr->width + x] & 1) != 0) {
                grid.at<uchar>(y + 4, x + 4) = 0;
            }
        }
    }
    cv::Mat big;
    cv::resize(grid, big, cv::Size(side, side), 0, 0, cv::INTER_NEAREST);
    cv::Mat rgba;
    cv::cvtColor(big, rgba, cv::COLOR_GRAY2RGBA);
    return rgba;
}

// One sample: the picture (RGBA) over the backdrop (RGB) through the view,
// composited by the picture's alpha, blurred, noisy, JPEG-compressed.
inline cv::Mat composeView(const cv::Mat& picture, const cv::Mat& backdrop, const CodeView& view, const Warp& warp,
                           unsigned seed, double focal = 1200) {
    const cv::Matx33d h = viewHomography(picture.cols, backdrop.size(), view, focal);
    cv::Mat warped;
    cv::warpPerspective(picture, warped, cv::Mat(h), backdrop.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                        cv::Scalar::all(0));
    cv::Mat frame(backdrop.size(), CV_8UC3);
    for (int y = 0; y < frame.rows; ++y) {
        const cv::Vec4b* p = warped.ptr<cv::Vec4b>(y);
        const cv::Vec3b* b = backdrop.ptr<cv::Vec3b>(y);
        cv::Vec3b* out = frame.ptr<cv::Vec3b>(y);
        for (int x = 0; x < frame.cols; ++x) {
            const int a = p[x][3];
            for (int c = 0; c < 3; ++c) {
                out[x][c] = static_cast<uchar>((p[x][c] * a + b[x][c] * (255 - a) + 127) / 255);
            }
        }
    }
    if (warp.blur > 0) {
        cv::GaussianBlur(frame, frame, cv::Size(), warp.blur);
    }
    if (warp.noise > 0) {
        std::mt19937 generator(seed);
        std::normal_distribution<float> noise(0.0F, static_cast<float>(warp.noise));
        cv::Mat noisy;
        frame.convertTo(noisy, CV_32F);
        cv::Mat samples = noisy.reshape(1);
        for (auto it = samples.begin<float>(), end = samples.end<float>(); it != end; ++it) {
            *it += noise(generator);
        }
        noisy.convertTo(frame, CV_8U);
    }
    if (warp.jpegQuality > 0) {
        std::vector<uchar> jpeg;
        cv::Mat bgr;
        cv::cvtColor(frame, bgr, cv::COLOR_RGB2BGR);
        cv::imencode(".jpg", bgr, jpeg, {cv::IMWRITE_JPEG_QUALITY, warp.jpegQuality});
        cv::cvtColor(cv::imdecode(jpeg, cv::IMREAD_COLOR), frame, cv::COLOR_BGR2RGB);
    }
    return frame;
}

// A drawn view: the payload and the same view of the code and of its QR.
struct Sample {
    std::vector<std::uint8_t> bytes;
    cv::Mat code;  // RGB frame
    cv::Mat qr;    // RGB frame
};

// Sample k of a family over a backdrop: a seeded payload, roll and offset;
// the code spans `side` frame pixels before the tilt, about a random axis.
inline Sample makeSample(const Family& family, const cv::Mat& backdrop, const Warp& warp, int side, unsigned seed) {
    std::mt19937 random(seed);
    Sample s;
    std::uniform_int_distribution<int> byte(0, 255);
    s.bytes.resize(family.bytes);
    for (std::uint8_t& b : s.bytes) {
        b = static_cast<std::uint8_t>(byte(random));
    }
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double axis = unit(random) * 2 * CV_PI;
    CodeView view;
    view.roll = unit(random) * 360.0;
    view.tiltX = warp.tilt * std::cos(axis);
    view.tiltY = warp.tilt * std::sin(axis);
    const int pictureSide = 512;
    view.scale = static_cast<double>(side) / pictureSide;
    const double room = (SET_FRAME.height - 1.3 * side) / 2;
    view.offset = {(unit(random) * 2 - 1) * std::max(0.0, (SET_FRAME.width - 1.3 * side) / 2),
                   (unit(random) * 2 - 1) * std::max(0.0, room)};
    const unsigned noiseSeed = static_cast<unsigned>(random());
    s.code = composeView(drawCode(family, pictureSide, s.bytes), backdrop, view, warp, noiseSeed);
    // The QR's printed square (quiet zone included) spans the code's side.
    s.qr = composeView(drawQr(s.bytes, pictureSide), backdrop, view, warp, noiseSeed);
    return s;
}

// The frame as the scan sees it: full size, or resized to the scan side.
inline cv::Mat atScanSize(const cv::Mat& frame, int longerSide) {
    if (longerSide >= std::max(frame.cols, frame.rows)) {
        return frame;
    }
    cv::Mat out;
    const int w = frame.cols >= frame.rows ? longerSide : frame.cols * longerSide / frame.rows;
    const int h = frame.cols >= frame.rows ? frame.rows * longerSide / frame.cols : longerSide;
    cv::resize(frame, out, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
    return out;
}

// What one read gave: nothing, the payload, or something else.
enum class Read { MISSED, RIGHT, WRONG };

// The family's own detector on an RGB frame, as the engine's tracker runs it.
inline Read readCode(const Family& family, const cv::Mat& rgb, const std::vector<std::uint8_t>& bytes) {
    ScannedData result;
    if (family.style == Style::AVATAR) {
        QuorcodeAvatoon code;
        FuzzyQuorcodeDetector detector(code.getFuzzyDetectorParameters());
        detector.searchFrame(rgb, result, &code, false, false);
        if (!result.found) {
            return Read::MISSED;
        }
    } else {
        Quorcode18x18 code18;
        Quorcode10x10 code10;
        Quorcode* code = family.type == generator::CodeTypes::CODE_18X18 ? static_cast<Quorcode*>(&code18) : &code10;
        cv::Mat grey;
        cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
        TwoStageQuorcodeDetector detector;
        ScannerViewData view;
        cv::theRNG().state = 1;  // the emblem's k-means draws from it: the same read each run
        detector.searchFrame(grey, result, view, code, rgb.clone(), false);
        if (!result.found) {
            return Read::MISSED;
        }
    }
    return result.data == bytes && result.version == family.version ? Read::RIGHT : Read::WRONG;
}

// zbar on the grey of an RGB frame, looking for QR codes only.
// zbar's scanner for QR codes alone, made once and kept for every frame it scans.
class QrScanner {
public:
    QrScanner() : scanner_(zbar::zbar_image_scanner_create()) {
        zbar::zbar_image_scanner_set_config(scanner_, zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
        zbar::zbar_image_scanner_set_config(scanner_, zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    }
    ~QrScanner() { zbar::zbar_image_scanner_destroy(scanner_); }
    QrScanner(const QrScanner&) = delete;
    QrScanner& operator=(const QrScanner&) = delete;

    // The frame's grey version scanned; RIGHT when a symbol holds the payload's hex text.
    Read read(const cv::Mat& rgb, const std::vector<std::uint8_t>& bytes) {
        cv::Mat grey;
        cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
        zbar::zbar_image_t* image = zbar::zbar_image_create();
        zbar::zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
        zbar::zbar_image_set_size(image, static_cast<unsigned>(grey.cols), static_cast<unsigned>(grey.rows));
        zbar::zbar_image_set_data(image, grey.data, grey.total(), nullptr);
        Read read = Read::MISSED;
        if (zbar::zbar_scan_image(scanner_, image) > 0) {
            const std::string expected = hexText(bytes);
            read = Read::WRONG;
            for (const zbar::zbar_symbol_t* s = zbar::zbar_image_first_symbol(image); s != nullptr;
                 s = zbar::zbar_symbol_next(s)) {
                if (std::string(zbar::zbar_symbol_get_data(s), zbar::zbar_symbol_get_data_length(s)) == expected) {
                    read = Read::RIGHT;
                }
            }
        }
        zbar::zbar_image_destroy(image);
        return read;
    }

private:
    zbar::zbar_image_scanner_t* scanner_;
};

inline Read readQr(const cv::Mat& rgb, const std::vector<std::uint8_t>& bytes) {
    QrScanner scanner;
    return scanner.read(rgb, bytes);
}

}  // namespace quorscan::testing
