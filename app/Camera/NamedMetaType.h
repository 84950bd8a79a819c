#pragma once
// Declares a type to Qt's meta-type system under a name of our choosing, where
// Q_DECLARE_METATYPE would take the type's own spelling: the name is the one
// the signal signatures spell, and the type's only meta-type name.

#include <QMetaType>

#define QUOR_DECLARE_METATYPE_NAMED(TYPE, NAME)                                                     \
    QT_BEGIN_NAMESPACE                                                                              \
    template <>                                                                                     \
    struct QMetaTypeId<TYPE> {                                                                      \
        enum { Defined = 1 };                                                                       \
        static int qt_metatype_id() {                                                               \
            static QBasicAtomicInt metatypeId = Q_BASIC_ATOMIC_INITIALIZER(0);                      \
            if (const int id = metatypeId.loadAcquire())                                            \
                return id;                                                                          \
            const int newId = qRegisterMetaType<TYPE>(NAME, reinterpret_cast<TYPE*>(quintptr(-1))); \
            metatypeId.storeRelease(newId);                                                         \
            return newId;                                                                           \
        }                                                                                           \
    };                                                                                              \
    QT_END_NAMESPACE
