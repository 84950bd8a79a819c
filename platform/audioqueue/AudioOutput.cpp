/*
 * Runs one mixer thread that sums the attached sources into fixed blocks and writes them to a
 * sink, whose blocking write sets the pace. The first attach opens the sink and starts the thread;
 * the detach that empties the list stops and joins it. Locks are taken in the order lifecycle,
 * renderLock, lock, and the mixer never takes lifecycle, because detach joins it while holding
 * that one. Recording collects played samples under its own lock and wakes those waiting for them.
 */
#include "platform/audioqueue/AudioOutput.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace Platform::AudioQueue {

namespace {

// Guards sinkMaker, which is set through a static function and so belongs to no queue's state.
std::mutex makerMutex;
std::function<std::unique_ptr<IOutputSink>()> sinkMaker;

std::unique_ptr<IOutputSink> openSink() {
    std::unique_ptr<IOutputSink> sink;
    {
        std::lock_guard<std::mutex> guard(makerMutex);
        // The maker runs with makerMutex held, so it must not call setSinkMakerForTesting itself.
        // An empty maker, or one that returns null, falls through to the choice by environment.
        if (sinkMaker)
            sink = sinkMaker();
    }
    if (!sink) {
        // An unset variable and an empty one both mean "default".
        const char* device = std::getenv("QUOR_AUDIO_DEVICE");
        const std::string name = device && *device ? device : "default";
        sink = name == "null" ? makeNullSink() : makeAlsaSink(name);
    }
    if (sink && sink->open())
        return sink;
    // No device (a machine without sound, a build server): play into the void.
    sink = makeNullSink();
    sink->open();
    return sink;
}

}  // namespace

struct OutputQueue::State {
    std::mutex lifecycle;   // serialises opening and closing the device
    std::mutex lock;        // sources, running, deviceName
    std::mutex renderLock;  // held by the mixer for a whole pass over the sources
    std::vector<std::pair<Token, std::shared_ptr<IRenderSource>>> sources;
    Token nextToken = 1;
    bool running = false;
    std::string deviceName;
    std::thread thread;

    void mix(std::unique_ptr<IOutputSink> sink) {
        std::vector<float> block(static_cast<std::size_t>(OutputFormat::BLOCK_FRAMES) * OutputFormat::CHANNELS);
        for (;;) {
            // Sources add into the block, so it has to start from silence or the previous pass
            // would be heard again.
            std::fill(block.begin(), block.end(), 0.0f);
            const auto heardAt = std::chrono::steady_clock::now() + sink->latency();
            {
                std::lock_guard<std::mutex> pass(renderLock);
                // Copying the pointers lets rendering go on without holding lock, so attach and
                // sourceCount don't wait for it. A source attached during a pass is first heard in
                // the next.
                std::vector<std::shared_ptr<IRenderSource>> playing;
                {
                    std::lock_guard<std::mutex> guard(lock);
                    // Leaves the outer loop, releasing both locks on the way to closing the sink.
                    if (!running)
                        break;
                    for (const auto& entry : sources)
                        playing.push_back(entry.second);
                }
                for (const auto& source : playing)
                    source->render(block.data(), OutputFormat::BLOCK_FRAMES, heardAt);
            }  // the sources' references go inside the pass: detach waits for them
            // Sums can pass full scale: 0.8 and 0.7 make 1.5, which is cut to 1.0.
            for (float& sample : block)
                sample = std::clamp(sample, -1.0f, 1.0f);
            if (!sink->write(block.data(), OutputFormat::BLOCK_FRAMES)) {
                // The device went away: go on into the void so the clocks keep running.
                sink->close();
                sink = makeNullSink();
                sink->open();
                std::lock_guard<std::mutex> guard(lock);
                deviceName = sink->name();
            }
        }
        sink->close();
    }
};

OutputQueue::OutputQueue() : state_(std::make_shared<State>()) {}
OutputQueue::~OutputQueue() = default;

OutputQueue& OutputQueue::shared() {
    // Never destroyed: players may still detach while the process exits.
    static OutputQueue* queue = new OutputQueue();
    return *queue;
}

OutputQueue::Token OutputQueue::attach(std::shared_ptr<IRenderSource> source) {
    State& state = *state_;
    // Held through the opening of the device, so two simultaneous first attaches can't both start
    // a thread.
    std::lock_guard<std::mutex> life(state.lifecycle);
    Token token = 0;
    bool start = false;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        token = state.nextToken++;
        state.sources.emplace_back(token, std::move(source));
        start = !state.running;
    }
    if (start) {
        // Opened without holding lock, so deviceName and sourceCount stay responsive while a
        // device is slow to open.
        std::unique_ptr<IOutputSink> sink = openSink();
        {
            std::lock_guard<std::mutex> guard(state.lock);
            // Must be set before the thread starts, or its first pass would see false and end.
            state.running = true;
            state.deviceName = sink->name();
        }
        State* raw = &state;
        // The raw pointer stays good because the queue is never destroyed and detach joins the
        // thread.
        state.thread = std::thread([raw, sink = std::move(sink)]() mutable { raw->mix(std::move(sink)); });
    }
    return token;
}

void OutputQueue::detach(Token token) {
    State& state = *state_;
    std::lock_guard<std::mutex> life(state.lifecycle);
    bool last = false;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        auto& sources = state.sources;
        // An unknown token removes nothing. A pass that begins after this no longer copies the
        // source; the wait on renderLock below covers one that already had.
        sources.erase(
            std::remove_if(sources.begin(), sources.end(), [&](const auto& entry) { return entry.first == token; }),
            sources.end());
        last = sources.empty() && state.running;
        if (last)
            state.running = false;
    }
    { std::lock_guard<std::mutex> pass(state.renderLock); }  // a pass that still holds the source ends
    if (last && state.thread.joinable()) {
        // Joining under lifecycle means a following attach opens its device only after this one is
        // closed.
        state.thread.join();
        std::lock_guard<std::mutex> guard(state.lock);
        // Cleared after the join, since the mixer may still store a new name when a write fails.
        state.deviceName.clear();
    }
}

std::string OutputQueue::deviceName() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->deviceName;
}

std::size_t OutputQueue::sourceCount() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->sources.size();
}

void OutputQueue::setSinkMakerForTesting(std::function<std::unique_ptr<IOutputSink>()> maker) {
    std::lock_guard<std::mutex> guard(makerMutex);
    sinkMaker = std::move(maker);
}

// --- recording -----------------------------------------------------------------

std::uint64_t Recording::frameCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return samples_.size() / OutputFormat::CHANNELS;
}

std::vector<float> Recording::samples(std::uint64_t from, std::uint64_t to) const {
    std::lock_guard<std::mutex> guard(lock_);
    const std::uint64_t count = samples_.size() / OutputFormat::CHANNELS;
    // With 100 frames recorded, a request for 90 to 200 becomes 90 to 100 and returns 20 floats. A
    // start at or past the end gives an empty vector.
    to = std::min(to, count);
    if (from >= to)
        return {};
    return std::vector<float>(samples_.begin() + static_cast<std::ptrdiff_t>(from * OutputFormat::CHANNELS),
                              samples_.begin() + static_cast<std::ptrdiff_t>(to * OutputFormat::CHANNELS));
}

bool Recording::waitForFrames(std::uint64_t frames, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> guard(lock_);
    // Returns at once if enough is already recorded; otherwise the count is checked again at each
    // wake-up.
    return grown_.wait_for(guard, timeout, [&] { return samples_.size() / OutputFormat::CHANNELS >= frames; });
}

void Recording::append(const float* interleaved, std::uint32_t frames) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        samples_.insert(samples_.end(), interleaved,
                        interleaved + static_cast<std::size_t>(frames) * OutputFormat::CHANNELS);
    }
    // Wakes all waiters because each may be waiting for a different count.
    grown_.notify_all();
}

}  // namespace Platform::AudioQueue
