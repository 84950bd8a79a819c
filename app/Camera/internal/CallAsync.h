#pragma once
// Posts a member-function call with copied arguments to a QObject's own
// thread. The call is dropped when the object is gone by the time its thread
// handles it (Qt discards the posted events of a deleted object).

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <tuple>
#include <type_traits>
#include <utility>

#include "Src/Common/Base/BlockRecycler.h"

namespace VCam {

namespace detail {

// The posted call. No receiver handles the event's type, so Qt deletes it on the target's
// thread right after delivering it, and the call runs then; an event Qt drops elsewhere (its
// target deleted, or its thread ended first) runs nothing.
class AsyncEvent : public QEvent {
public:
    explicit AsyncEvent(QObject* target) : QEvent(eventType()), target_(target) {}
    AsyncEvent(const AsyncEvent&) = delete;
    AsyncEvent& operator=(const AsyncEvent&) = delete;

    static QEvent::Type eventType() {
        static const auto TYPE = static_cast<QEvent::Type>(QEvent::registerEventType());
        return TYPE;
    }

protected:
    // The target still exists and this is its thread.
    bool deliverable() const { return target_ && target_->thread() == QThread::currentThread(); }

private:
    QPointer<QObject> target_;
};

// One call with its arguments, in a recycled block: posting costs no allocation once warm.
template <class T, class Method, class Arguments>
class AsyncCall final : public AsyncEvent, public BV::RecycledStorage<AsyncCall<T, Method, Arguments>> {
public:
    AsyncCall(T* target, Method method, Arguments arguments)
        : AsyncEvent(target), target_(target), method_(method), arguments_(std::move(arguments)) {}
    ~AsyncCall() override {
        if (deliverable())
            std::apply([this](auto&... a) { (target_->*method_)(a...); }, arguments_);
    }

private:
    T* target_;  // valid while the base's guard is set
    Method method_;
    Arguments arguments_;
};

}  // namespace detail

template <class T, class... Params, class... Args>
void callAsync(T* object, void (T::*method)(Params...), Args&&... args) {
    if (!object)
        return;
    using Arguments = std::tuple<std::decay_t<Args>...>;
    QCoreApplication::postEvent(object, new detail::AsyncCall<T, void (T::*)(Params...), Arguments>(
                                            object, method, Arguments(std::forward<Args>(args)...)));
}

}  // namespace VCam
