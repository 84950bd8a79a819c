#pragma once
// The camera picture's brightness histogram as scripts read it: the bins and cumulative
// counts of the frame's histogram tracker with its statistics, and a percentile computed
// here. Every update keeps a copy of the frame's histogram section (the frame's own data
// ends with the frame); until the first one, and after a frame without tracking data,
// every reading throws.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Diorel/ScriptObjects/AbstractData.h"

namespace BV {
class TrackingData;
}

namespace BV::Diorel::Components {

class HistogramData final : public AbstractData {
public:
    static constexpr std::string_view typeNameString = "HistogramData";

    ~HistogramData() override;
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || AbstractData::isOfType(name);
    }

    // Null forgets the last frame.
    void setTrackingData(const TrackingData* data);

    // The first bin at which the running count reaches `fraction` of the total; the
    // number of bins when none does; fraction x 255 without bins.
    std::uint32_t nthPercintile(double fraction) const;
    std::uint32_t getCdfMin() const;
    // 128 without bins.
    std::uint32_t getAverage() const;
    std::uint32_t getRootMeanSquare() const;
    float getBrightness() const;
    const std::vector<std::int32_t>& getHistogram();
    std::int32_t getHistogramSize() const;
    const std::vector<std::int32_t>& getCdf();
    std::int32_t getCdfSize() const;

    // Members at level 25; the four properties refuse every assignment.
    // What scripts writing the read-only statistics reach: always throws.
    template <typename T>
    void dummySetter(const T& value);

    static void bindScript(Scripting::Binder& binder);

private:
    struct Section {
        std::vector<std::uint32_t> histogram;
        std::vector<std::uint32_t> cdf;
        std::uint32_t cdfMin = 0;
        std::uint32_t average = 0;
        std::uint32_t rootMeanSquare = 0;
        float brightness = 0.0f;
    };
    const Section& require(const char* operation) const;

    std::optional<Section> frame_;
    std::vector<std::int32_t> histogramCache_;
    std::vector<std::int32_t> cdfCache_;
};

}  // namespace BV::Diorel::Components
