#pragma once
// Records the engine logger's lines while alive, then puts back the logger
// and the log-type mask that were there before. Safe to nest and to log into
// from any thread, also while the capture is being destroyed: a thread that
// took the capturing logger just before writes into storage the logger owns.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace BV {
class Logger;
}

namespace BV::Testing {

class LogCapture {
public:
    // The log types let through while capturing: error, warning, info and
    // debug by default; KEEP_MASK leaves the mask as it is.
    static constexpr int DEFAULT_MASK = 1 | 2 | 4 | 8;
    static constexpr int ALL_TYPES = DEFAULT_MASK | 16;  // with the user type
    static constexpr int KEEP_MASK = -1;
    // Plain lines, or lines with the engine's usual prefix (time, type, place).
    enum class Decoration { None, Engine };

    explicit LogCapture(int mask = DEFAULT_MASK, Decoration decoration = Decoration::None);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    struct Line {
        unsigned type;
        std::string text;
    };
    std::vector<Line> entries() const;
    std::vector<std::string> lines() const;
    std::vector<unsigned> types() const;
    // How many lines contain `text`.
    std::size_t count(std::string_view text) const;
    void clear();

private:
    struct Store {
        std::mutex mutex;
        std::vector<Line> lines;
    };
    int previousMask_;
    std::shared_ptr<Logger> previous_;
    // Shared with the capturing logger, which other threads may still hold.
    std::shared_ptr<Store> store_ = std::make_shared<Store>();
};

}  // namespace BV::Testing
