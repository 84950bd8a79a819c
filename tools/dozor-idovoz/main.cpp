// dozor-idovoz COLOR DISPARITY [--focal F] [--baseline MM] [--out PREFIX]:
// makes a 3-D photo from a colour image and its disparity map (one channel,
// disparity in colour pixels; 8- or 16-bit PNG or float EXR). Writes
// PREFIX-front.obj and PREFIX-back.obj (vertices in centimetres, texture
// coordinates, faces), PREFIX-back.png (the back mesh's texture) and prints
// the pivot distance and the rotation angle. The colour image is cut to a
// multiple of 16 pixels; the disparity is brought to a quarter of it.

#include "Src/Common/Base/ProgramStartUp.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "src/PellinCV/Depth/DozorIdovoz/DozorIdovozSystem.h"

namespace {

constexpr const char* DEFAULT_PREFIX = "dozor-idovoz";
constexpr float DEFAULT_BASELINE_MM = 60.0f;
constexpr float FOCUS_REGION = 0.4f;
constexpr int TARGET_PIXEL_MOVEMENT = 20;
constexpr int SIZE_STEP = 16;
constexpr int DISPARITY_SCALE = 4;

struct Options {
    std::string colour, disparity, prefix = DEFAULT_PREFIX;
    double focal = 0.0;  // 0: the colour image's width
    float baseline = DEFAULT_BASELINE_MM;
};

bool positive(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == '\0' && out > 0.0 && out < 1e9;
}

bool parse(int argc, char** argv, Options& o) {
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        double v = 0.0;
        if (a == "--focal" && hasValue && positive(argv[i + 1], v)) {
            o.focal = v;
            ++i;
        } else if (a == "--baseline" && hasValue && positive(argv[i + 1], v)) {
            o.baseline = static_cast<float>(v);
            ++i;
        } else if (a == "--out" && hasValue) {
            o.prefix = argv[++i];
        } else if (!a.empty() && a[0] != '-') {
            positional.push_back(a);
        } else {
            return false;
        }
    }
    if (positional.size() != 2) {
        return false;
    }
    o.colour = positional[0];
    o.disparity = positional[1];
    return true;
}

bool writeObj(const std::string& path, const std::vector<cv::Vec3f>& vertices, const std::vector<cv::Vec2f>& uvs,
              const std::vector<int>& indices) {
    std::ofstream out(path);
    for (const cv::Vec3f& v : vertices) {
        out << "v " << v[0] << ' ' << v[1] << ' ' << v[2] << '\n';
    }
    for (const cv::Vec2f& t : uvs) {
        out << "vt " << t[0] << ' ' << t[1] << '\n';
    }
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
        out << 'f';
        for (std::size_t c = 0; c < 3; ++c) {
            const int k = indices[i + c] + 1;
            out << ' ' << k << '/' << k;
        }
        out << '\n';
    }
    return static_cast<bool>(out);
}

int run(const Options& o) {
    const cv::Mat colourFile = cv::imread(o.colour, cv::IMREAD_COLOR);
    const cv::Mat disparityFile = cv::imread(o.disparity, cv::IMREAD_ANYDEPTH | cv::IMREAD_GRAYSCALE);
    if (colourFile.empty() || disparityFile.empty()) {
        std::fprintf(stderr, "dozor-idovoz: cannot read %s\n",
                     colourFile.empty() ? o.colour.c_str() : o.disparity.c_str());
        return 1;
    }
    const int cols = colourFile.cols / SIZE_STEP * SIZE_STEP, rows = colourFile.rows / SIZE_STEP * SIZE_STEP;
    if (cols == 0 || rows == 0) {
        std::fprintf(stderr, "dozor-idovoz: the colour image is smaller than %d pixels\n", SIZE_STEP);
        return 1;
    }
    cv::Mat colour;
    cv::cvtColor(colourFile(cv::Rect(0, 0, cols, rows)), colour, cv::COLOR_BGR2RGB);
    // The disparity over the same area, at a quarter of the size and scale.
    const double sx = static_cast<double>(disparityFile.cols) / colourFile.cols;
    const double sy = static_cast<double>(disparityFile.rows) / colourFile.rows;
    cv::Mat area = disparityFile(cv::Rect(0, 0, static_cast<int>(cols * sx), static_cast<int>(rows * sy)));
    cv::Mat disparity;
    area.convertTo(disparity, CV_32F, 1.0 / (DISPARITY_SCALE * sx));
    cv::resize(disparity, disparity, cv::Size(cols / DISPARITY_SCALE, rows / DISPARITY_SCALE), 0, 0, cv::INTER_AREA);
    const cv::Mat confidence(disparity.size(), CV_32F, cv::Scalar(1.0f));

    PellinCV::Core::CameraData camera;
    camera.width = cols;
    camera.height = rows;
    camera.focalLength = o.focal > 0.0 ? o.focal : cols;
    camera.principalPointX = static_cast<float>(cols) / 2;
    camera.principalPointY = static_cast<float>(rows) / 2;
    camera.rightCameraExtrinsics[3] = o.baseline;

    PellinCV::DozorIdovoz::System system;
    const cv::Mat none;
    if (!system.init(FOCUS_REGION, TARGET_PIXEL_MOVEMENT, 0) ||
        !system.update(camera, colour, none, disparity, confidence, none, none, none, none)) {
        std::fprintf(stderr, "dozor-idovoz: %s\n", system.getLastError().message);
        return 1;
    }
    for (const auto type : {PellinCV::DozorIdovoz::Front, PellinCV::DozorIdovoz::Back}) {
        std::vector<cv::Vec3f> vertices, normals;
        std::vector<int> indices;
        std::vector<cv::Vec2f> uvs;
        const std::string path = o.prefix + (type == PellinCV::DozorIdovoz::Front ? "-front.obj" : "-back.obj");
        system.getMesh(vertices, normals, indices, uvs, type);  // an empty back mesh is written empty
        if (!writeObj(path, vertices, uvs, indices)) {
            std::fprintf(stderr, "dozor-idovoz: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("written %s (%zu vertices, %zu faces)\n", path.c_str(), vertices.size(), indices.size() / 3);
    }
    cv::Mat texture;
    const std::string texturePath = o.prefix + "-back.png";
    if (system.getBackTexture(texture) && !texture.empty()) {
        cv::Mat bgr;
        cv::cvtColor(texture, bgr, cv::COLOR_RGB2BGR);
        if (!cv::imwrite(texturePath, bgr)) {
            std::fprintf(stderr, "dozor-idovoz: cannot write %s\n", texturePath.c_str());
            return 1;
        }
        std::printf("written %s (%dx%d)\n", texturePath.c_str(), texture.cols, texture.rows);
    }
    float pivot = 0.0f;
    cv::Vec2f angles;
    if (!system.getRotationParams(pivot, angles)) {
        std::fprintf(stderr, "dozor-idovoz: no rotation values\n");
        return 1;
    }
    std::printf("pivot %.3f cm, angle %.5f rad\n", static_cast<double>(pivot), static_cast<double>(angles[0]));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: dozor-idovoz COLOR DISPARITY [--focal F] [--baseline MM] [--out PREFIX]\n");
        return 2;
    }
    try {
        return run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dozor-idovoz: %s\n", e.what());
        return 1;
    }
}
