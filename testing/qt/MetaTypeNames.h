#pragma once
// Checks that a meta type answers to one name only: the one its signals spell.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QMetaObject>
#include <QMetaType>

namespace QuorTesting {

struct MetaTypeName {
    const char* name;
    const char* fullName;  // the C++ spelling, which must not name the type (null: none to check)
    int id;
};

inline void expectTheOnlyName(const MetaTypeName& c) {
    EXPECT_EQ(QMetaType::type(c.name), c.id) << c.name;
    // Qt 5 spells a name in its normalised form ("> >" for nested templates).
    EXPECT_EQ(QByteArray(QMetaType::typeName(c.id)), QMetaObject::normalizedType(c.name)) << c.name;
    if (c.fullName) {
        EXPECT_EQ(QMetaType::type(c.fullName), QMetaType::UnknownType) << c.fullName;
    }
}

}  // namespace QuorTesting
