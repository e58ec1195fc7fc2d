/*
 * Keeps a named set of key-value entries both in memory and in a SQLite file, optionally
 * encrypted. Opening a box decodes its stored rows once, and reads are then answered from memory.
 * A change is normalized, applied to the in-memory entries and queued to a worker thread that owns
 * the connection; the returned future finishes once that thread has committed the change or
 * failed. Stored content that cannot be read surfaces as Damage, which makes opening move the
 * files aside and start empty, while a wrong or missing key goes to the caller with the files left
 * in place. The static file helpers treat a database and its two journal files as one unit.
 */
#include "core/stores/box.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamReader>
#include <QCborValue>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QPromise>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tavro::app {

// ---------------------------------------------------------------------------------------------- keys

QString BoxKey::toString() const {
    // The integer key 5 and the text key "5" give the same string here, so this is not enough to
    // identify a key; keyBytes() adds a prefix for that reason.
    if (isInt()) return QString::number(toInt());
    return std::get<QString>(m_value);
}

std::strong_ordering operator<=>(const BoxKey &a, const BoxKey &b) {
    // Integer keys come before all text keys, so 10 sorts before "2". Within text the order is by
    // character, so "10" sorts before "9".
    if (a.isInt() != b.isInt()) return a.isInt() ? std::strong_ordering::less : std::strong_ordering::greater;
    if (a.isInt()) return a.toInt() <=> b.toInt();
    // Ordinal comparison of the UTF-16 code units, not of code points or by locale.
    const QString &x = std::get<QString>(a.m_value);
    const QString &y = std::get<QString>(b.m_value);
    // A character outside the basic plane is compared by its surrogates: U+1F600 starts with the
    // unit D83D and therefore sorts before U+E000.
    const int c = QStringView(x).compare(QStringView(y), Qt::CaseSensitive);
    return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

namespace {

// ------------------------------------------------------------------------------------------- values

[[noreturn]] void invalidValue(const QString &why) { throw BoxError(BoxError::Kind::InvalidValue, why); }

// Reduces a value to the few types the stored form can give back: empty, bool, qint64, double,
// QString, QVariantList and QVariantMap. An int 7 becomes a qint64 7, which is also what
// readValue() returns, so an entry has the same type before and after the box is reopened.
QVariant normalize(const QVariant &value) {
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr: return QVariant();
    case QMetaType::Bool: return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::LongLong: return QVariant(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong v = value.toULongLong();
        // Stored integers are signed 64-bit. 2^63 - 1 still fits, while 2^63 would turn negative
        // in the cast below and is refused.
        if (v > qulonglong(std::numeric_limits<qint64>::max())) invalidValue(QStringLiteral("integer out of range"));
        return QVariant(qint64(v));
    }
    case QMetaType::Float:
    case QMetaType::Double: return QVariant(value.toDouble());
    case QMetaType::QString: return value;
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QVariantList out;
        const QVariantList in = value.toList();
        out.reserve(in.size());
        // Containers are normalized element by element, so an unsupported type deep inside a list
        // or map refuses the whole value.
        for (const auto &element : in) out.append(normalize(element));
        return out;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QVariantMap out;
        const QVariantMap in = value.toMap();
        for (auto it = in.begin(); it != in.end(); ++it) out.insert(it.key(), normalize(it.value()));
        return out;
    }
    // JSON goes through its QVariant form and then through normalize() again, because the
    // converted numbers, lists and maps need the same reduction.
    case QMetaType::QJsonValue:
    case QMetaType::QJsonObject:
    case QMetaType::QJsonArray: return normalize(value.toJsonValue().toVariant());
    default: invalidValue(QStringLiteral("a box cannot keep values of type ") + QString::fromUtf8(value.typeName()));
    }
}

// Expects a value that normalize() has already reduced; narrower types such as int have no case of
// their own here and would end up as null.
QCborValue toCbor(const QVariant &value) {
    switch (value.metaType().id()) {
    case QMetaType::Bool: return QCborValue(value.toBool());
    case QMetaType::LongLong: return QCborValue(value.toLongLong());
    case QMetaType::Double: return QCborValue(value.toDouble());
    case QMetaType::QString: return QCborValue(value.toString());
    case QMetaType::QVariantList: {
        QCborArray array;
        for (const auto &element : value.toList()) array.append(toCbor(element));
        return array;
    }
    case QMetaType::QVariantMap: {
        QCborMap map;
        const QVariantMap in = value.toMap();
        for (auto it = in.begin(); it != in.end(); ++it) map.insert(it.key(), toCbor(it.value()));
        return map;
    }
    // After normalize() only the empty QVariant arrives here. It is written as null, which
    // readValue() turns back into an empty QVariant.
    default: return QCborValue(QCborValue::Null);
    }
}

// Says that the stored content itself is unreadable, as opposed to a refused or failed operation.
// Box::open() reacts to it by moving the files aside, so throw it only where giving up the stored
// box is acceptable. On the worker thread it reaches the caller through the operation's future.
struct Damage : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Bounds the recursion of readValue(), so a deeply nested stored value ends in Damage instead of
// exhausting the stack. The outermost value has depth 0.
constexpr int maxDepth = 256;

// CBOR text may arrive in several chunks, so reading goes on until the reader reports the end of
// the string. That final call also moves the reader to the next element, which is why callers do
// not call next() after it.
QString readText(QCborStreamReader &reader) {
    QString text;
    auto chunk = reader.readString();
    while (chunk.status == QCborStreamReader::Ok) {
        text += chunk.data;
        chunk = reader.readString();
    }
    if (chunk.status == QCborStreamReader::Error) throw Damage("a stored text cannot be decoded");
    return text;
}

// Reads one value straight from the CBOR stream into its QVariant (no intermediate QCborValue tree:
// opening a box decodes every entry, and this is most of its cost).
QVariant readValue(QCborStreamReader &reader, int depth) {
    if (depth > maxDepth) throw Damage("a stored value is nested too deeply");
    switch (reader.type()) {
    case QCborStreamReader::UnsignedInteger: {
        const quint64 v = reader.toUnsignedInteger();
        if (v > quint64(std::numeric_limits<qint64>::max())) throw Damage("a stored integer is out of range");
        reader.next();
        return QVariant(qint64(v));
    }
    case QCborStreamReader::NegativeInteger: {
        // The magnitude of the value; 0 stands for 2^64.
        const quint64 n = quint64(reader.toNegativeInteger());
        // The largest accepted magnitude is 2^63, the one of the smallest qint64; anything beyond
        // it has no signed 64-bit form.
        if (n == 0 || n > quint64(std::numeric_limits<qint64>::max()) + 1) throw Damage("a stored integer is out of range");
        reader.next();
        // Negates in unsigned arithmetic, which wraps instead of overflowing. For -5 the magnitude
        // is 5, 0 - 5 wraps to 2^64 - 5, and the cast gives -5. It also works for 2^63, whose
        // negation as a signed number could not be computed.
        return QVariant(qint64(0 - n));
    }
    case QCborStreamReader::String: return readText(reader);
    case QCborStreamReader::Array: {
        QVariantList list;
        // The length is only a claim made by the stored bytes. Capping the reservation at 4096
        // keeps a corrupt length from requesting huge memory; longer lists simply grow while they
        // are read.
        if (reader.isLengthKnown()) list.reserve(qsizetype(std::min<quint64>(reader.length(), 4096)));
        reader.enterContainer();
        while (reader.lastError() == QCborError::NoError && reader.hasNext()) list.append(readValue(reader, depth + 1));
        // The loop also ends on a decoding error, so the error is checked before leaving the
        // container; otherwise a truncated list would pass as a shorter one.
        if (reader.lastError() != QCborError::NoError) throw Damage("a stored list cannot be decoded");
        reader.leaveContainer();
        return list;
    }
    case QCborStreamReader::Map: {
        QVariantMap map;
        reader.enterContainer();
        while (reader.lastError() == QCborError::NoError && reader.hasNext()) {
            if (!reader.isString()) throw Damage("a stored map has a key that is not text");
            QString key = readText(reader);
            // toCbor() writes maps in key order, so inserting with the end as a hint is cheap. The
            // hint affects speed only: keys in another order still land in the right place, and a
            // repeated key keeps its last value.
            map.insert(map.cend(), std::move(key), readValue(reader, depth + 1));
        }
        if (reader.lastError() != QCborError::NoError) throw Damage("a stored map cannot be decoded");
        reader.leaveContainer();
        return map;
    }
    case QCborStreamReader::SimpleType: {
        QVariant value;
        // Of the simple types only false, true and null are ever written. Null leaves `value`
        // empty, and others, such as undefined, count as damage.
        if (reader.isFalse() || reader.isTrue()) {
            value = reader.isTrue();
        } else if (!reader.isNull()) {
            throw Damage("a stored value has an unknown type");
        }
        reader.next();
        return value;
    }
    // toCbor() writes floating-point numbers in 64 bits, so the shorter CBOR float types are not
    // expected and fall to the default case.
    case QCborStreamReader::Double: {
        const double d = reader.toDouble();
        reader.next();
        return QVariant(d);
    }
    default: throw Damage("a stored value has an unknown type");
    }
}

QVariant decodeValue(QByteArrayView bytes) {
    QCborStreamReader reader(bytes.data(), bytes.size());
    QVariant value = readValue(reader, 0);
    if (reader.lastError() != QCborError::NoError) {
        throw Damage("a stored value cannot be decoded: " + reader.lastError().toString().toStdString());
    }
    // Exactly one value must fill the whole blob. Bytes left after it mean that the blob is not
    // what toCbor() wrote, even though its beginning decodes.
    if (reader.currentOffset() != bytes.size()) throw Damage("a stored value has trailing bytes");
    return value;
}

// The associated data an encrypted value is sealed with: its key, so values cannot be swapped.
QByteArray keyBytes(const BoxKey &key) {
    // The prefix keeps the integer key 12 ("i:12") apart from the text key "12" ("t:" and four
    // bytes of UTF-16). Values already sealed depend on these exact bytes, so changing the form
    // makes them fail authentication when the box is opened.
    if (key.isInt()) return QByteArray("i:") + QByteArray::number(key.toInt());
    const QString text = key.toString();
    return QByteArray("t:") + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

constexpr int formatVersion = 1;
// Sealed into the header of an encrypted box and compared on opening, which tells a wrong key from
// a damaged value before any entry is read. Existing encrypted boxes depend on the exact text.
const QByteArray headerCheck = QByteArrayLiteral("tavro box key check");
// Cannot equal the associated data of an entry, since keyBytes() results start with "i:" or "t:".
// A sealed header check therefore cannot pass as an entry's value, nor the reverse.
const QByteArray headerAssociated = QByteArrayLiteral("header");

// ------------------------------------------------------------------------------------------- sqlite

using Db = std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)>;

bool isDamageCode(int rc) {
    // The low byte of an extended result code is its primary code: 267 & 0xff is 11,
    // SQLITE_CORRUPT. Codes such as busy or disk full are not in this list, so a passing failure
    // never causes a box to be moved aside.
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_FORMAT ||
           primary == SQLITE_RANGE || primary == SQLITE_MISMATCH;
}

[[noreturn]] void sqlFail(sqlite3 *db, int rc, const char *what) {
    // `db` is null when SQLite could not even allocate a connection; then only the general text
    // for the code is available.
    const std::string message = std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    if (isDamageCode(rc)) throw Damage(message);
    throw BoxError(BoxError::Kind::Io, QString::fromStdString(message));
}

class Statement {
public:
    // Borrows the connection, which must outlive the use of the statement. When preparing fails,
    // SQLite leaves the statement null, so throwing from here leaks nothing.
    Statement(sqlite3 *db, const char *sql) : m_db(db) {
        const int rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
        if (rc != SQLITE_OK) sqlFail(db, rc, "prepare");
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    sqlite3_stmt *get() const { return m_stmt; }
    // True while there is a row.
    bool step(const char *what) {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) sqlFail(m_db, rc, what);
        return false;
    }
    // For statements that are used again and return no rows. SQLite refuses new bindings on a
    // statement that has been stepped and not reset, and clearing them drops its copies of the
    // last key and value.
    void run(const char *what) {
        step(what);
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    void bindKey(int index, const BoxKey &key) {
        if (key.isInt()) {
            sqlite3_bind_int64(m_stmt, index, key.toInt());
        } else {
            // Text keys are kept as their UTF-16 code units, exactly as the application had them.
            const QString text = key.toString();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because `text` dies at
            // the end of this block. "ab" is bound as 4 bytes.
            sqlite3_bind_blob(m_stmt, index, text.utf16(), int(text.size() * 2), SQLITE_TRANSIENT);
        }
    }
    void bindBlob(int index, const QByteArray &bytes) {
        sqlite3_bind_blob(m_stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

void exec(sqlite3 *db, const char *sql) {
    char *error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        // The message is copied before sqlite3_free(), because the text belongs to SQLite and both
        // throws below still need it.
        const std::string message = std::string(sql) + ": " + (error ? error : sqlite3_errstr(rc));
        sqlite3_free(error);
        if (isDamageCode(rc)) throw Damage(message);
        throw BoxError(BoxError::Kind::Io, QString::fromStdString(message));
    }
}

// The database file comes first and its journals follow in a fixed order. The callers rely on
// this: they pair old and new names by index, and replaceFiles() treats index 0 as the database.
QStringList siblingFiles(const QString &path) {
    return {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")};
}

} // namespace

QVariant normalizeBoxValue(const QVariant &value) { return normalize(value); }

// ------------------------------------------------------------------------------------------- writer

class Box::Writer {
public:
    enum class Kind { Write, Compact, Close };
    // One queued request. Within a request the order is fixed as clear, removes, puts, however it
    // was filled, so changes that need another order must be submitted as separate requests.
    struct Op {
        Kind kind = Kind::Write;
        bool clearFirst = false;
        std::vector<std::pair<BoxKey, QVariant>> puts;
        std::vector<BoxKey> removes;
        QPromise<void> promise;
    };

    Writer(Db db, std::optional<BoxCipher> cipher) : m_db(std::move(db)), m_cipher(std::move(cipher)) {
        // Started in the body, when all members are constructed, because run() uses the mutex, the
        // queue and the connection at once.
        m_thread = std::thread([this] { run(); });
    }
    ~Writer() {
        {
            std::lock_guard lock(m_mutex);
            // Set under the mutex so that the worker cannot check its condition, miss the flag and
            // then sleep through the notification. The worker empties the queue before it stops,
            // so destruction blocks until everything submitted has been handled.
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    QFuture<void> submit(Op op) {
        op.promise.start();
        // The future is taken before the operation is moved into the queue, since the worker may
        // take it and finish it as soon as the lock is released.
        QFuture<void> future = op.promise.future();
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(op));
        }
        m_wake.notify_one();
        return future;
    }

private:
    void run() {
        for (;;) {
            std::deque<Op> batch;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
                if (m_queue.empty()) break;  // stopping, and everything issued is written
                // Takes the whole queue in one swap, so the lock is not held during disk work and
                // submit() never waits for a commit.
                batch.swap(m_queue);
            }
            // Consecutive writes share one transaction: one commit (and one sync) for all of them.
            auto it = batch.begin();
            // Keeps the order of submission while grouping. The queue put, put, compact, put
            // becomes one transaction of two puts, the compaction, and a second transaction. The
            // compaction has to stand between them because VACUUM cannot run inside a transaction.
            while (it != batch.end()) {
                if (it->kind != Kind::Write) {
                    runSingle(*it);
                    ++it;
                    continue;
                }
                auto end = it;
                while (end != batch.end() && end->kind == Kind::Write) ++end;
                runWrites(it, end);
                it = end;
            }
        }
        // The cached statements may still exist here. sqlite3_close_v2 allows that: the connection
        // is really closed when they are finalized along with the Writer's members, after the
        // thread has been joined.
        m_db.reset();
    }

    template <typename It>
    void runWrites(It begin, It end) {
        // The group succeeds or fails as a whole. One failing operation rolls back all of them,
        // and each of their futures receives the same exception.
        std::exception_ptr failure;
        if (!m_db) {
            failure = std::make_exception_ptr(BoxError(BoxError::Kind::Closed, QStringLiteral("the box is closed")));
        } else {
            try {
                // Takes the write lock at the start rather than at the first change. It stands
                // outside the inner try because there is nothing to roll back when it fails.
                exec(m_db.get(), "BEGIN IMMEDIATE");
                try {
                    // Prepared on the first write and kept for later ones. A compaction drops both
                    // statements, and the next write prepares them again.
                    if (!m_upsert) {
                        m_upsert = std::make_unique<Statement>(m_db.get(), "INSERT OR REPLACE INTO entries(k, v) VALUES(?, ?)");
                        m_delete = std::make_unique<Statement>(m_db.get(), "DELETE FROM entries WHERE k = ?");
                    }
                    for (auto op = begin; op != end; ++op) apply(*op);
                    exec(m_db.get(), "COMMIT");
                } catch (...) {
                    // Calls SQLite directly and ignores the result: the exec() helper could throw
                    // here and replace the exception that explains the failure.
                    sqlite3_exec(m_db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
                    throw;
                }
            } catch (...) {
                failure = std::current_exception();
            }
        }
        for (auto op = begin; op != end; ++op) {
            if (failure) op->promise.setException(failure);
            op->promise.finish();
        }
    }

    void apply(Op &op) {
        if (op.clearFirst) exec(m_db.get(), "DELETE FROM entries");
        for (const auto &key : op.removes) {
            // Deleting a key that has no row matches nothing and is not an error, so callers need
            // not check for it first.
            m_delete->bindKey(1, key);
            m_delete->run("delete");
        }
        for (const auto &[key, value] : op.puts) {
            QByteArray bytes = toCbor(value).toCbor();
            // Sealing binds the value to its key, so a value copied to another row fails to open
            // there. openOnce() must pass the same keyBytes() to read it.
            if (m_cipher) bytes = m_cipher->seal(bytes, keyBytes(key));
            m_upsert->bindKey(1, key);
            m_upsert->bindBlob(2, bytes);
            m_upsert->run("put");
        }
    }

    void runSingle(Op &op) {
        try {
            // A compaction that finds no connection does no work and still finishes without an
            // error.
            if (op.kind == Kind::Compact && m_db) {
                m_upsert.reset();
                m_delete.reset();
                // A file without free pages is already as small as a rewrite would make it: then only the
                // WAL is folded back (the rewrite, done at every start, cost most of the stores' start-up).
                bool hasFreePages = true;
                {
                    // The statement is stepped only once and would stay in progress. The inner
                    // block finalizes it before VACUUM, which SQLite refuses while another
                    // statement is active.
                    Statement freePages(m_db.get(), "PRAGMA freelist_count");
                    if (freePages.step("read the free page count"))
                        hasFreePages = sqlite3_column_int64(freePages.get(), 0) > 0;
                }
                if (hasFreePages) exec(m_db.get(), "VACUUM");
                exec(m_db.get(), "PRAGMA wal_checkpoint(TRUNCATE)");
            } else if (op.kind == Kind::Close) {
                // The statements go before the connection; otherwise sqlite3_close_v2 would
                // postpone the actual close and the file would still be open when the future
                // finishes.
                m_upsert.reset();
                m_delete.reset();
                m_db.reset();
            }
        } catch (...) {
            op.promise.setException(std::current_exception());
        }
        op.promise.finish();
    }

    // After construction only the worker thread touches the connection, the cipher and the cached
    // statements, so they need no lock.
    Db m_db;
    std::optional<BoxCipher> m_cipher;
    std::unique_ptr<Statement> m_upsert;
    std::unique_ptr<Statement> m_delete;
    // Guards the queue and the stop flag, the only members that both threads use.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Op> m_queue;
    bool m_stop = false;
    std::thread m_thread;
};

// ------------------------------------------------------------------------------------------ opening

namespace {

struct Opened {
    Db db;
    bool encrypted;
    Box::Entries entries;
};

// Opens or creates the file, checks the header and reads all entries. Unreadable content leaves as
// Damage, which lets the caller start over with a new file. A format or key mismatch leaves as
// BoxError, because the file may be intact and must stay where it is.
Opened openOnce(const QString &path, const QString &name, const std::optional<BoxCipher> &cipher) {
    const QByteArray nativePath = QFile::encodeName(path);
    // Created here rather than by SQLite so the file is private to the user from its first byte;
    // SQLite gives its WAL and shared-memory files the database file's permissions.
    const int fd = ::open(nativePath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw BoxError(BoxError::Kind::Io, QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno))));
    }
    ::fchmod(fd, 0600);
    ::close(fd);

    sqlite3 *raw = nullptr;
    // The file exists by now, so no create flag is needed, and SQLite accepts a file of zero bytes
    // as an empty database. The full mutex mode suits a connection that is opened on this thread
    // and used on the worker.
    const int rc = sqlite3_open_v2(nativePath.constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    // Takes ownership before the result is checked: SQLite usually returns a handle even for a
    // failed open, and it has to be closed too.
    Db db(raw, &sqlite3_close_v2);
    if (rc != SQLITE_OK) sqlFail(raw, rc, "open");
    // SQLite opens files lazily, so this is the first statement to read the content; a file that
    // is no database fails here and becomes Damage.
    exec(db.get(), "PRAGMA journal_mode=WAL");
    // In WAL mode this syncs the log at every commit, so a write's future finishes only after its
    // data has been handed to the disk.
    exec(db.get(), "PRAGMA synchronous=FULL");

    std::set<QString> tables;
    {
        Statement list(db.get(), "SELECT name FROM sqlite_master WHERE type = 'table'");
        while (list.step("read schema")) {
            tables.insert(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(list.get(), 0))));
        }
    }
    const bool encrypt = cipher.has_value();
    if (tables.empty()) {
        // Both tables and the header row appear together or not at all. If creation is
        // interrupted, the next open finds no tables and comes through here again.
        exec(db.get(), "BEGIN IMMEDIATE");
        exec(db.get(), "CREATE TABLE header(id INTEGER PRIMARY KEY CHECK (id = 1), format INTEGER NOT NULL, "
                       "cipher TEXT NOT NULL, key_check BLOB)");
        // No declared type on k: integer keys stay integers and text keys (UTF-16 blobs) stay blobs.
        exec(db.get(), "CREATE TABLE entries(k PRIMARY KEY NOT NULL, v BLOB NOT NULL) WITHOUT ROWID");
        Statement header(db.get(), "INSERT INTO header(id, format, cipher, key_check) VALUES(1, ?, ?, ?)");
        sqlite3_bind_int(header.get(), 1, formatVersion);
        sqlite3_bind_text(header.get(), 2, encrypt ? "aes-256-gcm" : "none", -1, SQLITE_STATIC);
        // Without a cipher the third parameter stays unbound, which SQLite stores as NULL.
        if (encrypt) header.bindBlob(3, cipher->seal(headerCheck, headerAssociated));
        header.run("write header");
        exec(db.get(), "COMMIT");
        return {std::move(db), encrypt, {}};
    }
    if (tables != std::set<QString>{QStringLiteral("header"), QStringLiteral("entries")}) {
        throw Damage("the file does not hold a box");
    }
    bool storedEncrypted = false;
    {
        Statement header(db.get(), "SELECT format, cipher, key_check FROM header WHERE id = 1");
        if (!header.step("read header")) throw Damage("the header row is missing");
        // Thrown as BoxError and not as Damage, so a box written in another format is left
        // untouched instead of being moved aside.
        if (sqlite3_column_int(header.get(), 0) != formatVersion) {
            throw BoxError(BoxError::Kind::Io, QStringLiteral("box %1 has a format this version does not read").arg(name));
        }
        const QByteArray kind(reinterpret_cast<const char *>(sqlite3_column_text(header.get(), 1)));
        if (kind == "aes-256-gcm") {
            storedEncrypted = true;
        } else if (kind != "none") {
            throw Damage("the header names an unknown cipher");
        }
        // From here to the key check, a disagreement between file and caller is reported under its
        // own kind, so the caller can tell a missing key, an unneeded key and a wrong key apart.
        if (storedEncrypted && !encrypt) {
            throw BoxError(BoxError::Kind::Encrypted, QStringLiteral("box %1 is encrypted and no key was given").arg(name));
        }
        if (!storedEncrypted && encrypt) {
            throw BoxError(BoxError::Kind::NotEncrypted, QStringLiteral("box %1 is not encrypted").arg(name));
        }
        if (encrypt) {
            const QByteArray check(static_cast<const char *>(sqlite3_column_blob(header.get(), 2)),
                                   sqlite3_column_bytes(header.get(), 2));
            const auto opened = cipher->open(check, headerAssociated);
            // This has to happen before the entries are read. Without it a wrong key would first
            // show as a value failing its authentication, and an intact box would be treated as
            // damaged.
            if (!opened || *opened != headerCheck) {
                throw BoxError(BoxError::Kind::WrongKey, QStringLiteral("the key does not open box %1").arg(name));
            }
        }
    }

    Box::Entries entries;
    Statement rows(db.get(), "SELECT k, v FROM entries");
    while (rows.step("read entries")) {
        sqlite3_stmt *row = rows.get();
        std::optional<BoxKey> key;
        switch (sqlite3_column_type(row, 0)) {
        case SQLITE_INTEGER: key = BoxKey(qint64(sqlite3_column_int64(row, 0))); break;
        case SQLITE_BLOB: {
            const int bytes = sqlite3_column_bytes(row, 0);
            // Text keys take two bytes per code unit, so an odd size cannot come from bindKey(). A
            // blob of 4 bytes gives a text of 2 units below.
            if (bytes % 2 != 0) throw Damage("a stored key is not UTF-16 text");
            key = BoxKey(QString(reinterpret_cast<const QChar *>(sqlite3_column_blob(row, 0)), bytes / 2));
            break;
        }
        default: throw Damage("a stored key has an unknown type");
        }
        // Points into SQLite's own memory, which is valid only until the next step, so the bytes
        // must be decoded within this pass of the loop.
        QByteArrayView stored(static_cast<const char *>(sqlite3_column_blob(row, 1)), sqlite3_column_bytes(row, 1));
        if (encrypt) {
            const auto plain = cipher->open(stored, keyBytes(*key));
            // The header check has already accepted the key, so a failure here means that the
            // value or its key was changed.
            if (!plain) throw Damage("a stored value fails its authentication");
            entries.emplace(std::move(*key), decodeValue(*plain));
        } else {
            entries.emplace(std::move(*key), decodeValue(stored));
        }
    }
    return {std::move(db), encrypt, std::move(entries)};
}

} // namespace

QString Box::filePath(const QString &directory, const QString &name) {
    return QDir(directory).filePath(name + QStringLiteral(".sqlite"));
}

std::unique_ptr<Box> Box::open(const QString &directory, const QString &name, std::optional<BoxCipher> cipher,
                               const Logger &log) {
    if (!QDir().mkpath(directory)) {
        throw BoxError(BoxError::Kind::Io, QStringLiteral("cannot create the folder %1").arg(directory));
    }
    const QString path = filePath(directory, name);
    // Runs at most twice. Damage on the first attempt moves the files aside and the second attempt
    // creates a new box at the free path; Damage again ends in an error. A BoxError leaves the
    // loop at once.
    for (int attempt = 0;; ++attempt) {
        try {
            Opened opened = openOnce(path, name, cipher);
            // The cipher is moved only after openOnce() has succeeded, so a second attempt still
            // has it.
            auto writer = std::make_unique<Writer>(std::move(opened.db), std::move(cipher));
            return std::unique_ptr<Box>(new Box(name, opened.encrypted, std::move(opened.entries), std::move(writer)));
        } catch (const Damage &damage) {
            const QString why = QString::fromUtf8(damage.what());
            if (attempt > 0) throw BoxError(BoxError::Kind::Io, QStringLiteral("box %1 cannot be created: %2").arg(name, why));
            // The exception has already unwound openOnce() and closed its connection, so nothing
            // here holds the files open while they are renamed.
            const QString aside = moveAside(directory, name, why);
            log.warning(QStringLiteral("[HiveStorage] box %1 is damaged (%2); it starts empty, the damaged file is kept as %3")
                            .arg(name, why, aside));
        }
    }
}

void Box::deleteFiles(const QString &directory, const QString &name) {
    // Files that do not exist are skipped, so deleting a box that was never created succeeds. The
    // first file that cannot be removed ends the work with an error.
    for (const QString &file : siblingFiles(filePath(directory, name))) {
        if (QFile::exists(file) && !QFile::remove(file)) {
            throw BoxError(BoxError::Kind::Io, QStringLiteral("cannot delete %1").arg(file));
        }
    }
}

QString Box::moveAside(const QString &directory, const QString &name, const QString &) {
    const QString path = filePath(directory, name);
    QString target;
    // Takes the first free number, so earlier damaged copies are kept: with .damaged-1 present the
    // new one becomes .damaged-2.
    for (int n = 1;; ++n) {
        target = path + QStringLiteral(".damaged-%1").arg(n);
        if (!QFile::exists(target)) break;
    }
    const QStringList from = siblingFiles(path);
    // The suffixes are added after the new name, giving for example "a.sqlite.damaged-1-wal".
    // SQLite looks for a journal under exactly that name, so the copy stays usable with its log.
    const QStringList to = siblingFiles(target);
    for (int i = 0; i < from.size(); ++i) {
        if (QFile::exists(from[i]) && !QFile::rename(from[i], to[i])) {
            throw BoxError(BoxError::Kind::Io, QStringLiteral("cannot move %1 aside").arg(from[i]));
        }
    }
    return target;
}

namespace {
// setAsideSealed() builds names with this and sealedBoxes() finds them by it; existing set-aside
// boxes are no longer listed if it changes.
const QString kSealedInfix = QStringLiteral(".sealed-");

// A rename survives a power loss only when the folder itself is synced. This is a best effort: the
// rename has already happened, so a failure is not reported.
void syncDirectory(const QString &directory) {
    const int fd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}
} // namespace

QString Box::setAsideSealed(const QString &directory, const QString &name) {
    QString target;
    for (int n = 1;; ++n) {
        // The number goes before the ".sqlite" ending, unlike in moveAside(), so the result is
        // itself a box name such as "a.sealed-1" that can be passed to open().
        target = name + kSealedInfix + QString::number(n);
        if (!QFile::exists(filePath(directory, target))) break;
    }
    const QStringList from = siblingFiles(filePath(directory, name));
    const QStringList to = siblingFiles(filePath(directory, target));
    for (int i = 0; i < from.size(); ++i) {
        if (QFile::exists(from[i]) && !QFile::rename(from[i], to[i])) {
            throw BoxError(BoxError::Kind::Io, QStringLiteral("cannot move %1 aside").arg(from[i]));
        }
    }
    syncDirectory(directory);
    return target;
}

QStringList Box::sealedBoxes(const QString &directory, const QString &name) {
    // Keyed by number so the result is in numeric order, with 2 before 10; sorting the file names
    // as text would put 10 first.
    std::map<int, QString> found;
    const QString prefix = name + kSealedInfix;
    const QString suffix = QStringLiteral(".sqlite");
    for (const QString &file : QDir(directory).entryList({prefix + QStringLiteral("*") + suffix}, QDir::Files)) {
        bool ok = false;
        // For the name "a" the prefix has 9 characters and the suffix 7, so "a.sealed-12.sqlite"
        // with its 18 leaves the 2 characters "12". Names whose middle part is not a positive
        // number are passed over.
        const int n = file.mid(prefix.size(), file.size() - prefix.size() - suffix.size()).toInt(&ok);
        if (ok && n > 0) found.emplace(n, file.left(file.size() - suffix.size()));
    }
    QStringList names;
    for (const auto &[n, box] : found) names.append(box);
    return names;
}

void Box::replaceFiles(const QString &directory, const QString &from, const QString &to) {
    const QStringList source = siblingFiles(filePath(directory, from));
    const QStringList target = siblingFiles(filePath(directory, to));
    // A closed box is its database file alone; journal files of the old box would be read as the new
    // box's, so they go first (the old box was closed, so they hold nothing of it).
    for (int i = 1; i < target.size(); ++i) {
        if (QFile::exists(target[i]) && !QFile::remove(target[i])) {
            throw BoxError(BoxError::Kind::Io, QStringLiteral("cannot delete %1").arg(target[i]));
        }
    }
    // Uses the system call because it replaces an existing target in one step, while QFile::rename
    // refuses one. The target path holds either the old database or the new one, never a partial
    // file.
    if (::rename(QFile::encodeName(source[0]).constData(), QFile::encodeName(target[0]).constData()) != 0) {
        throw BoxError(BoxError::Kind::Io, QStringLiteral("cannot replace %1: %2")
                                               .arg(target[0], QString::fromLocal8Bit(strerror(errno))));
    }
    for (int i = 1; i < source.size(); ++i) {
        // The result is ignored: the replacement is already in place, and these leftovers belong
        // to a name that no longer has a database.
        if (QFile::exists(source[i])) QFile::remove(source[i]);
    }
    syncDirectory(directory);
}

// ----------------------------------------------------------------------------------------- the box

Box::Box(QString name, bool encrypted, Entries entries, std::unique_ptr<Writer> writer)
    : m_name(std::move(name)),
      m_encrypted(encrypted),
      m_entries(std::move(entries)),
      m_writer(std::move(writer)),
      m_listeners(std::make_shared<std::vector<std::shared_ptr<ListenerEntry>>>()) {}

// Defined here because destroying the writer needs its complete type. It waits for the worker, so
// changes already submitted are still handled before the box is gone.
Box::~Box() = default;

QVariant Box::get(const BoxKey &key) const {
    // A missing key and a stored null both give an empty QVariant; callers that must tell them
    // apart need keys().
    auto it = m_entries.find(key);
    return it == m_entries.end() ? QVariant() : it->second;
}

QList<BoxKey> Box::keys() const {
    QList<BoxKey> out;
    out.reserve(qsizetype(m_entries.size()));
    for (const auto &entry : m_entries) out.append(entry.first);
    return out;
}

QVariantList Box::values() const {
    QVariantList out;
    out.reserve(qsizetype(m_entries.size()));
    // Walks the entries in the same order as keys(), so the two lists match by index as long as
    // nothing changes between the calls.
    for (const auto &entry : m_entries) out.append(entry.second);
    return out;
}

// Returns a future that has already finished with the Closed error, so callers handle a closed box
// the same way as a write that failed on disk.
QFuture<void> Box::failedWrite() const {
    QPromise<void> promise;
    promise.start();
    promise.setException(std::make_exception_ptr(
        BoxError(BoxError::Kind::Closed, QStringLiteral("box %1 is closed").arg(m_name))));
    promise.finish();
    return promise.future();
}

QFuture<void> Box::put(const BoxKey &key, const QVariant &value) { return putAll({{key, value}}); }

QFuture<void> Box::putAll(const std::vector<std::pair<BoxKey, QVariant>> &entries) {
    if (!m_open) return failedWrite();
    Writer::Op op;
    op.puts.reserve(entries.size());
    // All values are normalized before anything is changed. An unsupported one throws here, with
    // neither the memory nor the queue touched.
    for (const auto &[key, value] : entries) op.puts.emplace_back(key, normalize(value));
    // Memory changes before the write is queued, so get() returns the new value at once. A key
    // given twice keeps its last value, in memory as in the file.
    for (const auto &[key, value] : op.puts) m_entries.insert_or_assign(key, value);
    // Counted now because the operation is moved away in the next step.
    const auto count = op.puts.size();
    auto future = m_writer->submit(std::move(op));
    // One call per entry given, even for a repeated key or an unchanged value. Three entries give
    // three calls, and the first already sees all three in place.
    for (std::size_t i = 0; i < count; ++i) notify();
    return future;
}

QFuture<void> Box::remove(const BoxKey &key) { return removeAll({key}); }

QFuture<void> Box::removeAll(const QList<BoxKey> &keys) {
    if (!m_open) return failedWrite();
    Writer::Op op;
    int removed = 0;
    for (const auto &key : keys) {
        // erase() returns 0 or 1, so only keys that were present are counted: removing one present
        // and one absent key notifies once. Both are still sent to the worker.
        removed += int(m_entries.erase(key));
        op.removes.push_back(key);
    }
    auto future = m_writer->submit(std::move(op));
    for (int i = 0; i < removed; ++i) notify();
    return future;
}

QFuture<void> Box::clear() {
    if (!m_open) return failedWrite();
    // Read before the entries are dropped. Clearing notifies once however many entries there were,
    // and not at all for an empty box, though the delete is queued in both cases.
    const bool hadEntries = !m_entries.empty();
    m_entries.clear();
    Writer::Op op;
    op.clearFirst = true;
    auto future = m_writer->submit(std::move(op));
    if (hadEntries) notify();
    return future;
}

QFuture<void> Box::compact() {
    if (!m_open) return failedWrite();
    Writer::Op op;
    op.kind = Writer::Kind::Compact;
    return m_writer->submit(std::move(op));
}

QFuture<void> Box::close() {
    if (!m_open) return failedWrite();
    // Later changes are refused from this moment, while those queued earlier still run because the
    // worker keeps their order. Reading from memory goes on working. A second close() returns the
    // Closed error.
    m_open = false;
    Writer::Op op;
    op.kind = Writer::Kind::Close;
    return m_writer->submit(std::move(op));
}

Subscription Box::listen(std::function<void()> listener) {
    auto entry = std::make_shared<ListenerEntry>(ListenerEntry{std::move(listener), true});
    m_listeners->push_back(entry);
    // Weak pointers let the subscription outlive the box: dropping it afterwards finds no list and
    // does nothing.
    std::weak_ptr<std::vector<std::shared_ptr<ListenerEntry>>> weakList = m_listeners;
    std::weak_ptr<ListenerEntry> weakEntry = entry;
    return Subscription([weakList, weakEntry] {
        auto entry = weakEntry.lock();
        if (entry) entry->alive = false;
        if (auto list = weakList.lock()) std::erase_if(*list, [&](const auto &e) { return e == entry || !e->alive; });
    });
}

void Box::notify() {
    const auto round = *m_listeners;  // listeners may (un)subscribe while being called
    for (const auto &entry : round) {
        // Checked right before each call, so a listener dropped earlier in this round is skipped
        // although the copied list still holds it. One added during the round is first called by
        // the next notify().
        if (entry->alive) entry->call();
    }
}

} // namespace tavro::app
