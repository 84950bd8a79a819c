#pragma once
// Posts a member-function call with copied arguments to a QObject's own
// thread. The call is dropped when the object is gone by the time its thread
// handles it (Qt discards the posted events of a deleted object).

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace VCam {

namespace detail {

// The posted call. No receiver handles the event's type, so Qt deletes it on the target's
// thread right after delivering it, and the call runs then; an event Qt drops elsewhere (its
// target deleted, or its thread ended first) runs nothing.
class AsyncEvent : public QEvent {
public:
    AsyncEvent(QObject* target, std::function<void()> call)
        : QEvent(eventType()), target_(target), call_(std::move(call)) {}
    ~AsyncEvent() override {
        if (target_ && target_->thread() == QThread::currentThread() && call_)
            call_();
    }
    AsyncEvent(const AsyncEvent&) = delete;
    AsyncEvent& operator=(const AsyncEvent&) = delete;

    static QEvent::Type eventType() {
        static const auto TYPE = static_cast<QEvent::Type>(QEvent::registerEventType());
        return TYPE;
    }

private:
    QPointer<QObject> target_;
    std::function<void()> call_;
};

}  // namespace detail

template <class T, class... Params, class... Args>
void callAsync(T* object, void (T::*method)(Params...), Args&&... args) {
    if (!object)
        return;
    QPointer<T> guard(object);
    QCoreApplication::postEvent(
        object, new detail::AsyncEvent(
                    object, [guard, method,
                             arguments = std::make_tuple(std::decay_t<Args>(std::forward<Args>(args))...)]() mutable {
                        if (T* target = guard.data())
                            std::apply([&](auto&... a) { (target->*method)(a...); }, arguments);
                    }));
}

}  // namespace VCam
