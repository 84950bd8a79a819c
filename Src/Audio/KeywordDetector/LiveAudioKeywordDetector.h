#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class AudioFeatureExtractor;
class DnnFeatureProcessor;

// Listens for keywords in 8000 Hz mono samples: a worker pass every 250 ms
// turns the buffered samples into MFCC frames, runs the keyword network over
// the newest 100 or more and calls the keyword callback for every keyword
// whose score is above its threshold. Held by shared pointer; the worker
// holds it during a pass only, so a detector let go of ends its worker at the
// next pass, and the worker counts as background work the exit waits for.
class LiveAudioKeywordDetector : public std::enable_shared_from_this<LiveAudioKeywordDetector> {
public:
    using Task = std::function<void()>;
    using AsyncRunner = std::function<std::future<void>(Task)>;
    using KeywordCallback = std::function<void(std::string)>;
    using ScoreCallback = void (*)(std::string, float);
    using Sleeper = std::function<void(std::chrono::milliseconds)>;

    static constexpr std::chrono::milliseconds PASS_PERIOD{250};

    // Errors reading the model reach the caller; an empty keyword callback is
    // refused with std::invalid_argument.
    LiveAudioKeywordDetector(const std::string& modelPath, int sampleRate, std::vector<std::string> keywords,
                             std::vector<float> thresholds, int keywordCount, KeywordCallback callback);
    ~LiveAudioKeywordDetector();

    // Audio thread: appends samples; false when they do not fit (refused whole).
    bool copyAudioInputToInternalBuffer(const float* samples, int count);
    // Starts the worker unless it runs; a loop left over from an earlier start
    // ends at its next check.
    void startKeywordProcessor();
    // Does not wait: the loop ends at its next check.
    void stopKeywordProcessor();
    void setCallbackKeywordScore(ScoreCallback callback) { scoreCallback_ = callback; }

    // Runs the worker task; without one, a thread of its own (counted background work).
    AsyncRunner asyncRunner;
    // The wait before each pass; replaceable so a test can drive the passes.
    Sleeper sleeper = [](std::chrono::milliseconds period) { std::this_thread::sleep_for(period); };

private:
    bool stillRunning(std::uint64_t generation);
    void endAfterFailure(std::uint64_t generation, const char* what);
    // The worker task: one period's wait, then the worker loop.
    static void startKeywordProcessorThread_(const std::weak_ptr<LiveAudioKeywordDetector>& weak,
                                             std::uint64_t generation);
    // The worker loop: a pass, then a period's wait, until stopped, failed or let go of.
    static void processInputAndGetMatchScores_(const std::weak_ptr<LiveAudioKeywordDetector>& weak,
                                               std::uint64_t generation);
    // Waits one period without holding the detector; false once it is let go of.
    static bool waitPeriod(const std::weak_ptr<LiveAudioKeywordDetector>& weak);
    // False once the loop is to end.
    bool runPass(std::uint64_t generation);

    std::shared_ptr<AudioFeatureExtractor> featureExtractor_;
    std::shared_ptr<DnnFeatureProcessor> featureProcessor_;
    bool running_ = false;
    std::uint64_t generation_ = 0;
    std::mutex mutex_;
    std::vector<std::string> keywords_;
    std::vector<float> thresholds_;
    int keywordCount_;
    ScoreCallback scoreCallback_ = nullptr;
    KeywordCallback keywordCallback_;
    bool failureLogged_ = false;
};
