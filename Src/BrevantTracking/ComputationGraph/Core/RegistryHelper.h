#pragma once
// Registers typed kernels: the type-code list comes from the kernel's parameters
// (result view first, then inputs), and an adapter turns the untyped argument array
// into those views. A leading Random<XorshiftRng>& gets the context's generator.

#include <cstdint>
#include <utility>
#include <vector>

#include "Src/BrevantTracking/ComputationGraph/Core/Registry.h"

namespace BV {

// A typed view of a tensor's elements: data and dimensions.
template <class T>
struct TensorBase {
    T* data;
    CG::DimensionView dimensions;

    std::int64_t size() const {
        std::int64_t count = 1;
        for (int d : dimensions)
            count *= d;
        return count;
    }
    T& operator[](std::int64_t i) const { return data[i]; }
};

}  // namespace BV

namespace BV::CG {

// An argument that names a type (and maybe dimensions) but whose elements are never read.
template <class T>
struct Witness {
    DimensionView dimensions;
};

namespace Detail {

template <class P>
struct KernelArgument;

template <class T>
struct KernelArgument<Witness<T>> {
    static constexpr bool typed = true;
    static constexpr bool shapeOnly = true;
    static constexpr std::uint32_t code = TypeCodeOf<T>::value;
    static Witness<T> get(ExecutionContext const&, AnyTensor* tensor) { return {tensor->dimensions()}; }
};

template <class T>
struct KernelArgument<TensorBase<T>> {
    static constexpr bool typed = true;
    static constexpr bool shapeOnly = false;
    static constexpr std::uint32_t code = TypeCodeOf<std::remove_const_t<T>>::value;
    static TensorBase<T> get(ExecutionContext const&, AnyTensor* tensor) {
        return {static_cast<T*>(tensor->data()), tensor->dimensions()};
    }
};

template <>
struct KernelArgument<DimensionView> {
    static constexpr bool typed = true;
    static constexpr bool shapeOnly = true;
    static constexpr std::uint32_t code = TypeCodes::VOID;
    static DimensionView get(ExecutionContext const&, AnyTensor* tensor) { return tensor->dimensions(); }
};

template <>
struct KernelArgument<Random<XorshiftRng>&> {
    static constexpr bool typed = false;
    static constexpr bool shapeOnly = false;
    static constexpr std::uint32_t code = 0;
    static Random<XorshiftRng>& get(ExecutionContext const& context, AnyTensor*) { return context.random; }
};

template <auto F>
struct KernelAdapter;

template <class... Args, void (*F)(Args...)>
struct KernelAdapter<F> {
    static constexpr std::size_t OFFSET = ((KernelArgument<Args>::typed ? 0 : 1) + ... + 0);

    static std::vector<std::uint32_t> typeCodes() {
        std::vector<std::uint32_t> codes;
        ((KernelArgument<Args>::typed ? codes.push_back(KernelArgument<Args>::code) : void()), ...);
        return codes;
    }

    // Bit k for argument k+1 (argument 0 is the result).
    static std::uint32_t shapeOnlyInputs() {
        constexpr bool typed[] = {KernelArgument<Args>::typed..., false};
        constexpr bool shapeOnly[] = {KernelArgument<Args>::shapeOnly..., false};
        std::uint32_t mask = 0;
        int index = 0;
        for (std::size_t i = 0; i < sizeof...(Args); ++i) {
            if (!typed[i])
                continue;
            if (index > 0 && shapeOnly[i])
                mask |= 1u << (index - 1);
            ++index;
        }
        return mask;
    }

    template <std::size_t... I>
    static void call(ExecutionContext const& context, AnyTensor* const* args, std::index_sequence<I...>) {
        F(KernelArgument<Args>::get(context, KernelArgument<Args>::typed ? args[I - OFFSET] : nullptr)...);
    }

    static void run(ExecutionContext const& context, AnyTensor* const* args) {
        call(context, args, std::index_sequence_for<Args...>{});
    }
};

}  // namespace Detail

struct RegistryHelper {
    template <class Tag>
    static Dimensions computeDimensionsOf(DimensionViews const& inputs) {
        return Tag::computeDimensions(inputs);
    }

    // Both take the registry they fill as their last parameter, the package's by default.
    template <class Tag, class RegistryType = Registry>
    static void registerComputeDimensions() {
        RegistryType::registerComputeDimensions(Tag::name, &computeDimensionsOf<Tag>);
    }

    template <class Tag, auto Kernel, class RegistryType = Registry>
    static void registerOverload(OperationKind kind = OperationKind::Regular) {
        using Adapter = Detail::KernelAdapter<Kernel>;
        RegistryType::registerOverload(Tag::name, kind, Adapter::typeCodes(), &Adapter::run,
                                       Adapter::shapeOnlyInputs());
    }
};

}  // namespace BV::CG
