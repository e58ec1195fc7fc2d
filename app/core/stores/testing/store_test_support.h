#pragma once
// Helpers for tests of the stores: a private folder per test, reading a box file's raw bytes, and
// running a storage task to its end.

#include "core/stores/box.h"

#include <QCoroTask>
#include <QFuture>
#include <QFile>
#include <QTemporaryDir>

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

template <typename T>
auto run(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}
// A box write, to its end (rethrowing its failure).
inline void run(QFuture<void> write) { write.waitForFinished(); }

} // namespace tavro::app::testing
