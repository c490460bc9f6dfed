// A small stand-in for std::expected, used only where the standard library
// lacks it: clang 14 cannot compile libstdc++ 12's <expected>, and clang is what
// the libFuzzer builds need. g++ builds always use the real one. It covers what
// this code base uses: construction from a value or std::unexpected, the
// observers, value_or, emplace, and_then, transform and comparison.
#pragma once

#include <version>

#if !defined(__cpp_lib_expected)

#include <functional>
#include <initializer_list>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace std {

// Marks a value as an error, so that an expected whose T and E are the same type can still tell
// which of the two it is given.
template <class E>
class unexpected {
public:
    // The constraint keeps this forwarding constructor from taking over copies: for a non-const
    // unexpected, G&& would otherwise match better than the copy constructor's const reference.
    template <class G = E>
    requires(!is_same_v<remove_cvref_t<G>, unexpected> && is_constructible_v<E, G>) constexpr explicit unexpected(G&& e)
        : value_(std::forward<G>(e)) {}
    constexpr const E& error() const& noexcept { return value_; }
    constexpr E& error() & noexcept { return value_; }
    constexpr E&& error() && noexcept { return std::move(value_); }
    friend constexpr bool operator==(const unexpected& a, const unexpected& b) { return a.value_ == b.value_; }

private:
    E value_;
};
// E cannot be deduced through the constructor's own G, so this guide supplies it. It takes its
// argument by value, so a string literal gives unexpected<const char*>, which the converting
// constructors of expected can turn into a std::string error.
template <class E>
unexpected(E) -> unexpected<E>;

// The explicit default constructor stops a bare {} from being converted to this tag.
struct unexpect_t {
    explicit unexpect_t() = default;
};
inline constexpr unexpect_t unexpect{};

// Holds either a T or an E in a variant, where index 0 means value and index 1 means error. Access
// goes by index and not by type, so T and E may be the same type.
template <class T, class E>
class expected {
public:
    using value_type = T;
    using error_type = E;

    // The value is value-initialised: a default expected<int, E> holds 0 and counts as a success.
    constexpr expected() requires is_default_constructible_v<T> : v_(in_place_index<0>) {}
    // Implicit, so a function can return a plain value. The exclusions leave copies and moves to
    // their own constructors and the in_place tag to the constructor below.
    template <class U = T>
    requires(!is_same_v<remove_cvref_t<U>, expected> && !is_same_v<remove_cvref_t<U>, in_place_t> &&
             is_constructible_v<T, U>) constexpr expected(U&& v)
        : v_(in_place_index<0>, std::forward<U>(v)) {}
    // Implicit as well, so that returning std::unexpected(...) works; the error is converted from
    // G to E.
    template <class G>
    constexpr expected(const unexpected<G>& e) : v_(in_place_index<1>, e.error()) {}
    template <class G>
    constexpr expected(unexpected<G>&& e) : v_(in_place_index<1>, std::move(e).error()) {}
    template <class... A>
    constexpr explicit expected(in_place_t, A&&... a) : v_(in_place_index<0>, std::forward<A>(a)...) {}
    template <class... A>
    constexpr explicit expected(unexpect_t, A&&... a) : v_(in_place_index<1>, std::forward<A>(a)...) {}

    constexpr bool has_value() const noexcept { return v_.index() == 0; }
    constexpr explicit operator bool() const noexcept { return has_value(); }
    // std::get checks the index, so dereferencing an expected that holds an error throws
    // std::bad_variant_access, as value() does; error() throws the same when there is a value.
    constexpr T& operator*() & { return std::get<0>(v_); }
    constexpr const T& operator*() const& { return std::get<0>(v_); }
    constexpr T&& operator*() && { return std::get<0>(std::move(v_)); }
    constexpr T* operator->() { return &std::get<0>(v_); }
    constexpr const T* operator->() const { return &std::get<0>(v_); }
    constexpr T& value() & { return std::get<0>(v_); }
    constexpr const T& value() const& { return std::get<0>(v_); }
    constexpr T&& value() && { return std::get<0>(std::move(v_)); }
    constexpr E& error() & { return std::get<1>(v_); }
    constexpr const E& error() const& { return std::get<1>(v_); }
    constexpr E&& error() && { return std::get<1>(std::move(v_)); }
    template <class U>
    constexpr T value_or(U&& other) const& {
        // The fallback is converted to T: value_or(2.7) on an expected<int, E> holding an error
        // returns 2.
        return has_value() ? **this : static_cast<T>(std::forward<U>(other));
    }
    template <class U>
    constexpr T value_or(U&& other) && {
        // Inside an rvalue-qualified member *this is still an lvalue, so without std::move the
        // value would be copied.
        return has_value() ? std::move(**this) : static_cast<T>(std::forward<U>(other));
    }
    template <class... A>
    constexpr T& emplace(A&&... a) {
        // Replaces whichever alternative is held, so an error becomes a success.
        return v_.template emplace<0>(std::forward<A>(a)...);
    }

    // Chains a step that can itself fail: f returns an expected, which is passed on as it is. On
    // an error f is not called and the error goes into the result type R, so R's error type must
    // be constructible from E.
    template <class F>
    constexpr auto and_then(F&& f) & {
        using R = remove_cvref_t<invoke_result_t<F, T&>>;
        return has_value() ? std::invoke(std::forward<F>(f), **this) : R(unexpect, error());
    }
    template <class F>
    constexpr auto and_then(F&& f) const& {
        using R = remove_cvref_t<invoke_result_t<F, const T&>>;
        return has_value() ? std::invoke(std::forward<F>(f), **this) : R(unexpect, error());
    }
    template <class F>
    constexpr auto and_then(F&& f) && {
        using R = remove_cvref_t<invoke_result_t<F, T&&>>;
        return has_value() ? std::invoke(std::forward<F>(f), std::move(**this)) : R(unexpect, std::move(error()));
    }
    // For a step that cannot fail: f returns a plain result, which is wrapped here. Rvalues also
    // bind to this one overload, so f sees a const T& and an error is copied.
    template <class F>
    constexpr auto transform(F&& f) const& {
        using U = remove_cv_t<invoke_result_t<F, const T&>>;
        if (!has_value()) return expected<U, E>(unexpect, error());
        // A void result cannot be passed on as a constructor argument, so f is called for its
        // effect and a success without a value is returned.
        if constexpr (is_void_v<U>) {
            std::invoke(std::forward<F>(f), **this);
            return expected<U, E>();
        } else {
            return expected<U, E>(in_place, std::invoke(std::forward<F>(f), **this));
        }
    }

    friend constexpr bool operator==(const expected& a, const expected& b) {
        // Past this check both sides are in the same state, so the reads below match what each
        // side holds.
        if (a.has_value() != b.has_value()) return false;
        return a.has_value() ? *a == *b : a.error() == b.error();
    }
    // The constraint leaves comparisons of two expecteds of the same type to the overload above.
    // An expected holding an error equals no plain value.
    template <class U>
    requires(!is_same_v<U, expected>) friend constexpr bool operator==(const expected& a, const U& v) {
        return a.has_value() && *a == v;
    }
    template <class G>
    friend constexpr bool operator==(const expected& a, const unexpected<G>& e) {
        return !a.has_value() && a.error() == e.error();
    }

private:
    variant<T, E> v_;
};

// With no value to store, only the error is kept: an empty optional means success, so has_value()
// is the reverse of the optional's own.
template <class E>
class expected<void, E> {
public:
    using value_type = void;
    using error_type = E;

    constexpr expected() noexcept = default;
    template <class G>
    constexpr expected(const unexpected<G>& e) : e_(in_place, e.error()) {}
    template <class G>
    constexpr expected(unexpected<G>&& e) : e_(in_place, std::move(e).error()) {}
    constexpr explicit expected(in_place_t) noexcept {}
    template <class... A>
    constexpr explicit expected(unexpect_t, A&&... a) : e_(in_place, std::forward<A>(a)...) {}

    constexpr bool has_value() const noexcept { return !e_.has_value(); }
    constexpr explicit operator bool() const noexcept { return has_value(); }
    constexpr void operator*() const noexcept {}
    constexpr void value() const {}
    constexpr void emplace() noexcept { e_.reset(); }
    // Needs has_value() to be false: the optional is dereferenced without a check, whereas the
    // primary template's std::get throws.
    constexpr E& error() & { return *e_; }
    constexpr const E& error() const& { return *e_; }
    constexpr E&& error() && { return std::move(*e_); }

    // As in the primary template, except that f is called without arguments.
    template <class F>
    constexpr auto and_then(F&& f) const& {
        using R = remove_cvref_t<invoke_result_t<F>>;
        return has_value() ? std::invoke(std::forward<F>(f)) : R(unexpect, error());
    }
    template <class F>
    constexpr auto transform(F&& f) const& {
        using U = remove_cv_t<invoke_result_t<F>>;
        if (!has_value()) return expected<U, E>(unexpect, error());
        if constexpr (is_void_v<U>) {
            std::invoke(std::forward<F>(f));
            return expected<U, E>();
        } else {
            return expected<U, E>(in_place, std::invoke(std::forward<F>(f)));
        }
    }

    friend constexpr bool operator==(const expected& a, const expected& b) {
        if (a.has_value() != b.has_value()) return false;
        // Two successes are equal. The short circuit also keeps error() from reading an empty
        // optional.
        return a.has_value() || a.error() == b.error();
    }
    template <class G>
    friend constexpr bool operator==(const expected& a, const unexpected<G>& e) {
        return !a.has_value() && a.error() == e.error();
    }

private:
    optional<E> e_;
};

}  // namespace std

#endif
