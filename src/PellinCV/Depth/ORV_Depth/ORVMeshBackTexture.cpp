// The back mesh's texture: its wall quads chained into triangle strips, each
// strip laid out as a band of rows in a 21-pixel column of the texture, the
// colour sampled beside each wall's near edge smeared towards the far edge.

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include <opencv2/core.hpp>

#include "src/PellinCV/Depth/ORV_Depth/ORV_Mesh_Producer_Module.h"
#include "src/PellinCV/Depth/StereoLog.h"

namespace ORV_STEREO {

namespace {

namespace BackTexture {
constexpr int COLUMN_WIDTH = 21;
constexpr int BAND_WIDTH = 20;  // painted columns of a strip, L .. L + 19
constexpr int MARGIN_ROWS = 20;
constexpr int EMPTY_HEIGHT = 12;
constexpr int NEAR_COLUMN = 1;
constexpr int FAR_COLUMN = 18;
constexpr int SMEAR_STEPS = 19;
constexpr int SMEAR_RAMP = 10;
constexpr int SMEAR_TOTAL = 50;
constexpr double SMEAR_NORM = 0.02;
constexpr float NEAR_OFFSET_PIXELS = 4.0f;
constexpr float MIN_DIRECTION = 1e-5f;
}  // namespace BackTexture

using Edge = std::pair<int, int>;

// A row beyond the strip's ends, mirrored about the end row without repeating
// it, and kept within the strip: a strip of one or two rows would otherwise
// read rows of no strip (still black) and fade its wall towards black.
int mirrored(int y, int first, int last) {
    if (y < first) {
        return std::min(first + (first - y), last);
    }
    if (y > last) {
        return std::max(last - (y - last), first);
    }
    return y;
}

}  // namespace

int useStripVertex(std::vector<bool>& used, ORV_Mesh_Producer_Module& module, int face, int vertex) {
    const auto v = static_cast<std::size_t>(vertex);
    if (!used[v]) {
        used[v] = true;
        return vertex;
    }
    const int n = static_cast<int>(module.backVertices.size());
    module.backVertices.push_back(module.backVertices[v]);
    module.backVertexAux.push_back(module.backVertexAux[v]);
    module.backTexCoords.push_back(module.backTexCoords[v]);
    cv::Vec3i& f = module.backFaces[static_cast<std::size_t>(face)];
    for (int c = 0; c < 3; ++c) {
        if (f[c] == vertex) {
            f[c] = n;
            break;
        }
    }
    used.push_back(true);
    return n;
}

void ORV_Mesh_Producer_Module::CreateVertexStrips(std::vector<std::vector<int>>& strips) {
    strips.clear();
    std::vector<bool> used(backVertices.size(), false);
    const auto far = [&](int i) { return isFarVertex(backVertexAux, i); };
    std::map<Edge, int> edges;
    for (std::size_t t = 0; t < backFaces.size(); ++t) {
        const cv::Vec3i& f = backFaces[t];
        const int ti = static_cast<int>(t);
        if (far(f[1]) && far(f[2])) {
            edges[{f[0], f[1]}] = ti;
            edges[{f[2], f[0]}] = ti;
        } else {
            edges[{f[2], f[0]}] = ti;
            edges[{f[1], f[2]}] = ti;
        }
    }
    const auto walk = [&](std::vector<int>& s, int t, int p, int q) {
        for (;;) {
            const cv::Vec3i f = backFaces[static_cast<std::size_t>(t)];
            int w = f[0];
            if (f[0] == p || f[0] == q) {
                w = (f[1] == p || f[1] == q) ? f[2] : f[1];
            }
            s.push_back(useStripVertex(used, *this, t, w));
            Edge out;
            if (!(far(f[1]) && far(f[2]))) {
                out = w == f[0] ? Edge{f[2], f[0]} : Edge{f[1], f[2]};
            } else {
                out = w == f[1] ? Edge{f[0], f[1]} : Edge{f[2], f[0]};
            }
            edges.erase(out);
            const auto reverse = edges.find({out.second, out.first});
            if (reverse == edges.end()) {
                return;
            }
            t = reverse->second;
            edges.erase(reverse);
            p = out.second;
            q = out.first;
        }
    };
    while (!edges.empty()) {
        std::vector<int> s;
        const auto [edge, t] = *edges.begin();
        edges.erase(edges.begin());
        const auto [p0, q0] = edge;
        s.push_back(useStripVertex(used, *this, t, p0));
        s.push_back(useStripVertex(used, *this, t, q0));
        walk(s, t, p0, q0);
        std::reverse(s.begin(), s.end());
        const auto closing = edges.find({q0, p0});
        if (closing != edges.end()) {
            const int t2 = closing->second;
            edges.erase(closing);
            walk(s, t2, q0, p0);
        }
        while (s.size() > 1 && s.front() == s.back()) {
            s.pop_back();
        }
        const std::size_t n = s.size();
        if (n >= 2 && s[0] == s[n - 2] && s[1] == s[n - 1]) {
            s.resize(n - 2);
        }
        strips.push_back(std::move(s));
    }
}

void ORV_Mesh_Producer_Module::CreateBackTexture(cv::Mat& texture, bool unused) {
    (void)unused;
    using namespace BackTexture;
    for (cv::Vec2f& t : backTexCoords) {
        t[1] = 1.0f - t[1];
    }
    const int rows = leftImage.rows, cols = leftImage.cols;
    OptimizeMesh(backVertices, backVertexAux, backTexCoords, backFaces);
    std::vector<std::vector<int>> strips;
    CreateVertexStrips(strips);

    const auto far = [&](int i) { return isFarVertex(backVertexAux, i); };
    const float offsetScale = NEAR_OFFSET_PIXELS / static_cast<float>(cols - 1);
    for (const std::vector<int>& s : strips) {
        const std::size_t n = s.size();
        std::vector<cv::Vec2f> shifted(n);
        for (std::size_t i = 0; i < n; ++i) {
            const cv::Vec2f& own = backTexCoords[static_cast<std::size_t>(s[i])];
            shifted[i] = own;
            if (far(s[i])) {
                continue;
            }
            const cv::Vec2f& prev = backTexCoords[static_cast<std::size_t>(i >= 2 ? s[i - 2] : s[i])];
            const cv::Vec2f& next = backTexCoords[static_cast<std::size_t>(i + 2 < n ? s[i + 2] : s[i])];
            const cv::Vec2f dir(prev[1] - next[1], next[0] - prev[0]);
            const float length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1]);
            if (length >= MIN_DIRECTION) {
                shifted[i] = own + dir * (offsetScale / length);
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            backTexCoords[static_cast<std::size_t>(s[i])] = shifted[i];
        }
    }

    std::size_t maxLen = 0;
    for (const auto& s : strips) {
        maxLen = std::max(maxLen, s.size());
    }
    const int longest = static_cast<int>(maxLen);
    const int h = (longest + MARGIN_ROWS) / 2;
    const int height = strips.empty() ? EMPTY_HEIGHT : h + h % 4;
    int fill = 0, extra = 0;
    for (const auto& s : strips) {
        if (s.empty()) {
            continue;
        }
        const int n = static_cast<int>(s.size());
        if (fill + n + MARGIN_ROWS > longest + MARGIN_ROWS) {
            ++extra;
            fill = n + MARGIN_ROWS;
        } else {
            fill += n + MARGIN_ROWS;
        }
    }
    const int columns = fill == 0 ? 0 : extra + 1;
    const int width = COLUMN_WIDTH * columns + (COLUMN_WIDTH * columns) % 4;
    STEREO_LOG(logDEBUG1) << "Number of required strip column=" << columns;
    STEREO_LOG(logDEBUG1) << "Back texture (width,height)=(" << width << "," << height << ")";
    if (texture.rows != height || texture.cols != width || texture.type() != CV_8UC3) {
        texture.create(height, width, CV_8UC3);
    }
    texture.setTo(cv::Scalar::all(0));

    const auto sample = [&](const cv::Vec2f& tc) {
        return sampleBilinearColor(leftImage, tc[0] * static_cast<float>(cols - 1),
                                   tc[1] * static_cast<float>(rows - 1), cv::BORDER_REFLECT);
    };
    const auto paint = [&](int row, int left, const cv::Vec3b& colour) {
        cv::Vec3b* p = texture.ptr<cv::Vec3b>(row);
        std::fill(p + left, p + left + BAND_WIDTH, colour);
    };
    int x = 1, nextRow = 0;
    for (const auto& s : strips) {
        if (s.empty()) {
            continue;
        }
        const int n = static_cast<int>(s.size());
        if (height - nextRow < (n + MARGIN_ROWS) / 2) {
            x += COLUMN_WIDTH;
            nextRow = 0;
        }
        const int left = x;
        const int r0 = nextRow + 2;
        if (far(s[0]) && n > 1) {
            paint(r0, left, sample(backTexCoords[static_cast<std::size_t>(s[1])]));
        }
        int row = r0;
        bool prevFar = far(s[0]);
        for (int v : s) {
            cv::Vec2f& tc = backTexCoords[static_cast<std::size_t>(v)];
            if (far(v)) {
                tc = cv::Vec2f(static_cast<float>(left + FAR_COLUMN), static_cast<float>(row));
                if (!prevFar) {
                    ++row;
                }
                prevFar = true;
            } else {
                paint(row, left, sample(tc));
                tc = cv::Vec2f(static_cast<float>(left + NEAR_COLUMN), static_cast<float>(row));
                prevFar = false;
            }
        }
        const int lastRow = far(s.back()) ? row - 1 : row;
        for (int it = 1; it <= SMEAR_STEPS; ++it) {
            const int k = it <= SMEAR_RAMP ? 1 : it - (SMEAR_RAMP - 1);
            const int column = left + it;
            for (int y = r0; y <= lastRow; ++y) {
                const auto at = [&](int yy) { return texture.at<cv::Vec3b>(mirrored(yy, r0, lastRow), column - 1); };
                cv::Vec3b out;
                for (int ch = 0; ch < 3; ++ch) {
                    const int sum = (SMEAR_TOTAL - 4 * k) * at(y)[ch] +
                                    k * (at(y - 2)[ch] + at(y - 1)[ch] + at(y + 1)[ch] + at(y + 2)[ch]);
                    out[ch] = cv::saturate_cast<unsigned char>(std::lrint(static_cast<double>(sum) * SMEAR_NORM));
                }
                texture.at<cv::Vec3b>(y, column) = out;
            }
        }
        const cv::Mat band = texture.colRange(left, left + BAND_WIDTH);
        band.row(r0).copyTo(band.row(r0 - 2));
        band.row(r0).copyTo(band.row(r0 - 1));
        for (int m = 1; m <= 3; ++m) {
            band.row(lastRow).copyTo(band.row(lastRow + m));
        }
        nextRow = lastRow + 4;
    }
    for (cv::Vec2f& t : backTexCoords) {
        t[0] = t[0] / static_cast<float>(width - 1);
        t[1] = 1.0f - t[1] / static_cast<float>(height - 1);
    }
}

}  // namespace ORV_STEREO
