/*
 * Checks the box through its public calls: writes change the entries in memory at once and reach
 * the disk through futures. Many tests therefore write in an inner scope, let the box close, and
 * open it again by name, so that the second half sees what the files hold. Others alter the files
 * between the two openings and read the captured log to tell damage from a mere wrong key. The
 * cipher is also tested alone, without files.
 */
#include "core/stores/box.h"
#include "core/stores/testing/store_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

#include <sqlite3.h>
#include <sys/stat.h>

using namespace tavro::app;
using namespace tavro::app::testing;

namespace {

class BoxTest : public ::testing::Test {
protected:
    // Each call makes a new Box over the test's folder, so opening a name a second time reads what
    // an earlier box left on disk.
    std::unique_ptr<Box> open(const QString &name = "box", std::optional<BoxCipher> cipher = std::nullopt) {
        return Box::open(dir.path(), name, std::move(cipher), log);
    }
    // Another fill character gives another valid 32-byte key, as the wrong-key check needs.
    BoxCipher cipher(char fill = 'k') { return *BoxCipher::create(QByteArray(32, fill)); }

    QTemporaryDir dir;
    // Declared ahead of log, which is initialized from it; members are built in declaration order.
    std::shared_ptr<TestLogSink> sink = std::make_shared<TestLogSink>();
    Logger log{sink};
};

// The "#" marks integer keys, since the integer 10 and the text "10" would otherwise print alike
// while being two separate entries.
QStringList keyTexts(const Box &box) {
    QStringList out;
    for (const auto &key : box.keys()) out << (key.isInt() ? "#" : "") + key.toString();
    return out;
}

} // namespace

TEST_F(BoxTest, KeysSortIntegersFirstThenTextByUtf16CodeUnitsAndSurviveARestart) {
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // U+1F600: surrogates D83D DE00
    const QString high = QString(QChar(0xFFFD));
    {
        auto box = open();
        for (const BoxKey &key : {"b"_k, BoxKey(10), BoxKey(high), "B"_k, BoxKey(-3), BoxKey(emoji),
                                  "10"_k, "a"_k}) {
            // The futures are dropped on purpose: the reopening below also checks that closing the
            // box by its destructor writes out what is pending.
            box->put(key, 1);
        }
        // By code points U+FFFD would come before U+1F600; by UTF-16 code units it comes after.
        EXPECT_EQ(keyTexts(*box), (QStringList{"#-3", "#10", "10", "B", "a", "b", emoji, high}));
    }
    auto reopened = open();
    EXPECT_EQ(keyTexts(*reopened), (QStringList{"#-3", "#10", "10", "B", "a", "b", emoji, high}));
    // Both calls must find their own entry, so the key's kind has to survive on disk along with
    // its text.
    EXPECT_TRUE(reopened->contains(10));
    EXPECT_TRUE(reopened->contains(QStringLiteral("10")));
}

TEST_F(BoxTest, ValuesKeepTheirTypesAcrossARestart) {
    const QVariantMap nested{{"i", qint64(1)}, {"d", 2.0}, {"l", QVariantList{true, QVariant(), "x"}}, {"m", QVariantMap{{"k", -7}}}};
    // Values that a careless encoding would change: 8.0 must not come back as an integer, and
    // 9007199254740993 is 2^53 + 1, which a double would round to 9007199254740992.
    const std::vector<std::pair<QString, QVariant>> cases{
        {"int", QVariant(qint64(5))},
        {"intFromInt32", QVariant(int(5))},
        {"integralDouble", QVariant(8.0)},
        {"double", QVariant(0.1)},
        {"big", QVariant(qint64(9007199254740993))},
        {"smallest", QVariant(std::numeric_limits<qint64>::min())},
        {"negative", QVariant(qint64(-1))},
        {"bool", QVariant(false)},
        {"text", QVariant(QStringLiteral("héllo"))},
        {"empty", QVariant(QString())},
        {"null", QVariant()},
        {"nested", QVariant(nested)},
    };
    {
        auto box = open();
        for (const auto &[k, v] : cases) box->put(k, v);
        box->close().waitForFinished();
    }
    auto box = open();
    for (const auto &[k, v] : cases) {
        const QVariant read = box->get(k);
        // The box widens integers, so the expectation is the normalized value: int 5 is read back
        // as a 64-bit 5.
        const QVariant expected = normalizeBoxValue(v);
        // Compared separately because QVariant equality converts between numeric types, so an int
        // 5 and a qint64 5 count as equal.
        EXPECT_EQ(read.metaType(), expected.metaType()) << k.toStdString();
        EXPECT_EQ(read, expected) << k.toStdString();
    }
    // Literal expectations, independent of normalizeBoxValue, which the loop above used on the
    // expected side. The last one reaches an int two maps deep.
    EXPECT_EQ(box->get("intFromInt32"_k).metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(box->get("integralDouble"_k).metaType().id(), QMetaType::Double);
    EXPECT_EQ(box->get("nested"_k).toMap().value("m").toMap().value("k").metaType().id(), QMetaType::LongLong);
    // A stored null is still an entry; contains() tells it from a missing key.
    EXPECT_TRUE(box->contains("null"_k));
    EXPECT_FALSE(box->contains("missing"_k));
}

TEST_F(BoxTest, WritesAreVisibleAtOnceAndDurableWhenTheirFutureCompletes) {
    auto box = open();
    QFuture<void> put = box->put("k"_k, 1);
    EXPECT_EQ(box->get("k"_k), QVariant(qint64(1)));  // before the write reached the disk
    QFuture<void> removed = box->remove("k"_k);
    EXPECT_FALSE(box->contains("k"_k));
    box->putAll({{"a"_k, 1}, {"b"_k, 2}, {"c"_k, 3}});
    QFuture<void> some = box->removeAll({"a"_k, "c"_k});
    // Waiting for the newest write must be enough: the two older futures are then expected to be
    // finished as well. Of a, b and c only b remains.
    some.waitForFinished();
    EXPECT_TRUE(put.isFinished());
    EXPECT_TRUE(removed.isFinished());
    // The writer is still holding the file: a second reader sees what the futures promised.
    {
        auto other = Box::open(dir.path(), "box", std::nullopt, log);
        EXPECT_EQ(keyTexts(*other), QStringList{"b"});
    }
    box->clear().waitForFinished();
    EXPECT_EQ(box->size(), 0);
    box.reset();
    EXPECT_EQ(open()->size(), 0);
}

TEST_F(BoxTest, ListenersHearEachChangedEntryOnce) {
    auto box = open();
    int calls = 0;
    auto subscription = box->listen([&] { ++calls; });
    // The steps build on each other. After the second the box holds a, b, c and d; the fourth
    // removes a and ignores the unknown zz, hence one call. Clearing the three entries left counts
    // as a single call, and clearing an empty box as none.
    const std::vector<std::pair<std::function<void()>, int>> steps{
        {[&] { box->put("a"_k, 1); }, 1},
        {[&] { box->putAll({{"b"_k, 1}, {"c"_k, 2}, {"d"_k, 3}}); }, 3},
        {[&] { box->remove("missing"_k); }, 0},
        {[&] { box->removeAll({"a"_k, "zz"_k}); }, 1},
        {[&] { box->clear(); }, 1},
        {[&] { box->clear(); }, 0},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        calls = 0;
        steps[i].first();
        EXPECT_EQ(calls, steps[i].second) << "step " << i;
    }
    // Dropping the subscription ends the calls; the put after it must leave the counter at 0.
    subscription.reset();
    box->put("e"_k, 1);
    EXPECT_EQ(calls, 0);
}

TEST_F(BoxTest, CompactionShrinksTheFileAndKeepsEveryEntry) {
    auto box = open();
    const QString blob(2000, QChar('x'));
    // 400 values of 2,000 characters come to about 800 KB at one byte each. The ten that survive
    // need some 20 KB, well below the 100 KB limit checked after compaction.
    for (int i = 0; i < 400; ++i) box->put(i, blob);
    QList<BoxKey> doomed;
    for (int i = 0; i < 390; ++i) doomed.append(i);
    box->removeAll(doomed);
    box->compact().waitForFinished();
    const QString path = Box::filePath(dir.path(), "box");
    EXPECT_LT(QFileInfo(path).size(), 100 * 1024);
    // Holds for an emptied WAL as well as for an absent one, because QFileInfo gives 0 for a
    // missing file.
    EXPECT_EQ(QFileInfo(path + "-wal").size(), 0);
    box.reset();
    auto reopened = open();
    EXPECT_EQ(reopened->size(), 10);
    // Keys 390 to 399 are the survivors, so 395 also shows that their values were kept.
    EXPECT_EQ(reopened->get(395), QVariant(blob));
}

TEST_F(BoxTest, FilesArePrivateAndCanBeDeleted) {
    auto box = open();
    box->put("k"_k, 1).waitForFinished();
    const QString path = Box::filePath(dir.path(), "box");
    // Checked while the box is open, since SQLite normally removes the WAL when the last
    // connection closes and stat would then fail.
    for (const QString &file : {path, path + "-wal"}) {
        struct stat st{};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0) << file.toStdString();
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file.toStdString();
    }
    box.reset();
    Box::deleteFiles(dir.path(), "box");
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(QFile::exists(path + "-wal"));
    EXPECT_EQ(open()->size(), 0);
}

TEST_F(BoxTest, EncryptedBoxHoldsNoPlaintextAndTellsWhichKindItIs) {
    const QString secret = "token-5f1e8c2a-plaintext-marker";
    {
        auto box = open("secure", cipher());
        EXPECT_TRUE(box->isEncrypted());
        box->put("auth_token"_k, secret).waitForFinished();
        // The second value hides the text inside a map, so sealing has to cover nested content and
        // not just plain strings.
        box->put("nested"_k, QVariantMap{{"inner", secret}}).waitForFinished();
    }
    const QByteArray bytes = boxFileBytes(dir.path(), "secure");
    EXPECT_FALSE(bytes.contains(secret.toUtf8()));
    EXPECT_FALSE(bytes.contains("plaintext-marker"));

    // Returns the kind of the refusal, or nullopt when the box opens, so an unexpected success
    // fails the comparison too.
    auto kindOf = [&](const QString &name, std::optional<BoxCipher> c) -> std::optional<BoxError::Kind> {
        try {
            open(name, std::move(c));
            return std::nullopt;
        } catch (const BoxError &error) {
            return error.kind();
        }
    };
    // The temporary box is destroyed at once; what matters is the unencrypted file it leaves for
    // the NotEncrypted case.
    open("plain");
    EXPECT_EQ(kindOf("secure", cipher('z')), BoxError::Kind::WrongKey);
    EXPECT_EQ(kindOf("secure", std::nullopt), BoxError::Kind::Encrypted);
    EXPECT_EQ(kindOf("plain", cipher()), BoxError::Kind::NotEncrypted);
    // The refused openings must leave the files as they were: the right key still reads the value.
    EXPECT_EQ(open("secure", cipher())->get("auth_token"_k), QVariant(secret));
    EXPECT_TRUE(sink->lines().isEmpty());  // none of these is damage
}

TEST_F(BoxTest, DamagedFilesAreKeptAsideAndTheBoxStartsEmpty) {
    struct Case {
        const char *name;
        std::function<void(QByteArray &)> damage;
    };
    // The cases fail at different depths. Scrambling starts at byte 4096, so the file still begins
    // like a valid database and the damage shows further in, while "header only" keeps just the
    // 100 bytes of SQLite's file header.
    const std::vector<Case> cases{
        {"garbage", [](QByteArray &b) { b = QByteArray(b.size(), '\x5a'); }},
        {"truncated", [](QByteArray &b) { b.truncate(b.size() / 3); }},
        {"scrambled pages", [](QByteArray &b) { for (qsizetype i = 4096; i < b.size(); i += 7) b[i] = char(b[i] ^ 0xA5); }},
        {"header only", [](QByteArray &b) { b.truncate(100); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir local;
        {
            auto box = Box::open(local.path(), "lib", std::nullopt, log);
            for (int i = 0; i < 300; ++i) box->put(QString::number(i), QVariantMap{{"title", QString(100, 'x')}});
            // Moves the rows from the WAL into the database file, the one that is damaged below.
            box->compact().waitForFinished();
        }
        const QString path = Box::filePath(local.path(), "lib");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        c.damage(bytes);
        // Some cases shorten the content; without emptying the file first, its old tail would stay
        // behind the new bytes.
        file.resize(0);
        file.seek(0);
        file.write(bytes);
        file.close();

        // The sink is shared by the cases, so earlier lines must go for the count of one to hold.
        sink->clear();
        auto box = Box::open(local.path(), "lib", std::nullopt, log);
        EXPECT_EQ(box->size(), 0);
        const QStringList lines = sink->linesStartingWith("[HiveStorage] box lib is damaged");
        ASSERT_EQ(lines.size(), 1) << sink->lines().join('\n').toStdString();
        EXPECT_TRUE(lines[0].contains(path + ".damaged-1"));
        // Each case has its own folder, so the number of the kept copy starts again at 1.
        QFile aside(path + ".damaged-1");
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), bytes);  // kept exactly as it was found
        // The replacement must be a working box: one write, then a reopening that finds one entry
        // and not the old 300.
        box->put("fresh"_k, 1).waitForFinished();
        box.reset();
        EXPECT_EQ(Box::open(local.path(), "lib", std::nullopt, log)->size(), 1);
    }
}

TEST_F(BoxTest, AForeignDatabaseIsDamage) {
    // A healthy SQLite file without the box's own table must be set aside like a broken one, and
    // not be adopted or overwritten.
    const QString path = Box::filePath(dir.path(), "other");
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes(x); INSERT INTO notes VALUES(1)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_EQ(open("other")->size(), 0);
    EXPECT_EQ(sink->linesStartingWith("[HiveStorage] box other is damaged (the file does not hold a box)").size(), 1);
    EXPECT_TRUE(QFile::exists(path + ".damaged-1"));
}

TEST_F(BoxTest, ATamperedEncryptedValueIsDamage) {
    {
        auto box = open("secure", cipher());
        box->put("k"_k, "v").waitForFinished();
    }
    // Flip one byte of the sealed value inside the database file.
    const QString path = Box::filePath(dir.path(), "secure");
    {
        auto box = open("secure", cipher());
        // Brings the sealed value into the database file; in the WAL the change below would miss
        // it.
        box->compact().waitForFinished();
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // the sealed value is the last thing written on the entries page; the page ends the file
    const qsizetype at = bytes.size() - 1 - 4;
    // The fifth byte from the end, index 8187 in a file of 8192 bytes. A sealed value is at least
    // 28 bytes long, so this falls inside it, and flipping one bit leaves the page structure
    // readable.
    bytes[at] = char(bytes[at] ^ 1);
    file.seek(0);
    file.write(bytes);
    file.close();
    auto box = open("secure", cipher());
    EXPECT_EQ(box->size(), 0);
    EXPECT_EQ(sink->linesStartingWith("[HiveStorage] box secure is damaged").size(), 1);
}

TEST_F(BoxTest, RejectsValuesItCannotKeepAndWritesAfterClose) {
    auto box = open();
    // An unsupported type is refused by put() itself, before the entry shows in memory. A write
    // after close() instead returns a future that carries the error.
    EXPECT_THROW(box->put("k"_k, QVariant(QByteArray("raw"))), BoxError);
    EXPECT_FALSE(box->contains("k"_k));
    box->close().waitForFinished();
    QFuture<void> late = box->put("k"_k, 1);
    EXPECT_THROW(late.waitForFinished(), BoxError);
}

TEST(BoxCipher, SealsUnderItsKeyAndAssociatedDataOnly) {
    const auto a = *BoxCipher::create(QByteArray(32, 'a'));
    const auto b = *BoxCipher::create(QByteArray(32, 'b'));
    const QByteArray sealed = a.seal("hello", "key1");
    // The text has 5 bytes and sealing adds a fixed 28, giving 33.
    EXPECT_EQ(sealed.size(), 12 + 5 + 16);
    EXPECT_NE(a.seal("hello", "key1"), sealed);  // a fresh nonce each time
    EXPECT_EQ(a.open(sealed, "key1"), QByteArray("hello"));
    // Opening fails with an empty result, not an exception, when the associated data or the key
    // differs, or when the input is cut: 20 bytes are fewer than the fixed 28.
    EXPECT_FALSE(a.open(sealed, "key2"));
    EXPECT_FALSE(b.open(sealed, "key1"));
    EXPECT_FALSE(a.open(sealed.left(20), "key1"));
    // Keys shorter or longer than 32 bytes are refused, not padded or cut; randomKey() yields the
    // fitting length.
    EXPECT_FALSE(BoxCipher::create(QByteArray(16, 'a')));
    EXPECT_FALSE(BoxCipher::create(QByteArray(33, 'a')));
    EXPECT_EQ(BoxCipher::randomKey().size(), 32);
}
