#pragma once
// Helpers for tests of the stores: a private folder per test, reading a box file's raw bytes, and
// running a storage task to its end.

#include "core/stores/box.h"

#include <QCoroTask>
#include <QFuture>
#include <QFile>
#include <QTemporaryDir>

#include <exception>
#include <optional>
#include <ostream>
#include <type_traits>

// Readable texts in test failures.
inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

namespace tavro::app::testing {

// Every byte of a box's files (database and WAL): what an attacker with the disk would see.
inline QByteArray boxFileBytes(const QString &directory, const QString &name) {
    QByteArray all;
    const QString path = Box::filePath(directory, name);
    for (const QString &file : {path, path + QStringLiteral("-wal")}) {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly)) all += f.readAll();
    }
    return all;
}

// "name"_k: a text key.
inline BoxKey operator""_k(const char *text, std::size_t size) { return BoxKey(QString::fromUtf8(text, qsizetype(size))); }

namespace capture_detail {
// Holds the task's failure instead of letting it escape: QCoro::waitFor never returns from a task that
// throws.
template <typename T>
QCoro::Task<std::optional<T>> capture(QCoro::Task<T> task, std::exception_ptr &failure) {
    try {
        co_return co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return std::nullopt;
}
inline QCoro::Task<> capture(QCoro::Task<> task, std::exception_ptr &failure) {
    try {
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
}
} // namespace capture_detail

// Runs a task to its end on a local event loop; its failure is rethrown here.
template <typename T>
auto run(QCoro::Task<T> task) {
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor(capture_detail::capture(std::move(task), failure));
        if (failure) std::rethrow_exception(failure);
    } else {
        auto result = QCoro::waitFor(capture_detail::capture(std::move(task), failure));
        if (failure) std::rethrow_exception(failure);
        return std::move(*result);
    }
}
// A box write, to its end (rethrowing its failure).
inline void run(QFuture<void> write) { write.waitForFinished(); }

} // namespace tavro::app::testing
