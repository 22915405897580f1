#pragma once
// A reference to something callable (`FunctionRef<R(Args...)>`): two pointers, no allocation, for a
// function that calls back while it runs and is defined in a unit of its own (a template would put
// its body, and what it needs, into every caller). It does not own what it refers to: pass a lambda
// as the argument of the call, never keep one past it.
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
public:
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> && std::is_invocable_r_v<R, F&, Args...>)
    FunctionRef(F&& f) noexcept  // NOLINT(google-explicit-constructor): a lambda converts at the call
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call_([](void* object, Args... args) -> R {
              auto& callable = *static_cast<std::remove_reference_t<F>*>(object);
              if constexpr (std::is_void_v<R>) std::invoke(callable, std::forward<Args>(args)...);
              else return std::invoke(callable, std::forward<Args>(args)...);
          }) {}

    R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

private:
    void* object_;
    R (*call_)(void*, Args...);
};
