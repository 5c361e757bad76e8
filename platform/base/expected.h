#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace base {

// The failure half of an `Expected`, so that `return Unexpected(why);` reads
// as what it is even where the value and the error have one type.
template <typename E>
class Unexpected {
 public:
  explicit Unexpected(E error) : error_(std::move(error)) {}
  E& error() & { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  E error_;
};
template <typename E>
Unexpected(E) -> Unexpected<E>;
Unexpected(const char*) -> Unexpected<std::string>;

// A value or the reason there is none: the one way the project's own
// ordinary paths (the device program, the back end, the imports) report a
// failure. Reading the value of a failure, or the error of a value, is a
// programming error. Errors are plain text unless a caller needs more.
template <typename T, typename E = std::string>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  template <typename U>
    requires std::is_constructible_v<E, U>
  Expected(Unexpected<U> failure)
      : state_(std::in_place_index<1>, E(std::move(failure).error())) {}

  bool hasValue() const { return state_.index() == 0; }
  explicit operator bool() const { return hasValue(); }

  T& value() & {
    assert(hasValue());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(hasValue());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(hasValue());
    return std::get<0>(std::move(state_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The value, or `fallback` on a failure.
  T valueOr(T fallback) const& { return hasValue() ? std::get<0>(state_) : std::move(fallback); }

  const E& error() const {
    assert(!hasValue());
    return std::get<1>(state_);
  }

 private:
  std::variant<T, E> state_;
};

// Success with nothing to give back, or the reason it failed.
template <typename E>
class [[nodiscard]] Expected<void, E> {
 public:
  Expected() = default;
  template <typename U>
    requires std::is_constructible_v<E, U>
  Expected(Unexpected<U> failure) : error_(E(std::move(failure).error())), failed_(true) {}

  bool hasValue() const { return !failed_; }
  explicit operator bool() const { return hasValue(); }
  const E& error() const {
    assert(failed_);
    return error_;
  }

 private:
  E error_{};
  bool failed_ = false;
};

}  // namespace base
