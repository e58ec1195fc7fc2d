#pragma once
// A box: one named key-value store of the application, kept whole in memory and persisted to its own
// SQLite file.
//
// Reads are synchronous and come from memory. Writes change memory at once (a read right after a put sees
// the new value) and are then written by the box's writer thread, in the order they were issued; the
// future a write returns completes when that write is durable on disk (WAL, synchronous=FULL), or fails
// with the storage error. Keys are integers or texts and iterate in one order: integers ascending, then
// texts by UTF-16 code units. Values are null, booleans, 64-bit integers, doubles, texts, lists and maps
// with text keys (QVariant: invalid, Bool, LongLong, Double, QString, QVariantList, QVariantMap); a put
// normalises other integer and floating types to those, so a value reads back the same after a restart.
//
// An encrypted box seals every value with AES-256-GCM; its header row records that it is encrypted and
// holds a check value sealed under the key, so opening with the wrong key, or a plain box with a key, or
// an encrypted box without one, fails with a BoxError that says which. A file that SQLite or the decoder
// cannot read is damaged: it is moved aside (never deleted), logged, and the box starts empty.

#include "core/logger.h"
#include "core/state_holder.h"
#include "core/stores/box_cipher.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QVariant>

#include <compare>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

namespace tavro::app {

class BoxKey {
public:
    BoxKey(qint64 value) : m_value(value) {}  // NOLINT: keys are written as plain literals
    BoxKey(int value) : m_value(qint64(value)) {}
    BoxKey(QString value) : m_value(std::move(value)) {}

    bool isInt() const { return std::holds_alternative<qint64>(m_value); }
    qint64 toInt() const { return std::get<qint64>(m_value); }
    // The text of a text key, or the decimal form of an integer key.
    QString toString() const;

    friend std::strong_ordering operator<=>(const BoxKey &a, const BoxKey &b);
    friend bool operator==(const BoxKey &a, const BoxKey &b) = default;

private:
    std::variant<qint64, QString> m_value;
};

class BoxError : public std::runtime_error {
public:
    enum class Kind {
        Io,            // the file could not be opened or written
        Encrypted,     // an encrypted box was opened without a key
        NotEncrypted,  // a plain box was opened with a key
        WrongKey,      // the key does not open this box
        Closed,        // a write after close()
        InvalidValue,  // a value of a type a box cannot keep
    };
    BoxError(Kind kind, const QString &message) : std::runtime_error(message.toStdString()), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

class Box {
public:
    using Entries = std::map<BoxKey, QVariant>;

    // Opens `<directory>/<name>.sqlite`, creating it (private to the user) when it does not exist, and
    // reads every entry. Blocking: run it on a worker. Throws BoxError; a damaged file is moved aside and
    // the box opens empty, with one line on `log`.
    static std::unique_ptr<Box> open(const QString &directory, const QString &name,
                                     std::optional<BoxCipher> cipher, const Logger &log);
    static QString filePath(const QString &directory, const QString &name);
    // Removes the box's files (the database, its WAL and shared-memory files). Throws BoxError.
    static void deleteFiles(const QString &directory, const QString &name);
    // Moves the box's files aside under a "damaged" name; returns the new path of the database file.
    static QString moveAside(const QString &directory, const QString &name, const QString &why);
    // Moves an encrypted box that cannot be opened this time (its key cannot be read) aside as the box
    // `<name>.sealed-N`, which opens again under the key; returns that name.
    static QString setAsideSealed(const QString &directory, const QString &name);
    // The boxes set aside by setAsideSealed for `name`, oldest first.
    static QStringList sealedBoxes(const QString &directory, const QString &name);
    // Puts the closed box `from` in the place of `to` in one rename: a crash leaves either box whole.
    // Throws BoxError.
    static void replaceFiles(const QString &directory, const QString &from, const QString &to);

    ~Box();  // waits until every issued write is on disk
    Box(const Box &) = delete;
    Box &operator=(const Box &) = delete;

    const QString &name() const { return m_name; }
    bool isEncrypted() const { return m_encrypted; }
    bool isOpen() const { return m_open; }

    int size() const { return int(m_entries.size()); }
    bool contains(const BoxKey &key) const { return m_entries.contains(key); }
    // The stored value; an invalid QVariant when the key is absent or holds null.
    QVariant get(const BoxKey &key) const;
    const Entries &entries() const { return m_entries; }
    QList<BoxKey> keys() const;
    QVariantList values() const;

    QFuture<void> put(const BoxKey &key, const QVariant &value);
    QFuture<void> putAll(const std::vector<std::pair<BoxKey, QVariant>> &entries);
    QFuture<void> remove(const BoxKey &key);
    QFuture<void> removeAll(const QList<BoxKey> &keys);
    QFuture<void> clear();
    // Rewrites the file without free pages and folds the WAL back into it.
    QFuture<void> compact();
    // Finishes the issued writes and closes the file; later writes fail with BoxError::Closed.
    QFuture<void> close();

    // Called after every change of one entry (a clear calls once). Listeners run on the writing thread,
    // after memory changed and before the write is on disk.
    Subscription listen(std::function<void()> listener);

    class Writer;

private:
    Box(QString name, bool encrypted, Entries entries, std::unique_ptr<Writer> writer);
    void notify();
    QFuture<void> failedWrite() const;

    QString m_name;
    bool m_encrypted;
    bool m_open = true;
    Entries m_entries;
    std::unique_ptr<Writer> m_writer;
    struct ListenerEntry {
        std::function<void()> call;
        bool alive = true;
    };
    std::shared_ptr<std::vector<std::shared_ptr<ListenerEntry>>> m_listeners;
};

// Normalises a value for a box (see above); throws BoxError::InvalidValue for other types.
QVariant normalizeBoxValue(const QVariant &value);

} // namespace tavro::app
