/*
 * Runs the storage service on a folder of its own with a fake secure store, and checks what is
 * kept across restarts when keys, files or the disk fail. A test stages files or key entries
 * first, because start() decides at that moment how the boxes open; then it compares getters,
 * files on disk and captured log lines. restart() opens the same folder against the same `secure`
 * object, so a key stored in one run is what the next one finds. Tests that loop over cases wipe
 * the folder, replace `secure` and clear the log themselves, since one fixture serves the whole
 * loop.
 */
#include "core/stores/testing/store_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <csignal>
#include <sys/resource.h>

using namespace tavro::app;
using namespace tavro::app::testing;

namespace {

// GoogleTest builds a new fixture object for each test, so nothing staged in one test reaches
// another.
class StorageTest : public StoreFixture {};

// The type and the id together make the library key, so movie(11, "anilist") belongs under
// "anilist_11" in spite of the helper's name.
MediaItem movie(qint64 id, const QString &type = "movie") {
    MediaItem item;
    item.id = id;
    item.title = "Title " + QString::number(id);
    item.mediaType = type;
    return item;
}

// Writes a plain box with the given entries, as an earlier installation left it.
void writePlainBox(const QString &dir, const QString &name, const std::vector<std::pair<BoxKey, QVariant>> &entries) {
    // std::nullopt as the cipher is what makes the box plain. The write is waited for and the
    // local handle dropped on return, so the entries are there before the service opens the same
    // file.
    auto box = Box::open(dir, name, std::nullopt, Logger());
    box->putAll(entries).waitForFinished();
}

// Runs the event loop (box work finishes on worker threads) until `done` holds or a real limit passes.
template <typename F>
bool pumpUntil(F done, int realLimitMs = 20000) {
    // Real time, not app.time: the fake clock moves only when a test advances it and could never
    // end this loop.
    QElapsedTimer real;
    real.start();
    while (!done() && real.elapsed() < realLimitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // The pause leaves the processor to the worker threads; it is skipped once the condition
        // holds.
        if (!done()) QThread::msleep(1);
    }
    // Asked once more after the loop, so a condition met in the last pass counts even if the limit
    // ran out in that pass.
    return done();
}

// A QCoro task starts running when it is called and goes on after its first suspension, so both
// references must outlive it. `done` turns true after init has returned, which lets a test see
// that init is still waiting.
QCoro::Task<> initThenMark(HiveStorageService &storage, bool &done) {
    co_await storage.init();
    done = true;
}

} // namespace

// Two runs over one folder: the first has to create the key, the second has to find it and open
// the same box with it.
TEST_F(StorageTest, FirstStartCreatesTheKeyAndAnEncryptedBoxTheSecondReusesIt) {
    auto &storage = start();
    const QString stored = secure->entries.value(HiveStorageService::settingsKeyEntry);
    // 32 bytes make 44 base64 characters, the last of them one '=', because 32 leaves a remainder
    // of 2 when divided by 3. The padding check below relies on that.
    EXPECT_EQ(QByteArray::fromBase64(stored.toLatin1()).size(), 32);
    EXPECT_TRUE(stored.endsWith('=')) << "standard padded base64";
    EXPECT_TRUE(storage.isSettingsBoxEncrypted());
    for (bool open : {storage.isFavoritesBoxOpen(), storage.isHistoryBoxOpen(), storage.isPlaybackBoxOpen(),
                      storage.isHomeFeedBoxOpen(), storage.isSettingsBoxOpen()}) {
        EXPECT_TRUE(open);
    }
    const QString token = "acct-token-4d9f0b6e-secret";
    run(storage.setAuthToken(token));
    run(storage.setAnilistAccessToken("anilist-7c1a-secret"));
    run(storage.compactAll());
    // Both tokens end in "secret", so one search of the raw bytes covers them. It runs after the
    // compaction, so the rewritten file is what gets searched.
    EXPECT_FALSE(settingsFileBytes().contains("secret"));

    auto &again = restart();
    EXPECT_EQ(secure->entries.value(HiveStorageService::settingsKeyEntry), stored);
    // A second start that made its own key would bring this count to 3.
    EXPECT_EQ(secure->writes, 2);  // the key once, the AniList token once
    EXPECT_EQ(again.getAuthToken(), token);
    EXPECT_TRUE(storageLog().isEmpty()) << storageLog().join('\n').toStdString();
}

TEST_F(StorageTest, APlainSettingsBoxIsMovedIntoANewEncryptedOne) {
    // A text, a boolean and an integer, so the move is checked for three kinds of value.
    writePlainBox(dir.path(), HiveStorageService::settingsBoxName,
                  {{"auth_token"_k, "legacy-token-secret"}, {"dark_mode"_k, false}, {"last_sync_time"_k, qint64(42)}});
    auto &storage = start();
    EXPECT_TRUE(storage.isSettingsBoxEncrypted());
    EXPECT_EQ(storage.getAuthToken(), "legacy-token-secret");
    EXPECT_FALSE(storage.getSettings().isDarkMode);
    EXPECT_EQ(storage.getLastSyncTime(), 42);
    // Reading the token back is not enough: the raw bytes must also show that the move left no
    // plain copy in the settings file.
    EXPECT_FALSE(settingsFileBytes().contains("legacy-token-secret"));
    EXPECT_TRUE(storageLog().isEmpty());
}

// Each case prepares the store before start() and then expects one of three outcomes: open and
// plain, closed, or open and encrypted. Writing afterwards shows that the service acts on that
// outcome and does not just report it.
TEST_F(StorageTest, SecureStoreTroubleDecidesHowTheSettingsBoxOpens) {
    struct Case {
        const char *name;
        // Changes the fresh store before the service sees it.
        std::function<void(FakeSecureStore &)> stage;
        bool open, encrypted;
        const char *line;  // the one log line expected, or nothing
    };
    // A store that cannot be used, or an entry that does not decode, gives a plain box. An entry
    // that decodes to the wrong length leaves the box closed instead. An empty entry counts as no
    // entry, so the box opens encrypted and nothing is logged.
    const std::vector<Case> cases{
        {"unavailable", [](FakeSecureStore &s) { s.available = false; }, true, false,
         "[HiveStorage] secure storage unavailable, settings box will open without encryption: no keyring service is available"},
        {"not base64", [](FakeSecureStore &s) { s.entries.insert(HiveStorageService::settingsKeyEntry, "%%%not-base64%%%"); },
         true, false, "[HiveStorage] secure storage unavailable, settings box will open without encryption: "},
        {"16-byte key", [](FakeSecureStore &s) { s.entries.insert(HiveStorageService::settingsKeyEntry, QByteArray(16, 'x').toBase64()); },
         false, false, "[HiveStorage] settings box open failed, continuing: invalid encryption key: 16 bytes, expected 32"},
        {"empty entry", [](FakeSecureStore &s) { s.entries.insert(HiveStorageService::settingsKeyEntry, QString()); }, true, true, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A box left by the case before would change how this one opens, so the folder starts
        // empty.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        secure = std::make_shared<FakeSecureStore>();
        app.log->clear();
        c.stage(*secure);
        auto &storage = start();
        EXPECT_EQ(storage.isSettingsBoxOpen(), c.open);
        EXPECT_EQ(storage.isSettingsBoxEncrypted(), c.encrypted);
        if (c.line) {
            ASSERT_EQ(storageLog().size(), 1) << storageLog().join('\n').toStdString();
            // A prefix is compared because the "not base64" line is expected only up to its colon;
            // the reason after it is left open.
            EXPECT_TRUE(storageLog()[0].startsWith(c.line)) << storageLog()[0].toStdString();
        } else {
            EXPECT_TRUE(storageLog().isEmpty());
        }
        // A plain settings box never receives a token; a closed one skips the save with its line.
        run(storage.setAuthToken("tok"));
        EXPECT_EQ(storage.getAuthToken(), c.encrypted ? std::optional<QString>("tok") : std::nullopt);
        // Drops the lines from start() and from the token call, so the count below belongs to
        // saveSettings alone.
        app.log->clear();
        run(storage.saveSettings(AppSettings{}));
        EXPECT_EQ(storageLog().size(), c.open ? 0 : 1);
        // Trouble with the settings key must not keep the other boxes from opening.
        EXPECT_TRUE(storage.isFavoritesBoxOpen());
    }
}

// The store neither answers nor fails here, so init can only end through its own time limit. That
// limit runs on the fake clock, which lets the test stop one millisecond before it.
TEST_F(StorageTest, AKeyringThatWaitsOnAPromptCountsAsUnavailableOnceTheLimitPasses) {
    struct Case {
        const char *name;
        bool holdReads, holdWrites;  // a locked collection holds the read; a missing one the new key's write
    };
    for (const Case c : {Case{"locked", true, false}, Case{"missing collection", false, true}}) {
        SCOPED_TRACE(c.name);
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        secure = std::make_shared<FakeSecureStore>();
        secure->holdReads = c.holdReads;
        secure->holdWrites = c.holdWrites;
        app.log->clear();
        // Built by hand, because init has to stay suspended while the test moves the clock.
        service = std::make_unique<HiveStorageService>(
            app.container.log(), app.container.clock(), app.container.workers(), secure,
            HiveStorageService::Options{dir.path(), QStringLiteral("https://accounts.example"), app.time.get()});
        bool done = false;
        auto starting = initThenMark(*service, done);
        // The clock must not move before the request is really waiting. In the "locked" case that
        // is the read; in the other the read finds nothing and the write of the new key is held.
        ASSERT_TRUE(pumpUntil([&] { return secure->held() == 1; }));
        // With the 3000 ms named in the log line below, this stops at 2999: init must still be
        // waiting here, and one more millisecond must end it.
        app.time->advance(HiveStorageService::kSecureStoreLimitMs - 1);
        QCoreApplication::processEvents();
        EXPECT_FALSE(done);
        app.time->advance(1);
        ASSERT_TRUE(pumpUntil([&] { return done; }));
        EXPECT_TRUE(service->isSettingsBoxOpen());
        EXPECT_FALSE(service->isSettingsBoxEncrypted());
        EXPECT_EQ(storageLog(), QStringList{"[HiveStorage] secure storage unavailable, settings box will open without "
                                            "encryption: the secure store did not answer within 3000 ms"});
        // Saved into the plain box. The check after restart() looks for this value to prove that
        // the plain settings were carried over.
        run(service->saveSettings(AppSettings{}.withIsDarkMode(false)));

        // The prompt is answered late: the key it stores serves the next start, which carries this run's
        // settings into an encrypted box; nothing of this run is disturbed meanwhile.
        secure->answerHeld();
        // The late answer is worked off through the event loop, so the entry appears some passes
        // later, not at once.
        ASSERT_TRUE(pumpUntil([&] { return secure->entries.contains(HiveStorageService::settingsKeyEntry); }));
        EXPECT_FALSE(service->isSettingsBoxEncrypted());
        auto &next = restart();
        EXPECT_TRUE(next.isSettingsBoxEncrypted());
        EXPECT_FALSE(next.getSettings().isDarkMode);
    }
}

// Three runs for each case: one seals data under a good key, one cannot read the key and works in
// plain, and one has the key again and must merge both boxes.
TEST_F(StorageTest, AnEncryptedBoxWhoseKeyCannotBeReadIsKeptAsideAndComesBackWithTheKey) {
    struct Case {
        const char *name;
        std::function<void(FakeSecureStore &)> breakKey;
    };
    QString key;
    const std::vector<Case> cases{
        {"keyring away", [](FakeSecureStore &s) { s.available = false; }},
        {"entry not base64", [](FakeSecureStore &s) { s.entries.insert(HiveStorageService::settingsKeyEntry, "%%%bad%%%"); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        secure = std::make_shared<FakeSecureStore>();
        auto &first = start();
        // Three kinds of data that the merge treats differently: a token the plain run cannot
        // hold, a settings record it overwrites, and a tombstone map to which it adds an entry.
        run(first.setAuthToken("keep-me"));
        run(first.saveSettings(AppSettings{}.withLocaleCode("vi")));
        run(first.recordFavoriteTombstone("movie_1", 100));
        // Kept here because the "entry not base64" case overwrites the entry, and the third run
        // needs the very same key.
        const QString stored = secure->entries.value(HiveStorageService::settingsKeyEntry);

        c.breakKey(*secure);
        auto &storage = restart();
        // The settings work this run, in plain; the sealed box waits aside, whole.
        EXPECT_TRUE(storage.isSettingsBoxOpen());
        EXPECT_FALSE(storage.isSettingsBoxEncrypted());
        EXPECT_EQ(storage.getAuthToken(), std::nullopt);
        // The sealed box carries its suffix in the box name, so it is a box of its own that can be
        // opened later with the key.
        EXPECT_TRUE(QFile::exists(Box::filePath(dir.path(), HiveStorageService::settingsBoxName + ".sealed-1")));
        app.log->clear();
        run(storage.saveSettings(AppSettings{}.withIsDarkMode(false)));
        // A different title from the first run's, so the third run can show whether the two maps
        // were joined or one replaced the other.
        run(storage.recordFavoriteTombstone("tv_2", 200));
        EXPECT_TRUE(storageLog().isEmpty()) << storageLog().join('\n').toStdString();

        // The key can be read again: this run's settings win, the sealed box gives back the rest.
        secure->available = true;
        secure->entries.insert(HiveStorageService::settingsKeyEntry, stored);
        auto &again = restart();
        EXPECT_TRUE(again.isSettingsBoxEncrypted());
        // The plain run had no token, so nothing competes with the sealed value and it comes back.
        EXPECT_EQ(again.getAuthToken(), "keep-me");
        EXPECT_FALSE(again.getSettings().isDarkMode);
        EXPECT_EQ(again.getSettings().localeCode, "en");  // the plain run saved the whole record
        // Tombstones are joined entry by entry: "movie_1" comes from the sealed box, "tv_2" from
        // the plain run. Losing either would make sync forget a removal.
        EXPECT_EQ(again.getFavoriteTombstones(), (QMap<QString, qint64>{{"movie_1", 100}, {"tv_2", 200}}));
        // Once its contents are taken over, the sealed box must be gone.
        EXPECT_TRUE(Box::sealedBoxes(dir.path(), HiveStorageService::settingsBoxName).isEmpty());
        EXPECT_FALSE(settingsFileBytes().contains("keep-me"));
    }
}

TEST_F(StorageTest, ARescueThatCannotWriteTheNewBoxLosesNothing) {
    // A plain box bigger than the disk will take once more (a file-size limit stands in for a full disk).
    const QString big(300 * 1024, QLatin1Char('s'));
    // This has to come before the limit is lowered. The blob has 307,200 characters and the limit
    // will be 262,144 bytes, so the existing file is already too big to be written again.
    writePlainBox(dir.path(), HiveStorageService::settingsBoxName, {{"auth_token"_k, "tok"}, {"blob"_k, big}});
    // Holds the limits of the whole process, which have to be put back before later tests write
    // files.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the oversized write return an error,
    // which is the failure the service has to handle.
    const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit goes down; with the hard limit untouched, the process may raise it again
    // without special rights.
    small.rlim_cur = 256 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto &storage = start();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The limit is raised before the old signal handling returns, so no write in between can end
    // the process.
    std::signal(SIGXFSZ, previousSignal);

    EXPECT_TRUE(storage.isSettingsBoxOpen());
    EXPECT_EQ(storage.settingsListenable()->get("blob"_k), QVariant(big));
    EXPECT_EQ(storage.getAuthToken(), "tok");  // the box as it was, in plain for this run
    // The half-made copy must not stay behind after the failed move.
    EXPECT_FALSE(QFile::exists(Box::filePath(dir.path(), HiveStorageService::settingsBoxName + ".rescue")));
    // The next start, with room on the disk, makes the move.
    auto &again = restart();
    EXPECT_TRUE(again.isSettingsBoxEncrypted());
    EXPECT_EQ(again.settingsListenable()->get("blob"_k), QVariant(big));
    EXPECT_EQ(again.getAuthToken(), "tok");
}

// Differs from an unreadable key: here the store gives a valid key, but not the one the box was
// sealed with.
TEST_F(StorageTest, ABoxSealedUnderALostKeyIsKeptAsideAndANewOneStarts) {
    run(start().setAuthToken("old"));
    // Still 32 bytes, so the length check passes and the failure comes from opening the box.
    secure->entries.insert(HiveStorageService::settingsKeyEntry, QByteArray(32, 'n').toBase64());
    auto &storage = restart();
    EXPECT_TRUE(storage.isSettingsBoxEncrypted());
    EXPECT_EQ(storage.getAuthToken(), std::nullopt);
    // The suffix follows the whole file path here, while a box set aside as sealed has it inside
    // the box name.
    EXPECT_TRUE(QFile::exists(Box::filePath(dir.path(), HiveStorageService::settingsBoxName) + ".damaged-1"));
    EXPECT_EQ(storageLog(), QStringList{"[HiveStorage] settings box plaintext read failed: box vantora_settings is encrypted and no key was given"});
}

TEST_F(StorageTest, EveryListedWriteToAClosedBoxLogsItsSkip) {
    // create() gives a service without running init, so the boxes are closed.
    auto &storage = create();  // nothing opened
    IptvChannel channel;
    channel.streamUrl = "https://s/1";
    // Holds functions rather than tasks: a QCoro task starts when it is made, so a list of tasks
    // would have logged its lines before the loop clears the log.
    const std::vector<std::pair<std::function<QCoro::Task<>()>, QString>> cases{
        {[&] { return storage.saveSettings(AppSettings{}); }, "saveSettings"},
        {[&] { return storage.recordWatchHistory(movie(1)); }, "recordWatchHistory"},
        {[&] { return storage.toggleFavorite(movie(1)); }, "toggleFavorite"},
        {[&] { return storage.recordFavoriteTombstone("movie_1", 5); }, "recordFavoriteTombstone"},
        {[&] { return storage.removeFavoriteTombstone("movie_1"); }, "removeFavoriteTombstone"},
        {[&] { return storage.removeHistoryTombstone("movie_1"); }, "removeHistoryTombstone"},
        {[&] { return storage.clearHistory(); }, "clearHistory"},
        {[&] { return storage.recordRecentIptvChannel(channel); }, "recordRecentIptvChannel"},
        {[&] { return storage.savePlaybackPosition("movie", 1, 5000, 100000); }, "savePlaybackPosition"},
        {[&] { return storage.saveSeriesProgress("tv", 1, SeriesProgress{}); }, "saveSeriesProgress"},
    };
    for (const auto &[call, name] : cases) {
        app.log->clear();
        run(call());
        // Comparing the whole list also rules out a second line from a write that goes on after
        // its skip.
        EXPECT_EQ(storageLog(), QStringList{"[HiveStorage] " + name + ": box not open, skipping write"});
    }
    // Other writes are silent; reads give their defaults.
    app.log->clear();
    run(storage.setLastSyncTime(1));
    run(storage.writeHomeFeedCache({}));
    run(storage.setPreferredStreamSource("k", "s"));
    run(storage.recordStreamSourceFailure("k"));
    run(storage.setAnilistScrobbleQueue({QVariantMap{{"mediaId", 1}}}));
    EXPECT_TRUE(storageLog().isEmpty());
    EXPECT_EQ(storage.getSettings(), AppSettings{});
    EXPECT_EQ(storage.getAuthServerUrl(), "https://accounts.example");
    EXPECT_EQ(storage.getSavedPositionMs(1, "movie"), 0);
    EXPECT_FALSE(storage.readHomeFeedCache());
    EXPECT_EQ(storage.favoritesListenable(), nullptr);
}

// Starts on boxes with old keys and checks the result of the move, including entries that must be
// left as they are.
TEST_F(StorageTest, LegacyLibraryKeysMoveToMediaTypeAndId) {
    const QVariantMap legacy = movie(603).toMap();
    const QVariantMap show = movie(1399, "tv").toMap();
    // The same id under its new key but with another title, so the check below can tell which of
    // the two records was kept.
    QVariantMap existing = movie(7).toMap();
    existing["title"] = "Already migrated";
    writePlainBox(dir.path(), HiveStorageService::favoritesBoxName,
                  {{BoxKey(603), legacy},           // integer key
                   {"1399"_k, show},                 // decimal text key
                   {"7"_k, movie(7).toMap()},        // target already present: old entry dropped
                   {"movie_7"_k, existing},
                   {"42"_k, "not a map"},            // stays
                   {"43"_k, QVariantMap{{"id", "x"}}}, // cannot become a record: stays
                   {"abc"_k, movie(9).toMap()}});    // not a number: untouched
    writePlainBox(dir.path(), HiveStorageService::historyBoxName, {{"11"_k, movie(11, "anilist").toMap()}});
    auto &storage = start();
    QStringList keys;
    for (const auto &k : storage.favoritesListenable()->keys()) keys << k.toString();
    // Seven entries go in and six come out: "7" is dropped in favour of "movie_7", two get new
    // keys, and three that cannot be moved keep theirs.
    EXPECT_EQ(keys, (QStringList{"42", "43", "abc", "movie_603", "movie_7", "tv_1399"}));
    // The expected map is normalized first because the box hands values back in that form.
    EXPECT_EQ(storage.favoritesListenable()->get("movie_603"_k), QVariant(normalizeBoxValue(legacy)));
    EXPECT_EQ(storage.favoritesListenable()->get("movie_7"_k).toMap().value("title"), "Already migrated");
    EXPECT_TRUE(storage.historyListenable()->contains("anilist_11"_k));
}

TEST_F(StorageTest, DamageToOneBoxEmptiesThatBoxOnly) {
    auto &first = start();
    run(first.toggleFavorite(movie(1)));
    run(first.recordWatchHistory(movie(2)));
    // The service has to let go of the file before the test overwrites it.
    service.reset();
    QFile file(Box::filePath(dir.path(), HiveStorageService::favoritesBoxName));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(5000, 'x'));
    file.close();
    auto &storage = start();
    EXPECT_TRUE(storage.getFavorites().isEmpty());
    EXPECT_EQ(storage.getHistory().size(), 1);
    // One line in all, so the history box opened without complaint.
    EXPECT_EQ(storageLog().size(), 1);
    EXPECT_TRUE(storageLog()[0].startsWith("[HiveStorage] box vantora_favorites is damaged"));
}

TEST_F(StorageTest, SettingsValues) {
    auto &storage = start();
    EXPECT_EQ(storage.getAuthServerUrl(), "https://accounts.example");
    run(storage.setHistoryClearedBefore(77));
    run(storage.setAnilistLinkUpdatedAt(5));
    run(storage.setAnilistUnlinkedAt(6));
    run(storage.setAuthUser(QVariantMap{{"id", "u1"}, {"name", "Ann"}}));
    run(storage.setAnilistViewer(QVariantMap{{"id", 9}, {"expiresAt", QVariant()}}));
    EXPECT_EQ(storage.getHistoryClearedBefore(), 77);
    EXPECT_EQ(storage.getAnilistLinkUpdatedAt(), 5);
    EXPECT_EQ(storage.getAnilistUnlinkedAt(), 6);
    EXPECT_EQ(storage.getAuthUser()->value("name"), "Ann");
    EXPECT_EQ(storage.getAnilistViewer()->value("id"), qint64(9));
    run(storage.setAnilistUnlinkedAt(std::nullopt));
    run(storage.setAuthUser(std::nullopt));
    EXPECT_FALSE(storage.getAnilistUnlinkedAt());
    EXPECT_FALSE(storage.getAuthUser());

    // The scrobble queue: non-maps skipped; an empty list removes the key.
    run(settingsBox().put("anilist_scrobble_queue"_k, QVariantList{"text", QVariantMap{{"mediaId", 1}}}));
    EXPECT_EQ(storage.getAnilistScrobbleQueue().size(), 1);
    run(storage.setAnilistScrobbleQueue({}));
    EXPECT_FALSE(settingsBox().contains("anilist_scrobble_queue"_k));

    // Tombstones: numbers become integers, other values are skipped.
    run(settingsBox().put("favorite_tombstones"_k, QVariantMap{{"movie_1", 5.9}, {"movie_2", "x"}, {"tv_3", 7}}));
    EXPECT_EQ(storage.getFavoriteTombstones(), (QMap<QString, qint64>{{"movie_1", 5}, {"tv_3", 7}}));
    // When the stored value is no map at all, the getter answers with an empty one.
    run(settingsBox().put("favorite_tombstones"_k, "not a map"));
    EXPECT_TRUE(storage.getFavoriteTombstones().isEmpty());

    run(storage.writeHomeFeedCache(QVariantMap{{"rows", QVariantList{1, 2}}}));
    run(storage.writeAsianCatalogCache(QVariantMap{{"etag", "e"}}));
    EXPECT_EQ(storage.readHomeFeedCache()->value("rows").toList().size(), 2);
    EXPECT_EQ(storage.readAsianCatalogCache()->value("etag"), "e");
}

// The token is kept in two places. The test gives them different values, so the answer shows which
// one was read.
TEST_F(StorageTest, AnilistTokenPrefersTheSecureStoreAndFallsBackToTheMirror) {
    auto &storage = start();
    run(storage.setAnilistAccessToken("tok"));
    EXPECT_EQ(secure->entries.value(HiveStorageService::anilistTokenEntry), "tok");
    EXPECT_EQ(settingsBox().get("anilist_access_token"_k), QVariant("tok"));
    secure->entries.insert(HiveStorageService::anilistTokenEntry, QString());
    EXPECT_EQ(run(storage.getAnilistAccessToken()), "tok");  // empty entry: the mirror
    secure->entries.insert(HiveStorageService::anilistTokenEntry, "newer");
    EXPECT_EQ(run(storage.getAnilistAccessToken()), "newer");
    secure->available = false;
    // The store still holds "newer" but cannot be reached, so the older value in the settings box
    // answers.
    EXPECT_EQ(run(storage.getAnilistAccessToken()), "tok");
    run(storage.setAnilistAccessToken(std::nullopt));  // secure store failure ignored, mirror removed
    EXPECT_EQ(run(storage.getAnilistAccessToken()), std::nullopt);
}
