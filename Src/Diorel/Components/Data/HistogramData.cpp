/*
 * Holds a copy of one frame's histogram section and answers script queries from it.
 * setTrackingData replaces or clears the copy, and every reading goes through require, which
 * throws while there is none. The array getters convert the unsigned counts into signed member
 * caches, and the script properties pair each getter with a setter that throws.
 */
#include "Src/Diorel/Components/Data/HistogramData.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Tracking/TrackingData.h"

namespace BV::Diorel::Components {

namespace {
constexpr std::uint32_t AVERAGE_WITHOUT_BINS = 128;
constexpr const char* READ_ONLY = "[CORE][InputImageHistogramSystem] Trying to set read-only property\n";
}  // namespace

HistogramData::~HistogramData() = default;

template <typename T>
void HistogramData::dummySetter(const T&) {
    throw Exception(READ_ONLY);
}
// The template's body lives in this file, so each value type that a property setter uses must be
// instantiated here; another type would fail to link.
template void HistogramData::dummySetter<std::uint32_t>(const std::uint32_t&);
template void HistogramData::dummySetter<float>(const float&);

void HistogramData::setTrackingData(const TrackingData* data) {
    if (!data) {
        frame_.reset();
        return;
    }
    // The values must follow the field order of Section. The minimum, average and root mean square
    // share one type, so swapping them would compile unnoticed.
    frame_ = Section{data->histogram, data->cdf, data->cdfMin, data->average, data->rootMeanSquare, data->brightness};
}

// The operation name only completes the error text: "getCdf" ends it with "before calling
// getCdf()". The returned reference is valid until the next setTrackingData.
const HistogramData::Section& HistogramData::require(const char* operation) const {
    if (!frame_)
        throw Exception(std::string("[CORE][HistogramData] no tracking data provided before calling ") + operation +
                        "()\n");
    return *frame_;
}

// With bins 2, 3, 5 and fraction 0.5 the total is 10 and the threshold 5; the running count goes
// 2, then 5, so the result is bin 1. Without bins, 0.5 gives 127.5, cut to 127.
std::uint32_t HistogramData::nthPercintile(double fraction) const {
    const Section& frame = require("nthPercintile");
    if (frame.histogram.empty())
        return static_cast<std::uint32_t>(fraction * 255.0);
    std::uint32_t total = 0;
    for (std::uint32_t count : frame.histogram)
        total += count;
    const double threshold = total * fraction;
    std::uint32_t running = 0;
    for (std::size_t bin = 0; bin < frame.histogram.size(); ++bin) {
        running += frame.histogram[bin];
        // A threshold of 0 is met by the first bin even if that bin is empty, so fraction 0 or a
        // histogram of zeros gives 0. A fraction above 1 is not reached when there are counts, and
        // the loop runs out.
        if (static_cast<double>(running) >= threshold)
            return static_cast<std::uint32_t>(bin);
    }
    return static_cast<std::uint32_t>(frame.histogram.size());
}

std::uint32_t HistogramData::getCdfMin() const { return require("getCdfMin").cdfMin; }

std::uint32_t HistogramData::getAverage() const {
    const Section& frame = require("getAverage");
    return frame.histogram.empty() ? AVERAGE_WITHOUT_BINS : frame.average;
}

std::uint32_t HistogramData::getRootMeanSquare() const { return require("getRootMeanSquare").rootMeanSquare; }
float HistogramData::getBrightness() const { return require("getBrightness").brightness; }

// Refills the cache on each call, which is why the method is not const. The returned reference
// shows the new contents after the next call.
const std::vector<std::int32_t>& HistogramData::getHistogram() {
    const Section& frame = require("getHistogram");
    histogramCache_.assign(frame.histogram.begin(), frame.histogram.end());
    return histogramCache_;
}

std::int32_t HistogramData::getHistogramSize() const {
    return static_cast<std::int32_t>(require("getHistogramSize").histogram.size());
}

const std::vector<std::int32_t>& HistogramData::getCdf() {
    const Section& frame = require("getCdf");
    cdfCache_.assign(frame.cdf.begin(), frame.cdf.end());
    return cdfCache_;
}

std::int32_t HistogramData::getCdfSize() const { return static_cast<std::int32_t>(require("getCdfSize").cdf.size()); }

void HistogramData::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using Self = HistogramData;
    binder.beginClass<Self, AbstractData>("HistogramData", INTERNAL);
    binder.addExternalMethod(
        "nthPercintile", [](Self& h, double fraction) { return h.nthPercintile(fraction); }, INTERNAL);
    // One refusing setter per value type: the three whole-number properties share this one, and
    // brightness takes the float version below.
    const auto refusedCount = [](Self& h, std::uint32_t value) { h.dummySetter(value); };
    const auto refusedNumber = [](Self& h, float value) { h.dummySetter(value); };
    binder.addProperty(
        "cdfMin", [](Self& h) { return h.getCdfMin(); }, refusedCount, INTERNAL);
    binder.addProperty(
        "average", [](Self& h) { return h.getAverage(); }, refusedCount, INTERNAL);
    binder.addProperty(
        "rootMeanSquare", [](Self& h) { return h.getRootMeanSquare(); }, refusedCount, INTERNAL);
    binder.addProperty(
        "brightness", [](Self& h) { return h.getBrightness(); }, refusedNumber, INTERNAL);
    // The lambda's deduced return type drops the reference, so the binder receives its own copy of
    // the array and not the cache.
    binder.addExternalMethod(
        "getHistogramArray", [](Self& h) { return h.getHistogram(); }, INTERNAL);
    binder.addExternalMethod(
        "getHistogramArraySize", [](Self& h) { return h.getHistogramSize(); }, INTERNAL);
    binder.addExternalMethod(
        "getCdfArray", [](Self& h) { return h.getCdf(); }, INTERNAL);
    binder.addExternalMethod(
        "getCdfArraySize", [](Self& h) { return h.getCdfSize(); }, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
