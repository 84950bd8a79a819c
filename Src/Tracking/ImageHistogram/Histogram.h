#pragma once
// Four 256-bin counts per bin (red, green, blue and the integer mean of the
// three), their cumulative counts and statistics of the mean channel, plus a
// small GL visualiser that draws one channel's bars with marker lines for the
// average, the 70th percentile and the root mean square into a texture.

#include "Src/Common/Geometry/Glh.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace BV {

class TextureOpenGL;

class Histogram {
public:
    enum class Channel : std::uint32_t { Red = 0, Green = 1, Blue = 2, Intensity = 3 };
    static constexpr std::size_t CHANNEL_COUNT = 4;
    using Counts = std::array<std::uint32_t, CHANNEL_COUNT>;

    // `size` bins; `width` x `height` is the sampling grid of the subclasses.
    // Makes the visualiser's GL objects: needs a current GL context.
    Histogram(std::uint32_t size, std::uint32_t width, std::uint32_t height);
    virtual ~Histogram();
    Histogram(const Histogram&) = delete;
    Histogram& operator=(const Histogram&) = delete;

    void clear();
    std::uint32_t getSize() const { return size_; }
    std::uint32_t getWidth() const { return width_; }
    std::uint32_t getHeight() const { return height_; }

    std::uint32_t count(Channel channel, std::uint32_t bin) const { return bins_[bin][index(channel)]; }
    std::uint32_t cumulative(Channel channel, std::uint32_t bin) const { return cdf_[bin][index(channel)]; }
    std::uint32_t cdfMin(Channel channel) const { return cdfMin_[index(channel)]; }

    // Running sums per channel; a channel's cdfMin keeps the first non-zero one
    // until clear.
    void computeCDF();
    // Statistics of the Intensity channel over the width x height samples.
    std::uint32_t calculateAverage() const;
    // Weighted by bin value: the bin before the first whose share of the
    // weighted total passes `percent`; size - 1 when none does.
    std::uint32_t calculatePercentile(std::uint32_t percent) const;
    std::uint32_t calculateRootMeanSquare() const;
    // Intensity becomes a third of the three colour counts, rounded.
    void averageRGB();

    // Two points per bin, hanging from the top of clip space and scaled so that
    // the largest count (at most maxNorm) spans the full height.
    void getNormalizedLines(Channel channel, std::vector<glh::vec2>& lines, std::uint32_t maxNorm) const;
    // A full-height line at bin / 255 across clip space in the bound target.
    void drawVerticalLine(std::uint32_t bin, const glh::vec4& color);
    // Draws the channel's bars and the three marker lines into the histogram
    // texture, then that texture over `target`, on the histogram's context.
    void visualize(Channel channel, std::uint32_t target, std::uint32_t targetWidth, std::uint32_t targetHeight,
                   bool blend);

protected:
    static constexpr std::size_t index(Channel channel) { return static_cast<std::size_t>(channel); }
    std::uint32_t size_;
    std::uint32_t width_;
    std::uint32_t height_;
    std::vector<Counts> bins_;

private:
    friend struct HistogramInspection;
    class VisualizeShader;
    struct Visualizer;

    std::vector<Counts> cdf_;
    Counts cdfMin_{};
    std::unique_ptr<Visualizer> visualizer_;
};

}  // namespace BV
