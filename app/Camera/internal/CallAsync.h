#pragma once
// Posts a member-function call with copied arguments to a QObject's own
// thread. The call is dropped when the object is gone by the time its thread
// handles it (Qt discards the posted events of a deleted object).

#include <QMetaObject>
#include <QPointer>
#include <tuple>
#include <type_traits>

namespace VCam {

template <class T, class... Params, class... Args>
void callAsync(T* object, void (T::*method)(Params...), Args&&... args) {
    if (!object)
        return;
    QPointer<T> guard(object);
    QMetaObject::invokeMethod(
        object,
        [guard, method, arguments = std::make_tuple(std::decay_t<Args>(std::forward<Args>(args))...)]() mutable {
            if (T* target = guard.data())
                std::apply([&](auto&... a) { (target->*method)(a...); }, arguments);
        },
        Qt::QueuedConnection);
}

}  // namespace VCam
