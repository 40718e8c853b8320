// One callable made of several lambdas, for std::visit over a variant: Overloaded{[](int) {...}, ...}.
#pragma once

namespace vk {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace vk
