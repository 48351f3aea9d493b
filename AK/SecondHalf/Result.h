#pragma once

#include <utility>
#include <variant>

namespace ak {

// A value or an error. Errors are values: code that returns them never ends
// the process or logs because its input was malformed.
template<typename T, typename E>
class [[nodiscard]] Result {
public:
    Result(T value)
        : m_storage(std::in_place_index<0>, std::move(value))
    {
    }
    Result(E error)
        : m_storage(std::in_place_index<1>, std::move(error))
    {
    }

    bool is_error() const { return m_storage.index() == 1; }
    T& value() { return std::get<0>(m_storage); }
    T const& value() const { return std::get<0>(m_storage); }
    T release_value() { return std::move(std::get<0>(m_storage)); }
    E const& error() const { return std::get<1>(m_storage); }
    E release_error() { return std::move(std::get<1>(m_storage)); }

private:
    std::variant<T, E> m_storage;
};

template<typename E>
class [[nodiscard]] Result<void, E> : public Result<std::monostate, E> {
public:
    using Result<std::monostate, E>::Result;
    Result()
        : Result<std::monostate, E>(std::monostate{})
    {
    }
};

}

// Returns the error from the enclosing function, or yields the value.
#define AK_RESULT_TRY(...)                      \
    ({                                          \
        auto&& _ak_result = (__VA_ARGS__);      \
        if (_ak_result.is_error()) [[unlikely]] \
            return _ak_result.release_error();  \
        _ak_result.release_value();             \
    })
