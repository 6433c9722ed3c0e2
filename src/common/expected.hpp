#pragma once
// Expected<T, E>: a value, or the error that says why there is none; the one
// way the host's functions report a failure. It is the part of C++23's
// std::expected that the host needs (same names, so it can give way to it):
// return a T for success and Unexpected(error) for a failure.
// Expected<void, E> is a success that carries nothing.

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace quorvel {

template <typename E>
struct Unexpected {
  // A constructor rather than an aggregate: clang, which builds the fuzz
  // targets, does not yet initialise aggregates from parentheses.
  Unexpected(E failure) : error(std::move(failure)) {}
  E error;
};
template <typename E>
Unexpected(E) -> Unexpected<E>;

template <typename T, typename E = std::string>
class [[nodiscard]] Expected {
 public:
  template <typename U = T>
  requires std::is_constructible_v<T, U&&> Expected(U&& value)
      : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  template <typename G>
  Expected(Unexpected<G> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const E& error() const { return std::get<1>(state_); }

  template <typename U>
  T value_or(U&& fallback) const& {
    return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  std::variant<T, E> state_;
};

template <typename E>
class [[nodiscard]] Expected<void, E> {
 public:
  Expected() = default;
  template <typename G>
  Expected(Unexpected<G> failure) : error_(std::move(failure.error)) {}

  bool has_value() const { return !error_.has_value(); }
  explicit operator bool() const { return has_value(); }
  const E& error() const { return *error_; }

 private:
  std::optional<E> error_;
};

}  // namespace quorvel
