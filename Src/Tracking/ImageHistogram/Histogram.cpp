/*
 * Keeps per-bin counts for four channels, derives cumulative counts and intensity statistics from
 * them, and draws them with GL. A subclass fills the bins, then computeCDF accumulates them; the
 * statistics read the bins directly and divide by the full grid size. Drawing happens in two
 * passes, first bars and markers into a private texture, then that texture onto the caller's
 * target.
 */
#include "Src/Tracking/ImageHistogram/Histogram.h"

#include "Src/Tracking/ImageHistogram/internal/HistogramInspection.h"

#include "Src/OpenGL/GLProfilingScope.h"
#include "Src/OpenGL/CommonShaders/ShDrawTexture.h"
#include "Src/OpenGL/FrameBuffer/FrameBuffer.h"
#include "Src/OpenGL/Textures/TextureOpenGL.h"
#include "Src/OpenGL/shadersUtils.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>

namespace BV {

namespace {

constexpr const char* SHADER_PATH = "/shaders/histogram/visualize.glsl";
// Caps the count that fills the full height. A bin of 500 still draws half height when another bin
// holds 30000.
constexpr std::uint32_t BAR_MAX_NORM = 1000;
constexpr std::uint32_t MARKER_PERCENT = 70;

// Reports through known whether the channel has a colour, so that visualize can skip the uniform
// upload for a value outside the enum.
glh::vec4 barColor(Histogram::Channel channel, bool& known) {
    known = true;
    switch (channel) {
        case Histogram::Channel::Red: return {1, 0, 0, 0.75f};
        case Histogram::Channel::Green: return {0, 1, 0, 0.75f};
        case Histogram::Channel::Blue: return {0, 0, 1, 0.75f};
        case Histogram::Channel::Intensity: return {1, 1, 1, 0.75f};
    }
    known = false;
    return {};
}

}  // namespace

class Histogram::VisualizeShader : public Shader {
public:
    VisualizeShader() = default;
    ShaderAttribute atbPosition{this, "vec2", "atbPosition"};
    ShaderUniform color{this, "vec4", "color"};
};

// Holds the GL objects and the line buffer reused by each visualize call. The private texture has
// one column and one row per bin, while the target framebuffer starts as 1 x 1 and gets the
// caller's texture attached at draw time.
struct Histogram::Visualizer {
    explicit Visualizer(std::uint32_t size)
        : drawTexture(false, ""),
          targetFrameBuffer(FrameBuffer::createUniquePtr(1, 1, false)),
          histogramFrameBuffer(FrameBuffer::createUniquePtr(static_cast<int>(size), static_cast<int>(size), false)),
          histogramTexture(std::make_shared<TextureOpenGL>(static_cast<int>(size), static_cast<int>(size), 0,
                                                           ColorSpace::RGBA, OpenGL::TextureDataType::UnsignedByte)) {
        shader.createFromFile(SHADER_PATH, true);
    }

    VisualizeShader shader;
    ShDrawTexture drawTexture;
    FrameBuffer::UniquePtr targetFrameBuffer;
    FrameBuffer::UniquePtr histogramFrameBuffer;
    std::shared_ptr<TextureOpenGL> histogramTexture;
    std::vector<glh::vec2> lines;
};

Histogram::Histogram(std::uint32_t size, std::uint32_t width, std::uint32_t height)
    : size_(size),
      width_(width),
      height_(height),
      bins_(size, Counts{}),
      cdf_(size, Counts{}),
      visualizer_(std::make_unique<Visualizer>(size)) {}

// Defined here because destroying the unique pointer needs the complete Visualizer type, which the
// header only declares.
Histogram::~Histogram() = default;

void Histogram::clear() {
    std::fill(bins_.begin(), bins_.end(), Counts{});
    std::fill(cdf_.begin(), cdf_.end(), Counts{});
    // This reset is required: computeCDF writes a minimum only while it is zero, so an old value
    // would otherwise survive into the next frame.
    cdfMin_ = Counts{};
}

void Histogram::computeCDF() {
    for (std::size_t channel = 0; channel < CHANNEL_COUNT; ++channel) {
        std::uint32_t running = 0;
        for (std::uint32_t bin = 0; bin < size_; ++bin) {
            running += bins_[bin][channel];
            cdf_[bin][channel] = running;
            // Counts 0, 0, 5, 3 give running sums 0, 0, 5, 8 and a minimum of 5. A channel without
            // counts keeps 0.
            if (cdfMin_[channel] == 0)
                cdfMin_[channel] = running;
        }
    }
}

std::uint32_t Histogram::calculateAverage() const {
    // The divisor is the grid size, not the number of counts present, so the result is a true mean
    // only when every grid sample was counted.
    const std::uint32_t samples = width_ * height_;
    if (size_ < 2 || samples == 0)
        return 0;
    std::uint32_t sum = 0;
    // Starts at 1 because bin 0 adds nothing to a sum weighted by bin value.
    for (std::uint32_t bin = 1; bin < size_; ++bin)
        sum += bin * bins_[bin][index(Channel::Intensity)];
    return static_cast<std::uint32_t>(std::lround(static_cast<double>(sum) / samples));
}

std::uint32_t Histogram::calculateRootMeanSquare() const {
    const std::uint32_t samples = width_ * height_;
    if (size_ < 2 || samples == 0)
        return 0;
    // On a 256 x 256 grid with 256 bins the largest sum is 255 * 255 * 65536 = 4261478400, which
    // just fits in 32 bits. A larger grid or more bins would need a wider type.
    std::uint32_t sum = 0;
    for (std::uint32_t bin = 1; bin < size_; ++bin)
        sum += bin * bin * bins_[bin][index(Channel::Intensity)];
    // The cast truncates, unlike the rounding in calculateAverage: a mean square of 21250 has the
    // root 145.77 and gives 145.
    return static_cast<std::uint32_t>(std::sqrt(static_cast<double>(sum) / samples));
}

std::uint32_t Histogram::calculatePercentile(std::uint32_t percent) const {
    if (size_ < 2)
        return size_ - 1;
    std::uint32_t total = 0;
    for (std::uint32_t bin = 1; bin < size_; ++bin)
        total += bin * bins_[bin][index(Channel::Intensity)];
    if (total == 0)  // nothing above bin 0: no share can pass
        return size_ - 1;
    std::uint32_t running = 0;
    for (std::uint32_t bin = 1; bin < size_; ++bin) {
        running += bin * bins_[bin][index(Channel::Intensity)];
        // The comparison is strict. With seven samples in bin 10 and one in bin 30 the total is
        // 100; at 70 percent, bin 10 reaches exactly 70 and does not pass, so bin 30 does and the
        // result is 29.
        if (100.0 * running / total > percent)
            return bin - 1;
    }
    return size_ - 1;
}

// Averages the three counts within one bin, which differs from binning each pixel's mean: a single
// pixel of 30, 60, 90 leaves a third in three bins, each rounding to 0. The cumulative counts are
// not updated here.
void Histogram::averageRGB() {
    for (Counts& counts : bins_) {
        const std::uint32_t sum =
            counts[index(Channel::Red)] + counts[index(Channel::Green)] + counts[index(Channel::Blue)];
        counts[index(Channel::Intensity)] =
            static_cast<std::uint32_t>(std::lround(static_cast<float>(sum) * 0.33333334f));
    }
}

void Histogram::getNormalizedLines(Channel channel, std::vector<glh::vec2>& lines, std::uint32_t maxNorm) const {
    std::uint32_t peak = 0;
    for (const Counts& counts : bins_)
        peak = std::max(peak, counts[index(channel)]);
    // Counts above the cap produce end points below -1, which GL clips at the bottom edge.
    peak = std::min(peak, maxNorm);
    // An empty channel (or maxNorm 0) draws bars of no height rather than dividing by zero.
    const float norm = peak == 0 ? 1.0f : static_cast<float>(peak);
    lines.resize(2 * static_cast<std::size_t>(size_));
    for (std::uint32_t bin = 0; bin < size_; ++bin) {
        const float x = static_cast<float>(bin) / static_cast<float>(size_) * 2.0f - 1.0f;
        lines[2 * bin] = {x, 1.0f};
        // With a norm of 1000, a count of 250 ends at y = 0.5, a quarter of the way down.
        lines[2 * bin + 1] = {x, 1.0f - 2.0f * static_cast<float>(bins_[bin][index(channel)]) / norm};
    }
}

void Histogram::drawVerticalLine(std::uint32_t bin, const glh::vec4& color) {
    BV_GL_PROFILE_SCOPE();
    VisualizeShader& shader = visualizer_->shader;
    // Bin 0 lands on the left edge, bin 255 on the right edge and bin 125 just left of the centre,
    // at about -0.02.
    const float x = static_cast<float>(bin) / 255.0f * 2.0f - 1.0f;
    const glh::vec2 points[2] = {{x, -1.0f}, {x, 1.0f}};
    // The shader stays bound on return; visualize unbinds it after the last marker.
    shader.bind();
    shader.setAttribute(shader.atbPosition.location, points);
    if (shader.color.location != -1)
        glUniform4f(shader.color.location, color.x, color.y, color.z, color.w);
    OpenGL::markDrawCall();
    glDrawArrays(GL_LINES, 0, 2);
}

void Histogram::visualize(Channel channel, std::uint32_t target, std::uint32_t targetWidth, std::uint32_t targetHeight,
                          bool blend) {
    BV_GL_PROFILE_SCOPE();
    Visualizer& v = *visualizer_;
    getNormalizedLines(channel, v.lines, BAR_MAX_NORM);

    v.histogramFrameBuffer->bind(GL_FRAMEBUFFER);
    v.histogramFrameBuffer->attachColorBVTexture(v.histogramTexture.get());
    v.shader.bind();
    v.shader.setAttribute(v.shader.atbPosition.location, v.lines.data());
    bool known = false;
    const glh::vec4 color = barColor(channel, known);
    if (known && v.shader.color.location != -1)
        glUniform4f(v.shader.color.location, color.x, color.y, color.z, color.w);
    // The background alpha of 0.75 is stored in the texture, so a blended second pass keeps a
    // quarter of the target: a target value of 200 becomes 50.
    glClearColor(0.0f, 0.0f, 0.0f, 0.75f);
    glClear(GL_COLOR_BUFFER_BIT);
    OpenGL::markDrawCall();
    glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(v.lines.size()));

    // Markers come after the bars so that they stay visible. Where they share a column the later
    // one wins, the root mean square last.
    drawVerticalLine(calculateAverage(), {1, 0, 0, 1});
    drawVerticalLine(calculatePercentile(MARKER_PERCENT), {0, 1, 0, 1});
    drawVerticalLine(calculateRootMeanSquare(), {0, 0, 1, 1});

    Shader::unbind();
    v.histogramFrameBuffer->unbind(GL_FRAMEBUFFER);
    v.targetFrameBuffer->bind(GL_FRAMEBUFFER);
    v.targetFrameBuffer->attachColorTexture(target);
    // The second pass needs the target's own size as its viewport. It is not put back afterwards.
    glViewport(0, 0, static_cast<GLsizei>(targetWidth), static_cast<GLsizei>(targetHeight));
    if (blend) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBlendEquation(GL_FUNC_ADD);
    }
    v.drawTexture.renderTexture(v.histogramTexture->getTextureId(), Common::Graphics::TextureOrientation{}, 0.0f);
    if (blend)
        glDisable(GL_BLEND);
    v.targetFrameBuffer->unbind(GL_FRAMEBUFFER);
}

// Returns a shared pointer by value, so the texture object can outlive the histogram.
std::shared_ptr<TextureOpenGL> HistogramInspection::histogramTexture(const Histogram& histogram) {
    return histogram.visualizer_->histogramTexture;
}

}  // namespace BV
