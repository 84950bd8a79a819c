/*
 * Measures GPU time with GL queries and keeps the query objects in a pool for reuse. A query goes
 * through init, insert, remove and then tryGetResults, polled until it gives true; insert may then
 * start the next measurement on the same GL names. The pool calls init only on a query it has just
 * made, so a recycled one keeps its names. The pool's destructor still uses the context, which
 * must therefore outlive it.
 */
#include "Src/OpenGL/GLTimer.h"

#include "Src/OpenGL/GLRenderContext.h"

namespace BV {

namespace {
constexpr std::uint32_t GL_TIMESTAMP_VALUE = 0x8E28;
constexpr std::uint32_t GL_TIME_ELAPSED_VALUE = 0x88BF;
constexpr std::uint32_t GL_QUERY_RESULT_VALUE = 0x8866;
constexpr std::uint32_t GL_QUERY_RESULT_AVAILABLE_VALUE = 0x8867;
}  // namespace

GLTimestampQuery::GLTimestampQuery(GLRenderContext& context)
    : context_(&context),
      supported_(context.getShaderProfile().timerQueriesSupported),
      useTimestamps_(context.getShaderProfile().timestampsSupported) {}

void GLTimestampQuery::init() {
    if (supported_)
        context_->genQueries(nameCount(), names_);
    state_ = State::Created;
}

void GLTimestampQuery::deinit() {
    if (supported_) {
        context_->deleteQueries(nameCount(), names_);
        // Forget the names: GL may hand them out again, and the timer deletes
        // whatever a query still names.
        names_[0] = names_[1] = 0;
    }
    state_ = State::Empty;
}

void GLTimestampQuery::insert() {
    if (supported_) {
        // An elapsed-time query stays active until remove(), and GL allows one active query per
        // target, so in this mode two measurements must not overlap or nest.
        if (useTimestamps_)
            context_->queryCounter(names_[0], GL_TIMESTAMP_VALUE);
        else
            context_->beginQuery(GL_TIME_ELAPSED_VALUE, names_[0]);
    }
    state_ = State::Started;
}

void GLTimestampQuery::remove() {
    if (supported_) {
        if (useTimestamps_)
            context_->queryCounter(names_[1], GL_TIMESTAMP_VALUE);
        else
            context_->endQuery(GL_TIME_ELAPSED_VALUE);
    }
    state_ = State::Stopped;
}

bool GLTimestampQuery::tryGetResults() {
    // Without support the answer is true at once and the result stays 0, so a polling loop ends.
    if (state_ == State::ResultReady || !supported_)
        return true;
    std::uint32_t available = 0;
    // The end counter is issued last, so its availability covers the start counter too; asking
    // first keeps the reads below from stalling the CPU.
    context_->getQueryObjectuiv(names_[useTimestamps_ ? 1 : 0], GL_QUERY_RESULT_AVAILABLE_VALUE, &available);
    if (available == 0)
        return false;
    if (useTimestamps_) {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        context_->getQueryObjectui64v(names_[0], GL_QUERY_RESULT_VALUE, &start);
        context_->getQueryObjectui64v(names_[1], GL_QUERY_RESULT_VALUE, &end);
        // Counters of one context do not run backwards; a bad pair reads as 0.
        result_ = end >= start ? end - start : 0;
    } else {
        context_->getQueryObjectui64v(names_[0], GL_QUERY_RESULT_VALUE, &result_);
    }
    state_ = State::ResultReady;
    return true;
}

GLTimer::GLTimer(GLRenderContext& context)
    : context_(&context),
      supported_(context.getShaderProfile().timerQueriesSupported),
      useTimestamps_(context.getShaderProfile().timestampsSupported) {}

GLTimer::~GLTimer() {
    if (!supported_)
        return;
    // The inUse mark is not looked at: queries still handed out lose their GL names too, and
    // pointers to them die with the pool.
    for (GLTimerQuery& query : pool_)
        if (query.firstName() != 0)
            query.deinit();
}

GLTimerQuery* GLTimer::allocQuery() {
    if (!supported_)
        return nullptr;
    for (GLTimerQuery& query : pool_) {
        if (!query.inUse) {
            query.inUse = true;
            return &query;
        }
    }
    GLTimerQuery& made = pool_.emplace_back(*context_);
    made.inUse = true;
    made.init();
    return &made;
}

void GLTimer::deallocQuery(GLTimerQuery* query) {
    if (query != nullptr && supported_)
        query->inUse = false;
}

}  // namespace BV
