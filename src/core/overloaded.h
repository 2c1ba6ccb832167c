#pragma once

// One visitor from several lambdas, for std::visit over a variant: each
// alternative picks its own overload.
namespace core {

template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace core
