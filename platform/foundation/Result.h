// Result<T>: a value or an Error, with std::expected's names so that moving to C++23 is a rename.
// TRY yields the value or returns the error; MUST and VERIFY stop the process on a bug.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <variant>

namespace foundation {

// The failure half of Result. The domain says which numbering the code belongs to, so compare the
// two together. A default-made Error has code 0 and empty strings, which is what a successful
// Result<void> carries.
struct Error {
    std::string domain; // "posix", "sqlite", "jpeg", ...
    int code = 0;
    std::string message; // what failed and on what

    static Error make(std::string domain, int code, std::string message)
    {
        return Error { std::move(domain), code, std::move(message) };
    }
};

// Holds exactly one of the two alternatives, told apart by variant index: 0 is the value, 1 the
// error. Ignoring a returned Result draws a compiler warning because of nodiscard.
template <typename T>
class [[nodiscard]] Result {
public:
    // Both constructors are implicit on purpose, so a function can return either a plain T or an
    // Error, and TRY can return a bare Error from a function with a different T.
    Result(T value)
        : m_storage(std::in_place_index<0>, std::move(value))
    {
    }
    Result(Error error)
        : m_storage(std::in_place_index<1>, std::move(error))
    {
    }

    bool has_value() const { return m_storage.index() == 0; }
    // Check has_value() first: std::get throws std::bad_variant_access when the other alternative
    // is held. The same goes for error() and for the pointer-like operators below.
    T& value() & { return std::get<0>(m_storage); }
    T const& value() const& { return std::get<0>(m_storage); }
    T&& value() && { return std::get<0>(std::move(m_storage)); }
    Error const& error() const { return std::get<1>(m_storage); }
    // Moves the error out but leaves the index at 1, so has_value() stays false afterwards while
    // the strings may be empty.
    Error&& release_error() { return std::get<1>(std::move(m_storage)); }
    // Copies the stored value, since the method is const; the fallback is built by the caller even
    // when it goes unused.
    T value_or(T fallback) const { return has_value() ? value() : std::move(fallback); }

    T* operator->() { return &value(); }
    T const* operator->() const { return &value(); }
    T& operator*() { return value(); }
    T const& operator*() const { return value(); }

private:
    std::variant<T, Error> m_storage;
};

// With no value to store, a flag marks failure and the default constructor means success. Unlike
// the general form, error() on a success does not throw but returns the empty Error.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error)
        : m_error(std::move(error))
        , m_failed(true)
    {
    }

    bool has_value() const { return !m_failed; }
    // Does nothing, but lets TRY and MUST end in value() for a void result too.
    void value() const { }
    Error const& error() const { return m_error; }
    Error&& release_error() { return std::move(m_error); }

private:
    Error m_error;
    bool m_failed = false;
};

[[noreturn]] inline void verifyFailed(char const* what, char const* file, int line)
{
    std::fprintf(stderr, "VERIFY failed: %s at %s:%d\n", what, file, line);
    std::abort();
}

} // namespace foundation

// A GNU statement expression, so it needs GCC or Clang. The operand is evaluated once, and the
// return leaves the enclosing function, whose return type must be constructible from Error. The
// last line moves the value out before the temporary result dies.
#define TRY(expression)                                                                                                          \
    ({                                                                                                                           \
        auto _try_result = (expression);                                                                                         \
        if (!_try_result.has_value())                                                                                            \
            return _try_result.release_error();                                                                                  \
        std::move(_try_result).value();                                                                                          \
    })

#define MUST(expression)                                                                                                         \
    ({                                                                                                                           \
        auto _must_result = (expression);                                                                                        \
        if (!_must_result.has_value())                                                                                           \
            ::foundation::verifyFailed(_must_result.error().message.c_str(), __FILE__, __LINE__);                                \
        std::move(_must_result).value();                                                                                         \
    })

// Stays active in release builds, unlike assert, so the condition may not be dropped. The do/while
// makes it a single statement that is usable in an unbraced if.
#define VERIFY(condition)                                                                                                        \
    do {                                                                                                                         \
        if (!(condition))                                                                                                        \
            ::foundation::verifyFailed(#condition, __FILE__, __LINE__);                                                          \
    } while (0)
