/*
 * Swaps the engine's shared logger for one that appends each line to a mutex-guarded store, and
 * puts the earlier logger and mask back on destruction. The query methods lock that store and
 * return copies, so a caller can go through a result while other threads keep logging.
 */
#include "testing/engine/LogCapture.h"

#include "Src/Common/Logging.h"

namespace BV::Testing {

// The mask and logger are saved before either is replaced. Nested captures must end in reverse
// order, because each one puts back what it found here.
LogCapture::LogCapture(int mask, Decoration decoration)
    : previousMask_(brevantLogLevel), previous_(Logger::sharedLogger()) {
    if (mask != KEEP_MASK)
        BVSetLogLevel(mask);
    CallbackLogger::Decorator decorator;
    if (decoration == Decoration::Engine)
        decorator = &DefaultLogger::decorator;
    Logger::setSharedLogger(std::make_shared<CallbackLogger>(
        [store = store_](unsigned type, const char* line) {
            std::lock_guard lock(store->mutex);
            store->lines.push_back({type, line});
        },
        std::move(decorator)));
}

LogCapture::~LogCapture() {
    Logger::setSharedLogger(previous_);
    BVSetLogLevel(previousMask_);
}

std::vector<LogCapture::Line> LogCapture::entries() const {
    std::lock_guard lock(store_->mutex);
    return store_->lines;
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(store_->mutex);
    std::vector<std::string> texts;
    texts.reserve(store_->lines.size());
    for (const Line& line : store_->lines)
        texts.push_back(line.text);
    return texts;
}

std::vector<unsigned> LogCapture::types() const {
    std::lock_guard lock(store_->mutex);
    std::vector<unsigned> types;
    types.reserve(store_->lines.size());
    for (const Line& line : store_->lines)
        types.push_back(line.type);
    return types;
}

std::size_t LogCapture::count(std::string_view text) const {
    std::lock_guard lock(store_->mutex);
    std::size_t n = 0;
    // Adds 0 or 1 for a line, so a line holding the text twice counts once.
    for (const Line& line : store_->lines)
        n += line.text.find(text) != std::string::npos;
    return n;
}

void LogCapture::clear() {
    std::lock_guard lock(store_->mutex);
    store_->lines.clear();
}

}  // namespace BV::Testing
