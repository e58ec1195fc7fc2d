#pragma once
// Runs a task to its end in a nested event loop and gives its result, or throws what it ended with.
// (QCoro::waitFor alone never returns when the task fails.)

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace tavro::app::testing {

namespace detail {
struct Unit {};
template <typename T>
using Stored = std::conditional_t<std::is_void_v<T>, Unit, T>;

template <typename T>
QCoro::Task<std::pair<std::optional<Stored<T>>, std::exception_ptr>> capture(QCoro::Task<T> task) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            co_return {Unit{}, nullptr};
        } else {
            Stored<T> value = co_await std::move(task);
            co_return {std::move(value), nullptr};
        }
    } catch (...) {
        co_return {std::nullopt, std::current_exception()};
    }
}
} // namespace detail

template <typename T>
T finish(QCoro::Task<T> task) {
    auto [value, error] = QCoro::waitFor(detail::capture(std::move(task)));
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*value);
}

} // namespace tavro::app::testing
