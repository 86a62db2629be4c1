// One owner template for every handle the program holds; each alias names its close function.
#pragma once

#include <utility>

namespace kt {

// Traits give the handle type, its "no handle" value and how to close it.
template <class Traits>
class UniqueHandle {
public:
    using Type = typename Traits::Type;

    UniqueHandle() noexcept = default;
    explicit UniqueHandle(Type value) noexcept : value_(value) {}
    UniqueHandle(UniqueHandle&& other) noexcept : value_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    [[nodiscard]] Type get() const noexcept { return value_; }
    [[nodiscard]] explicit operator bool() const noexcept { return value_ != Traits::invalid(); }
    [[nodiscard]] Type release() noexcept { return std::exchange(value_, Traits::invalid()); }
    void reset(Type value = Traits::invalid()) noexcept {
        Type old = std::exchange(value_, value);
        if (old != Traits::invalid()) Traits::close(old);
    }

private:
    Type value_ = Traits::invalid();
};

template <class T, auto Close>
struct PointerTraits {
    using Type = T*;
    static constexpr T* invalid() noexcept { return nullptr; }
    static void close(T* p) noexcept { Close(p); }
};

// An owned pointer freed by `Close`: UniquePtr<pcre2_code, pcre2_code_free>.
template <class T, auto Close>
using UniquePtr = UniqueHandle<PointerTraits<T, Close>>;

}  // namespace kt
