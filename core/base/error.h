// Errors as values: one message, optionally the error it wraps.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace kt {

struct Error {
    std::string message;
    // Set only by "%w": the wrapped error stays reachable for callers that inspect causes.
    std::shared_ptr<const Error> cause;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = Result<void>;

[[nodiscard]] inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error{std::move(message), nullptr});
}
[[nodiscard]] inline std::unexpected<Error> fail(Error error) {
    return std::unexpected(std::move(error));
}

// One argument of a message format: "%d" takes an integer, "%s" a text,
// "%v" and "%w" an error.
using FormatArg = std::variant<std::int64_t, std::string_view, const Error*>;

[[nodiscard]] Error formatError(std::string_view format, const FormatArg* args, std::size_t count);

namespace detail {
template <class N>
    requires(std::is_integral_v<N> && !std::is_same_v<N, bool>)
FormatArg toFormatArg(N v) {
    return static_cast<std::int64_t>(v);
}
inline FormatArg toFormatArg(std::string_view v) { return v; }
inline FormatArg toFormatArg(const std::string& v) { return std::string_view(v); }
inline FormatArg toFormatArg(const char* v) { return std::string_view(v); }
inline FormatArg toFormatArg(const Error& v) { return &v; }
}  // namespace detail

// Builds an error from a format with "%d", "%s", "%v" and "%w"; "%%" is a percent sign.
// "%w" keeps the error as the cause of the new one.
template <class... Args>
[[nodiscard]] Error errorf(std::string_view format, const Args&... args) {
    const FormatArg list[] = {detail::toFormatArg(args)..., FormatArg{std::int64_t{0}}};
    return formatError(format, list, sizeof...(Args));
}

// True when `error` or any error it wraps has exactly `message`.
[[nodiscard]] bool hasCause(const Error& error, std::string_view message);

}  // namespace kt

#define KT_CONCAT_INNER(a, b) a##b
#define KT_CONCAT(a, b) KT_CONCAT_INNER(a, b)

// Evaluates a Result-returning expression; on failure returns its error from the enclosing
// function, otherwise binds the value: KT_ASSIGN_OR_RETURN(auto text, readFile(path));
#define KT_ASSIGN_OR_RETURN(decl, expr) \
    KT_ASSIGN_OR_RETURN_IMPL(KT_CONCAT(kt_result_, __LINE__), decl, expr)
#define KT_ASSIGN_OR_RETURN_IMPL(tmp, decl, expr)         \
    auto tmp = (expr);                                    \
    if (!tmp) return std::unexpected(std::move(tmp.error())); \
    decl = std::move(*tmp)

// Evaluates a Status-returning expression and returns its error from the enclosing function.
#define KT_RETURN_IF_ERROR(expr)                                   \
    do {                                                           \
        if (auto kt_status = (expr); !kt_status)                   \
            return std::unexpected(std::move(kt_status.error()));  \
    } while (false)
