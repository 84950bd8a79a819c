#pragma once
// The engine's copyable, type-erased callable: what callers hand to lower layers
// as a hook, a filter or a completion.

#include <functional>

namespace BV::Common {

template <typename Signature>
using Callable = std::function<Signature>;

}  // namespace BV::Common
