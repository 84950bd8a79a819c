#pragma once
// A distinct, stable key per type for the life of the process.

namespace BV::Detail {

template <class T>
void const* typeIdImpl() {
    static char const key = 0;
    return &key;
}

}  // namespace BV::Detail
