#pragma once
// GPU time between two points of one context's command stream, by two
// timestamp counters or one elapsed-time query, collected later without
// waiting; and a pool of such queries reused frame after frame. Without timer
// query support every call is a no-op and the pool hands out null.

#include <cstdint>
#include <deque>

namespace BV {

class GLRenderContext;

class GLTimestampQuery {
public:
    enum class State : std::uint32_t { Empty = 0, Created = 1, Started = 2, Stopped = 3, ResultReady = 4 };

    explicit GLTimestampQuery(GLRenderContext& context);

    void init();
    void deinit();
    // Records the start and the end point.
    void insert();
    void remove();
    // True once the result is read (or without support); false, changing
    // nothing, while the GPU has not reached the end point.
    bool tryGetResults();

    State state() const { return state_; }
    // GPU nanoseconds between the points; valid in ResultReady.
    std::uint64_t result() const { return result_; }
    std::uint32_t firstName() const { return names_[0]; }

private:
    int nameCount() const { return useTimestamps_ ? 2 : 1; }

    GLRenderContext* context_;
    bool supported_;
    bool useTimestamps_;
    State state_ = State::Empty;
    std::uint32_t names_[2] = {0, 0};
    std::uint64_t result_ = 0;
};

struct GLTimerQuery : GLTimestampQuery {
    using GLTimestampQuery::GLTimestampQuery;
    bool inUse = false;
};

class GLTimer {
public:
    explicit GLTimer(GLRenderContext& context);
    ~GLTimer();
    GLTimer(const GLTimer&) = delete;
    GLTimer& operator=(const GLTimer&) = delete;

    // A free query of the pool, in the state its last use left, or a new one;
    // null without timer query support.
    GLTimerQuery* allocQuery();
    // Gives the query back; its GL objects stay for the next user.
    void deallocQuery(GLTimerQuery* query);

    std::size_t poolSize() const { return pool_.size(); }

private:
    GLRenderContext* context_;
    bool supported_;
    bool useTimestamps_;
    std::deque<GLTimerQuery> pool_;  // grows only at its end: queries never move
};

}  // namespace BV
