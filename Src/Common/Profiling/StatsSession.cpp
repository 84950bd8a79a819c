#include "Src/Common/Profiling/StatsSession.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "Src/Common/NumberText.h"
#include "Src/Common/StringFormat.h"

namespace BV {

namespace {
constexpr double NS_PER_MS = 1000000.0;
constexpr double NS_PER_S = 1000000000.0;
constexpr std::size_t MIN_FRAMES = 11;
constexpr std::int64_t STARTUP_NS = 3000000000LL;

double durationMs(const ProfilingMarkerStats::Sample& sample) {
    return static_cast<double>(sample.second - sample.first) / NS_PER_MS;
}

// Marker names in one fixed order (the table itself has none).
std::vector<const std::string*> sortedNames(const std::unordered_map<std::string, ProfilingMarkerStats>& markers) {
    std::vector<const std::string*> names;
    names.reserve(markers.size());
    for (const auto& [name, stats] : markers)
        names.push_back(&name);
    std::sort(names.begin(), names.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    return names;
}

const ProfilingMarkerStats* find(const std::unordered_map<std::string, ProfilingMarkerStats>& markers,
                                 const std::string& name) {
    auto found = markers.find(name);
    return found == markers.end() || found->second.samples.empty() ? nullptr : &found->second;
}

// JSON string content: quotes, backslashes and control characters escaped.
std::string escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20)
                    out += string_format("\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
                else
                    out += c;
        }
    }
    return out;
}

template <typename T>
void append(std::vector<std::uint8_t>& bytes, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i)));
}
}  // namespace

// ----- ProfilingMarkerStats

void ProfilingMarkerStats::addSample(std::int64_t begin, std::int64_t end) {
    if (samples.size() < MAX_SAMPLES) {
        samples.emplace_back(begin, end);
        return;
    }
    samples[ringIndex] = {begin, end};
    ringIndex = (ringIndex + 1) % MAX_SAMPLES;
}

void ProfilingMarkerStats::calculateStats() {
    std::stable_sort(samples.begin(), samples.end(),
                     [](const Sample& a, const Sample& b) { return a.first < b.first; });
    ringIndex = 0;
    std::vector<std::int64_t> durations;
    durations.reserve(samples.size());
    for (const Sample& sample : samples)
        durations.push_back(sample.second - sample.first);
    std::sort(durations.begin(), durations.end());
    const std::size_t n = durations.size();
    sampleCount = n;
    if (n == 0) {
        averageMs = stdevMs = p50Ms = p90Ms = 0.0;
        return;
    }
    std::int64_t sum = 0;
    for (std::int64_t d : durations)
        sum += d;
    const double mean = static_cast<double>(sum) / static_cast<double>(n);
    double variance = 0.0;
    for (std::int64_t d : durations)
        variance += (mean - static_cast<double>(d)) * (mean - static_cast<double>(d));
    variance /= static_cast<double>(n);
    averageMs = mean / NS_PER_MS;
    stdevMs = std::sqrt(variance) / NS_PER_MS;
    p50Ms = static_cast<double>(durations[5 * n / 10]) / NS_PER_MS;
    p90Ms = static_cast<double>(durations[9 * n / 10]) / NS_PER_MS;
}

std::pair<double, double> ProfilingMarkerStats::warmAverage(std::size_t k) const {
    if (k >= samples.size())
        return {-1.0, -1.0};
    const std::int64_t cutoff = samples[k].first;
    double skippedMs = 0.0;
    std::size_t skipped = 0;
    for (const Sample& sample : samples)
        if (sample.first < cutoff) {
            skippedMs += durationMs(sample);
            ++skipped;
        }
    const double kept = static_cast<double>(sampleCount) - static_cast<double>(skipped);
    if (kept <= 0.0)
        return {-1.0, -1.0};
    const double warm = (static_cast<double>(sampleCount) * averageMs - skippedMs) / kept;
    double squares = 0.0;
    for (const Sample& sample : samples)
        if (sample.first >= cutoff)
            squares += (durationMs(sample) - warm) * (durationMs(sample) - warm);
    return {warm, std::sqrt(squares / kept)};
}

// ----- StatsSession

void StatsSession::setStartTime(std::int64_t time) {
    if (startTime == UNSET_START || time < startTime)
        startTime = time;
}

void StatsSession::setEndTime(std::int64_t time) {
    if (endTime == UNSET_END || time > endTime)
        endTime = time;
}

void StatsSession::addSample(const std::string& scope, std::int64_t begin, std::int64_t end) {
    markers[scope].addSample(begin, end);
}

void StatsSession::calculateStats() {
    for (auto& [name, stats] : markers)
        stats.calculateStats();

    bool loadFound = false;
    std::int64_t loadStart = 0;
    results.LoadTime = results.LoadTimeAndFiveFrames = results.LoadTimeAndTwentyFrames = -1.0;
    for (const std::string* name : sortedNames(markers)) {
        const ProfilingMarkerStats& load = markers.at(*name);
        if (!name->starts_with("LoadEffect:") || load.samples.empty())
            continue;
        loadFound = true;
        loadStart = load.samples.back().first;
        const double duration = durationMs(load.samples.back());
        if (duration != 0.0) {
            results.LoadTime = duration;
            results.LoadTimeAndFiveFrames = results.LoadTimeAndTwentyFrames = 0.0;
        }
        break;
    }

    const ProfilingMarkerStats* turnOff = find(markers, "TurnOff");
    results.UnloadTime = turnOff ? durationMs(turnOff->samples.back()) : -1.0;

    const ProfilingMarkerStats* frames = find(markers, "Frame");
    if (frames && frames->samples.size() >= MIN_FRAMES) {
        calculateFrameFigures(*frames, loadFound, loadStart);
    } else {
        results.FPS = results.FPSWarm = results.LensFrame = results.LensFrameWarm = -1.0;
        results.LensFrameStdDev = results.LensFrameStdDevWarm = results.LensFrameStartup = -1.0;
        results.ScriptFrameUpdate = results.RatioSlowFrames = -1.0;
    }

    const ProfilingMarkerStats* gpuFrames = find(markers, "[GPU] Frame");
    if (gpuFrames && gpuFrames->samples.size() >= MIN_FRAMES) {
        results.LensGPUFrame = gpuFrames->warmAverage(1).first;
        results.LensGPUFrameWarm = gpuFrames->warmAverage(10).first;
    } else {
        results.LensGPUFrame = results.LensGPUFrameWarm = -1.0;
    }
    const ProfilingMarkerStats* apply = find(markers, "ApplyEffects");
    results.EngineUpdate = apply && apply->samples.size() >= 2 ? apply->warmAverage(1).first : -1.0;
    const ProfilingMarkerStats* track = find(markers, "Track");
    results.Tracking = track && track->samples.size() >= 2 ? track->warmAverage(1).first : -1.0;
}

void StatsSession::calculateFrameFigures(const ProfilingMarkerStats& frames, bool loadFound, std::int64_t loadStart) {
    const auto& f = frames.samples;
    const std::size_t n = f.size();
    if (loadFound) {
        results.LoadTimeAndFiveFrames = results.LoadTimeAndTwentyFrames = -1.0;
        std::size_t j = 0;
        while (j < n && f[j].second <= loadStart)
            ++j;
        if (j + 5 < n)
            results.LoadTimeAndFiveFrames = static_cast<double>(f[j + 5].second - loadStart) / NS_PER_MS;
        if (j + 20 < n)
            results.LoadTimeAndTwentyFrames = static_cast<double>(f[j + 20].second - loadStart) / NS_PER_MS;
    }
    auto rate = [&](std::size_t from) {
        const double seconds = static_cast<double>(f[n - 1].second - f[from].first) / NS_PER_S;
        return seconds > 0.0 ? static_cast<double>(n - from) / seconds : -1.0;
    };
    results.FPS = rate(1);
    results.FPSWarm = rate(10);
    std::tie(results.LensFrame, results.LensFrameStdDev) = frames.warmAverage(1);
    std::tie(results.LensFrameWarm, results.LensFrameStdDevWarm) = frames.warmAverage(10);

    results.LensFrameStartup = 0.0;
    if (startTime != UNSET_START) {
        double total = 0.0;
        std::size_t counted = 0;
        for (const auto& frame : f) {
            if (frame.first > startTime + STARTUP_NS)
                break;
            total += durationMs(frame);
            ++counted;
        }
        if (counted)
            results.LensFrameStartup = total / static_cast<double>(counted);
    }

    const double slow = frames.averageMs + 1.5 * frames.stdevMs;
    std::size_t slowFrames = 0;
    for (const auto& frame : f)
        if (durationMs(frame) > slow)
            ++slowFrames;
    results.RatioSlowFrames = static_cast<double>(slowFrames) / static_cast<double>(n);

    results.ScriptFrameUpdate = -1.0;
    if (const ProfilingMarkerStats* scripts = find(markers, "ScriptUpdate")) {
        double total = 0.0;
        std::set<std::size_t> framesWithScripts;
        std::size_t remembered = 1;
        for (const auto& q : scripts->samples) {
            if (q.first < f[0].second)
                continue;
            total += durationMs(q);
            std::size_t at = remembered;
            do {
                if (f[at].first <= q.first && q.second <= f[at].second) {
                    framesWithScripts.insert(at);
                    remembered = at;
                    break;
                }
                at = (at + 1) % n;
            } while (at != remembered);
        }
        if (!framesWithScripts.empty())
            results.ScriptFrameUpdate = total / static_cast<double>(framesWithScripts.size());
    }
}

void StatsSession::finalize(ProfilingStatsListener* listener) {
    {
        std::lock_guard guard(mutex_);
        if (finalized_ || !openAsyncScopes.empty())
            return;
        calculateStats();
        finalized_ = true;
    }
    finalizedChanged_.notify_all();
    if (listener)
        listener->onSessionFinalized(this);
}

bool StatsSession::isFinalized() const {
    std::lock_guard guard(mutex_);
    return finalized_;
}

bool StatsSession::waitFinalized(std::chrono::milliseconds wait) const {
    std::unique_lock lock(mutex_);
    return finalizedChanged_.wait_for(lock, wait, [this] { return finalized_; });
}

std::string StatsSession::getResultJSON(std::chrono::milliseconds wait) const {
    if (!waitFinalized(wait))
        return {};
    const StatsResults& r = results;
    // Numbers are written without the C library's formatting so a comma locale cannot break the JSON.
    auto number = [](double value) { return NumberText::fixed(value); };
    const std::pair<const char*, double> figures[] = {
        {"LoadTime", r.LoadTime},
        {"LoadTimeAndFiveFrames", r.LoadTimeAndFiveFrames},
        {"LoadTimeAndTwentyFrames", r.LoadTimeAndTwentyFrames},
        {"UnloadTime", r.UnloadTime},
        {"LensFrame", r.LensFrame},
        {"LensFrameWarm", r.LensFrameWarm},
        {"LensFrameStdDev", r.LensFrameStdDev},
        {"LensFrameStdDevWarm", r.LensFrameStdDevWarm},
        {"FPS", r.FPS},
        {"FPSWarm", r.FPSWarm},
        {"LensGPUFrame", r.LensGPUFrame},
        {"LensGPUFrameWarm", r.LensGPUFrameWarm},
        {"LensFrameStartup", r.LensFrameStartup},
        {"RatioSlowFrames", r.RatioSlowFrames},
        {"ScriptFrameUpdate", r.ScriptFrameUpdate},
        {"EngineUpdate", r.EngineUpdate},
        {"Tracking", r.Tracking},
    };
    std::string json = "{\n";
    for (const auto& [key, value] : figures)
        json.append("\"").append(key).append("\":").append(number(value)).append(",\n");
    json.append("\"Recording\":").append(r.Recording ? "true" : "false").append(" ");
    if (const ProfilingMarkerStats* frames = find(markers, "Frame"))
        json.append(",\"LensFirstFrame\":").append(number(durationMs(frames->samples.front())));
    if (const ProfilingMarkerStats* network = find(markers, "MLNetwork"))
        json.append(",\"MLNetwork\":").append(number(network->averageMs));
    for (const std::string* name : sortedNames(markers)) {
        const ProfilingMarkerStats& stats = markers.at(*name);
        json.append(",\"").append(escaped(*name)).append("\":{\"samples\":").append(std::to_string(stats.sampleCount));
        json.append(",\"average_ms\":").append(number(stats.averageMs));
        json.append(",\"p50_ms\":").append(number(stats.p50Ms));
        json.append(",\"p90_ms\":").append(number(stats.p90Ms));
        json.append(",\"stdev_ms\":").append(number(stats.stdevMs)).append("}");
    }
    json += "}";
    return json;
}

std::vector<std::uint8_t> StatsSession::getResultBinary(std::chrono::milliseconds wait) const {
    std::vector<std::uint8_t> bytes;
    if (!waitFinalized(wait))
        return bytes;
    for (const std::string* name : sortedNames(markers)) {
        const ProfilingMarkerStats& stats = markers.at(*name);
        append<std::uint32_t>(bytes, static_cast<std::uint32_t>(name->size()));
        bytes.insert(bytes.end(), name->begin(), name->end());
        append<std::uint32_t>(bytes, static_cast<std::uint32_t>(stats.samples.size()));
        for (const auto& sample : stats.samples)
            append<std::int64_t>(bytes, sample.second - sample.first);
    }
    append<std::uint32_t>(bytes, 0);
    return bytes;
}

}  // namespace BV
