/*
 * Runs a real SyncService and a real HiveStorageService against an in-process HTTP server, so that
 * a test covers the path from stored boxes to request bytes and from the server's answer back into
 * the boxes. The fixture's handler reads the push and pull answers when a request arrives; a test
 * therefore seeds the storage, sets the answers, drives a sync and then inspects the boxes and the
 * recorded requests. Time comes from the fake app's clock, which the assertions on timestamps
 * depend on. The last test puts a SyncNotifier on top and follows its published states.
 */
#include "core/sync/sync_service.h"
#include "core/net/testing/drive.h"
#include "core/net/testing/fake_http_server.h"
#include "core/stores/testing/fake_secure_store.h"
#include "core/stores/testing/store_test_support.h"
#include "core/testing/fake_app.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QElapsedTimer>
#include <QTemporaryDir>

namespace tavro::app {
namespace {

using testing::FakeAction;
using testing::FakeHttpServer;
using testing::RecordedRequest;

// Doubles as the start time handed to buildPushBody and as the reading the notifier test expects
// from the fake clock, so changing it also means changing the literal timestamps in the expected
// push body.
constexpr qint64 kNow = 1'700'000'000'000;

// Each test gets its own temporary directory, server and storage, so nothing carries over between
// tests; within one test successive syncs share all of it.
class SyncTest : public ::testing::Test {
protected:
    // Storage has to exist and be initialised before the service is built, because the service
    // keeps a reference to it for its whole life.
    SyncTest() {
        // The server address is deliberately untidy, with a space in front and a slash and a space
        // behind. Tests look for exact paths such as /api/sync/push, so they pass only if this
        // padding is gone by the time a request is made.
        storage = std::make_unique<HiveStorageService>(app.container.log(), *app.time, app.container.workers(), secure,
                                                       HiveStorageService::Options{dir.path(), " " + server.origin() + "/ "});
        testing::run(storage->init());
        service = std::make_unique<SyncService>(
            factory, *storage, [this]() -> QCoro::Task<std::optional<QString>> {
                // An explicit copy: GCC 12 moves from a member named in a lambda coroutine's co_return.
                const std::optional<QString> copy = token;
                // The token is read again at each call, so a test can change the member between
                // two syncs without rebuilding the service.
                co_return copy;
            },
            [this]() -> QCoro::Task<> {
                // Counts reloads instead of doing one, which lets a test tell an applied AniList
                // link from an ignored one.
                ++reloads;
                co_return;
            },
            *app.time, app.container.log());
        // Captures the fixture rather than the answers, so assigning pushAnswer or pullAnswer
        // takes effect at the next request. Every path other than the push path gets the pull
        // answer.
        server.setHandler([this](const RecordedRequest &r) {
            return r.path == "/api/sync/push" ? pushAnswer : pullAnswer;
        });
    }

    template <typename T>
    testing::Finished<T> drive(QCoro::Task<T> task) {
        // The callback gives 0 on three turns and 50 on the fourth. The counter is a member, so a
        // second drive continues the cycle where the first one stopped.
        return testing::drive(std::move(task), *app.time, [this] { return ++turns % 4 == 0 ? 50 : 0; });
    }
    bool syncNow(bool force = false) {
        const bool ok = drive(service->sync(force)).get();
        return ok;
    }

    Box &favorites() { return *storage->favoritesListenable(); }
    Box &history() { return *storage->historyListenable(); }
    Box &playback() { return *storage->playbackListenable(); }
    Box &settingsBox() { return *storage->settingsListenable(); }
    // Compares the path without its query: a pull carrying ?since=4242 is still found under
    // /api/sync/pull, and the parameter is read with queryValue.
    QList<RecordedRequest> requestsTo(const QString &path) const {
        QList<RecordedRequest> out;
        for (const auto &r : server.requests()) {
            if (r.path == path) out.append(r);
        }
        return out;
    }
    static FakeAction pull(const QJsonObject &body) {
        return FakeAction::json(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }

    // Declaration order matters: members are destroyed in reverse, so the service goes before the
    // storage it refers to, and both go before the network objects, the directory and the app they
    // were built from.
    testing::FakeApp app;
    std::shared_ptr<testing::FakeSecureStore> secure = std::make_shared<testing::FakeSecureStore>();
    QTemporaryDir dir;
    FakeHttpServer server;
    QNetworkAccessManager network;
    ApiClientFactory factory{network, *app.time};
    std::unique_ptr<HiveStorageService> storage;
    std::unique_ptr<SyncService> service;
    // Independent of the AccountState used by the notifier test; a present but empty string and an
    // absent value are different states here.
    std::optional<QString> token = QStringLiteral("account-token");
    int reloads = 0;
    int turns = 0;
    FakeAction pushAnswer = FakeAction::json(200, "{}");
    // A server time far below the fake clock's makes it visible which of the two a recorded time
    // came from.
    FakeAction pullAnswer = FakeAction::json(200, R"({"serverTime":5})");
};

TEST_F(SyncTest, PushBodyCarriesTheWholeLocalStateInOrder) {
    // Covers both spellings of the media type, media_type and mediaType. The second favourite has
    // no times, so both of its timestamps become the start time; the id 0 entry and the text value
    // below must not appear in the body at all.
    testing::run(favorites().put(QString("movie_1"), QVariantMap{{"id", 1}, {"title", "A"}, {"media_type", "movie"},
                                                        {"added_at", 100}, {"updated_at", 200}}));
    testing::run(favorites().put(QString("tv_2"), QVariantMap{{"id", 2}, {"title", "B"}, {"mediaType", "tv"}}));
    testing::run(favorites().put(QString("bad_0"), QVariantMap{{"id", 0}, {"title", "skipped"}}));
    testing::run(favorites().put(QString("text"), QString("not a map")));
    // A tombstone becomes a favourites row with an empty item, and its time, 1699999999990, fills
    // addedAt, updatedAt and deletedAt. The key has two underscores and must split at the last
    // one, into asian_drama and 42.
    testing::run(storage->recordFavoriteTombstone("asian_drama_42", kNow - 10));
    // QVariantMap sorts its keys, so 9 comes out ahead of movie_7. The bare 9 is taken as a movie,
    // while tv_x has no numeric id and is dropped.
    testing::run(settingsBox().put(QString("history_tombstones"), QVariantMap{{"movie_7", 700}, {"tv_x", 1}, {"9", 900}}));
    testing::run(history().put(QString("movie_3"), QVariantMap{{"id", 3}, {"title", "C"}, {"watched_at", 300}}));
    testing::run(playback().put(QString("pos_movie_3"), QVariantMap{{"positionMs", 5000}, {"durationMs", 9000}, {"updatedAt", 400}}));
    // With duration and time missing, the row gets durationMs 0 and the start time as updatedAt.
    testing::run(playback().put(QString("pos_tv_4"), QVariantMap{{"positionMs", 10}}));
    // Missing season and episode numbers default to 1, whereas the missing position and duration
    // default to 0.
    testing::run(playback().put(QString("series_tv_4"), QVariantMap{{"episodeIndex", 2}, {"updatedAt", 500}}));
    // Lives in the same box as the positions and series but has neither a pos_ nor a series_ key,
    // so it must stay out of the push.
    testing::run(playback().put(QString("stream_source_preferences"), QVariantMap{{"k", QVariantMap{{"sourceId", "s"}}}}));
    testing::run(storage->setHistoryClearedBefore(250));
    testing::run(storage->saveSettings(storage->getSettings().withPreferredSubtitleLanguage("vi").withLocaleCode("vi")));

    const QByteArray body = drive(service->buildPushBody(kNow)).get();
    // The settings travel as JSON text inside a JSON string, hence the escaped quotes. An unset
    // preferred server is written as null instead of being left out, and the theme is not among
    // the shared keys.
    const QByteArray settingsJson =
        R"({\"ani_skip\":true,\"intro_db\":true,\"auto_next\":true,\"subtitles\":true,)"
        R"(\"preferred_subtitle_language\":\"vi\",\"preferred_resolution\":1080,\"auto_select_fastest_stream\":true,)"
        R"(\"vidaru_preferred_server\":null,\"dark_mode\":true,\"locale_code\":\"vi\",\"search_scope\":\"moviesAndTv\",)"
        R"(\"stream_selection_speed\":\"balanced\",\"anilist_auto_scrobble\":true})";
    // Compared byte for byte, so member order counts. A QJsonObject would sort itemJson ahead of
    // mediaType, which is why the outer body cannot simply be serialised from one; the nested
    // itemJson texts, by contrast, are in sorted order.
    const QByteArray expected =
        R"({"favorites":[)"
        R"({"mediaType":"movie","mediaId":1,"itemJson":"{\"added_at\":100,\"id\":1,\"media_type\":\"movie\",\"title\":\"A\",\"updated_at\":200}","addedAt":100,"updatedAt":200,"deletedAt":null},)"
        R"({"mediaType":"tv","mediaId":2,"itemJson":"{\"id\":2,\"mediaType\":\"tv\",\"title\":\"B\"}","addedAt":1700000000000,"updatedAt":1700000000000,"deletedAt":null},)"
        R"({"mediaType":"asian_drama","mediaId":42,"itemJson":"{}","addedAt":1699999999990,"updatedAt":1699999999990,"deletedAt":1699999999990}],)"
        R"("history":[)"
        R"({"mediaType":"movie","mediaId":3,"itemJson":"{\"id\":3,\"title\":\"C\",\"watched_at\":300}","watchedAt":300,"deletedAt":null},)"
        R"({"mediaType":"movie","mediaId":9,"itemJson":"{}","watchedAt":900,"deletedAt":900},)"
        R"({"mediaType":"movie","mediaId":7,"itemJson":"{}","watchedAt":700,"deletedAt":700}],)"
        R"("playback":[)"
        R"({"playbackKey":"pos_movie_3","positionMs":5000,"durationMs":9000,"updatedAt":400},)"
        R"({"playbackKey":"pos_tv_4","positionMs":10,"durationMs":0,"updatedAt":1700000000000}],)"
        R"("series":[{"seriesKey":"series_tv_4","seasonNumber":1,"episodeNumber":1,"episodeIndex":2,"positionMs":0,"durationMs":0,"updatedAt":500}],)"
        R"("settings":{"settingsJson":")" + settingsJson + R"(","updatedAt":1700000000000},)"
        R"("historyClearedBefore":250})";
    EXPECT_EQ(body.toStdString(), expected.toStdString());

    // The AniList link goes along once it was ever linked or unlinked.
    testing::run(storage->setAnilistLinkUpdatedAt(600));
    // The expiry time is expected twice in the body: lifted out as the link's own expiresAt and
    // left inside the viewer.
    testing::run(storage->setAnilistViewer(QVariantMap{{"name", "ann"}, {"expiresAt", 777}}));
    testing::run(storage->setAnilistAccessToken(QStringLiteral("al-token")));
    const QByteArray linked = drive(service->buildPushBody(kNow)).get();
    // Checking the tail is enough, since the rest was compared above; there the body ended right
    // after historyClearedBefore, with no link member.
    EXPECT_TRUE(linked.endsWith(
        R"("historyClearedBefore":250,"anilistLink":{"accessToken":"al-token","expiresAt":777,"viewer":{"expiresAt":777,"name":"ann"},"updatedAt":600,"unlinkedAt":null}})"))
        << linked.toStdString();
}

TEST_F(SyncTest, PullMergesIntoTheStores) {
    // Both favourites also get a local tombstone below. The server reports the first as alive and
    // the second as deleted, and in either case the pulled row settles the matter and the
    // tombstone must go.
    testing::run(favorites().put(QString("movie_1"), QVariantMap{{"id", 1}, {"title", "old"}}));
    testing::run(favorites().put(QString("movie_2"), QVariantMap{{"id", 2}, {"title", "gone"}}));
    testing::run(storage->recordFavoriteTombstone("movie_2", kNow - 5));
    testing::run(storage->recordFavoriteTombstone("movie_1", kNow - 5));
    // These two lie on either side of the pulled clear mark of 500: 100 is removed, 900 stays.
    testing::run(history().put(QString("movie_10"), QVariantMap{{"id", 10}, {"title", "older"}, {"watched_at", 100}}));
    testing::run(history().put(QString("movie_11"), QVariantMap{{"id", 11}, {"title", "newer"}, {"watched_at", 900}}));
    testing::run(history().put(QString("odd"), QString("not a map")));
    testing::run(storage->setHistoryClearedBefore(50));
    // The three playback rows set up one local win and two ties: 2000 against a pulled 1000, 2000
    // against 2000, and 3000 against 3000.
    testing::run(playback().put(QString("pos_movie_10"), QVariantMap{{"positionMs", 1}, {"durationMs", 2}, {"updatedAt", 2000}}));
    testing::run(playback().put(QString("pos_movie_11"), QVariantMap{{"positionMs", 1}, {"durationMs", 2}, {"updatedAt", 2000}}));
    testing::run(playback().put(QString("series_tv_5"), QVariantMap{{"episodeIndex", 1}, {"updatedAt", 3000}}));
    testing::run(storage->saveSettings(storage->getSettings()
                                           .withPreferredSubtitleLanguage("en")
                                           .withPreferredVidaruServer("v1")
                                           .withUiTheme(AppThemePreset::kineticHub)));
    // Later than the pulled link's 800, so that link must be ignored.
    testing::run(storage->setAnilistLinkUpdatedAt(900));

    // Mixes null, present and absent keys, because each is treated differently. Null clears an
    // optional setting such as the subtitle language, but dark mode has no empty state and keeps
    // its value. The theme is sent although it is not shared, to show that it is ignored.
    const QJsonObject settings{{"ani_skip", false}, {"preferred_subtitle_language", QJsonValue()},
                               {"preferred_resolution", 720}, {"stream_selection_speed", "fast"},
                               {"ui_theme", "classic"}, {"dark_mode", QJsonValue()}};
    // Contains rows that must be skipped without failing the sync: an item that is not JSON and an
    // array element that is not an object. The fractional server time is to be cut to 123456, and
    // a playback key outside the known prefixes is refused however new it is.
    pullAnswer = pull({
        {"serverTime", 123456.7},
        {"favorites", QJsonArray{
             QJsonObject{{"mediaType", "movie"}, {"mediaId", 1}, {"itemJson", R"({"id":1,"title":"new"})"}, {"deletedAt", QJsonValue()}},
             QJsonObject{{"mediaType", "movie"}, {"mediaId", 2}, {"itemJson", "{}"}, {"deletedAt", 10}},
             QJsonObject{{"mediaType", "tv"}, {"mediaId", 3}, {"itemJson", "not json"}},
             QJsonValue(5)}},
        {"historyClearedBefore", 500},
        {"history", QJsonArray{
             QJsonObject{{"mediaType", "movie"}, {"mediaId", 12}, {"itemJson", R"({"id":12})"}, {"watchedAt", 400}},
             QJsonObject{{"mediaType", "movie"}, {"mediaId", 13}, {"itemJson", R"({"id":13})"}, {"watchedAt", 500}}}},
        {"playback", QJsonArray{
             QJsonObject{{"playbackKey", "pos_movie_10"}, {"positionMs", 7}, {"durationMs", 8}, {"updatedAt", 1000}},
             QJsonObject{{"playbackKey", "pos_movie_11"}, {"positionMs", 7}, {"durationMs", 8}, {"updatedAt", 2000}},
             QJsonObject{{"playbackKey", "stream_source_preferences"}, {"positionMs", 7}, {"updatedAt", 9000}}}},
        {"series", QJsonArray{QJsonObject{{"seriesKey", "series_tv_5"}, {"episodeNumber", 4}, {"updatedAt", 3000}}}},
        {"settings", QJsonObject{{"settingsJson", QString::fromUtf8(QJsonDocument(settings).toJson())}}},
        {"anilistLink", QJsonObject{{"updatedAt", 800}, {"accessToken", "older"}}},
    });
    ASSERT_TRUE(syncNow());

    EXPECT_EQ(favorites().get(QString("movie_1")).toMap().value("title"), "new");
    EXPECT_FALSE(favorites().contains(QString("movie_2")));
    EXPECT_FALSE(favorites().contains(QString("tv_3")));
    EXPECT_TRUE(storage->getFavoriteTombstones().isEmpty());
    // The clear mark removed the older entry, kept the odd value and every position.
    EXPECT_FALSE(history().contains(QString("movie_10")));
    EXPECT_TRUE(history().contains(QString("movie_11")));
    EXPECT_TRUE(history().contains(QString("odd")));
    EXPECT_FALSE(history().contains(QString("movie_12")));
    // Its watch time equals the clear mark exactly: entries before 500 go, one at 500 survives.
    EXPECT_TRUE(history().contains(QString("movie_13")));
    EXPECT_EQ(storage->getHistoryClearedBefore(), 500);
    EXPECT_EQ(playback().get(QString("pos_movie_10")).toMap().value("positionMs").toLongLong(), 1);  // older: kept
    EXPECT_EQ(playback().get(QString("pos_movie_11")).toMap().value("positionMs").toLongLong(), 7);  // tie: server
    EXPECT_FALSE(playback().contains(QString("stream_source_preferences")));
    const QVariantMap series = playback().get(QString("series_tv_5")).toMap();
    // The server wins the tie and its row replaces the local one whole: the season falls back to 1
    // and the episode index to 0, although the local row had index 1.
    EXPECT_EQ(series.value("episodeNumber").toLongLong(), 4);
    EXPECT_EQ(series.value("seasonNumber").toLongLong(), 1);
    EXPECT_EQ(series.value("episodeIndex").toLongLong(), 0);

    // The pulled settings are saved without the sync waiting for the write: let it land.
    QElapsedTimer waited;
    // Polls the subtitle language because the pull turns it from en to empty. After five seconds
    // the loop gives up and the assertions below report the failure.
    waited.start();
    while (storage->getSettings().preferredSubtitleLanguage && waited.elapsed() < 5000) testing::spinEvents(5);
    const AppSettings s = storage->getSettings();
    EXPECT_FALSE(s.aniSkipEnabled);
    EXPECT_FALSE(s.preferredSubtitleLanguage.has_value());  // present null clears
    EXPECT_EQ(s.preferredVidaruServer, "v1");               // absent keeps
    EXPECT_EQ(s.preferredResolution, 720);
    EXPECT_EQ(s.streamSelectionSpeed, StreamSelectionSpeed::fast);
    EXPECT_TRUE(s.isDarkMode);
    EXPECT_EQ(s.uiTheme, AppThemePreset::kineticHub);
    // An older link changes nothing.
    EXPECT_EQ(reloads, 0);
    EXPECT_EQ(storage->getAnilistLinkUpdatedAt(), 900);
    EXPECT_EQ(storage->getLastSyncTime(), 123456);
}

TEST_F(SyncTest, NewerAnilistLinkIsAppliedAndReloaded) {
    // The cases run in sequence on one storage, so their updatedAt values must rise, 10 to 40; a
    // case with an older time would be ignored. A null unlinkedAt does not count as an unlink. An
    // empty token does, and lacking an unlink time it takes updatedAt, 40, whereas the case before
    // it uses its own 25 and not 30.
    const struct {
        const char *name;
        QJsonObject link;
        std::optional<QString> token;
        std::optional<qint64> unlinkedAt;
    } cases[] = {
        {"linked", {{"updatedAt", 10}, {"accessToken", "al"}, {"viewer", QJsonObject{{"name", "ann"}}}}, "al", std::nullopt},
        {"unlinked without time", {{"updatedAt", 20}, {"accessToken", "al"}, {"unlinkedAt", QJsonValue()}, {"viewer", 3}}, "al", std::nullopt},
        {"unlinked", {{"updatedAt", 30}, {"unlinkedAt", 25}}, std::nullopt, 25},
        {"empty token", {{"updatedAt", 40}, {"accessToken", ""}}, std::nullopt, 40},
    };
    int expectedReloads = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pullAnswer = pull({{"anilistLink", c.link}});
        ASSERT_TRUE(syncNow());
        // Exactly one reload for each applied link; a missing or doubled one shows up in the case
        // that caused it.
        EXPECT_EQ(reloads, ++expectedReloads);
        EXPECT_EQ(drive(storage->getAnilistAccessToken()).get(), c.token);
        EXPECT_EQ(storage->getAnilistUnlinkedAt(), c.unlinkedAt);
        EXPECT_EQ(storage->getAnilistLinkUpdatedAt(), c.link.value("updatedAt").toInteger());
    }
    // Checked after the last case, where the link is gone and no viewer may be left behind.
    EXPECT_FALSE(storage->getAnilistViewer().has_value());
}

TEST_F(SyncTest, SinceTimeAndLastSyncTime) {
    testing::run(storage->setLastSyncTime(4242));
    pullAnswer = FakeAction::json(200, "{}");
    ASSERT_TRUE(syncNow());
    // Taken before the second sync because the clock may move while it is driven; the recorded
    // time has to be the start, so that changes made on the server during the exchange are not
    // skipped next time.
    const qint64 secondStart = app.time->nowMs();
    ASSERT_TRUE(syncNow(true));
    const auto pulls = requestsTo("/api/sync/pull");
    ASSERT_EQ(pulls.size(), 2);
    EXPECT_EQ(pulls[0].queryValue("since"), "4242");
    // Force ignores the stored time and asks for everything from 0.
    EXPECT_EQ(pulls[1].queryValue("since"), "0");
    for (const auto &r : server.requests()) EXPECT_EQ(r.header("Authorization"), "Bearer account-token");
    EXPECT_EQ(requestsTo("/api/sync/push").front().method, "POST");
    // Without a server time, the local time taken before the push.
    EXPECT_EQ(storage->getLastSyncTime(), secondStart);

    server.clearRequests();
    // Present but empty, which must count as having no token: the sync reports true and sends
    // nothing.
    token = QString();
    EXPECT_TRUE(syncNow());
    EXPECT_TRUE(server.requests().isEmpty());
}

// Refusals, broken answers and malformed numbers: the sync fails, last_sync_time stays, and what was
// merged before the failure stays merged.
TEST_F(SyncTest, FailuresReportFalseAndLoseNothingLocal) {
    // A failed push expects no pull at all, and only status 200 counts as accepted, so 201 fails
    // too. For pulls, a 404 or an unusable body is final after one try, while a 503 or a broken
    // connection is tried three times.
    const struct {
        const char *name;
        FakeAction push;
        FakeAction pull;
        int expectedPulls;  // tries the client makes
        // The connection ends before the answer is complete. Qt's HTTP layer then may send a GET again by
        // itself on a new connection (up to twice per try, depending on when it notices the end), so the
        // server can see more requests than the client made tries.
        bool connectionBreaks = false;
    } cases[] = {
        {"push refused", FakeAction::json(401, "{}"), FakeAction::json(200, "{}"), 0},
        {"push accepted with 201", FakeAction::json(201, "{}"), FakeAction::json(200, "{}"), 0},
        {"push server error", FakeAction::json(503, "{}"), FakeAction::json(200, "{}"), 0},
        {"pull refused", FakeAction::json(200, "{}"), FakeAction::json(404, "{}"), 1},
        {"pull not JSON", FakeAction::json(200, "{}"), FakeAction::json(200, "<html>"), 1},
        {"pull an array", FakeAction::json(200, "{}"), FakeAction::json(200, "[]"), 1},
        {"pull busy", FakeAction::json(200, "{}"), FakeAction::json(503, "{}"), 3},
        {"pull truncated", FakeAction::json(200, "{}"), FakeAction::truncated(R"({"serverTime":99,"favorites":[]})"), 3, true},
        {"pull connection closed", FakeAction::json(200, "{}"), FakeAction::close(), 3, true},
        {"server time a text", FakeAction::json(200, "{}"), FakeAction::json(200, R"({"serverTime":"soon"})"), 1},
        {"deletedAt a text after a good entry", FakeAction::json(200, "{}"),
         FakeAction::json(200, R"({"serverTime":9,"favorites":[{"mediaId":5,"itemJson":"{\"id\":5}"},{"mediaId":6,"deletedAt":"x"}]})"), 1},
    };
    // A marker unlike the 99 and 9 found in the broken answers, so a server time recorded too
    // early would be noticed.
    testing::run(storage->setLastSyncTime(77));
    testing::run(favorites().put(QString("movie_1"), QVariantMap{{"id", 1}, {"title", "kept"}}));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The pull counts below are per case, so requests of the previous case have to be dropped
        // first.
        server.clearRequests();
        pushAnswer = c.push;
        pullAnswer = c.pull;
        EXPECT_FALSE(syncNow());
        const qsizetype pulls = requestsTo("/api/sync/pull").size();
        if (c.connectionBreaks) {
            EXPECT_GE(pulls, c.expectedPulls);
            // Three tries, each sent once and repeated up to twice by Qt, give at most 9 requests.
            EXPECT_LE(pulls, 3 * c.expectedPulls);
        } else {
            EXPECT_EQ(pulls, c.expectedPulls);
        }
        EXPECT_EQ(storage->getLastSyncTime(), 77);
        EXPECT_TRUE(favorites().contains(QString("movie_1")));
    }
    // The pulled entry names no media type and is stored as a movie. Its missing deletedAt means
    // it is alive, unlike the text in the next entry, which stops the merge.
    EXPECT_TRUE(favorites().contains(QString("movie_5")));  // applied before the malformed entry
}

TEST_F(SyncTest, APushRedirectedToAnotherOriginIsAFailureAndSendsItNothing) {
    FakeHttpServer foreign;
    // Answers 200, so following the redirect would look like a successful push rather than fail
    // for some other reason.
    foreign.setHandler([](const auto &) { return FakeAction::json(200, "{}"); });
    // Both statuses require the method and body to be repeated at the new address, so following
    // one would hand over the complete push body.
    for (int status : {307, 308}) {
        SCOPED_TRACE(status);
        server.clearRequests();
        pushAnswer = FakeAction::redirect(status, (foreign.origin() + "/api/sync/push").toUtf8());
        EXPECT_FALSE(syncNow());
        EXPECT_TRUE(foreign.requests().isEmpty());  // neither the library nor the AniList token went there
        EXPECT_TRUE(requestsTo("/api/sync/pull").isEmpty());
    }
}

TEST_F(SyncTest, CredentialsNeverGoToPlainHttpServers) {
    // The stored address takes effect at the next sync, in place of the one given to the storage's
    // options. A token is present here, so the expected false comes from the refusal and cannot be
    // confused with the no-token case, which gives true.
    testing::run(settingsBox().put(QString("auth_server_url"), QString("http://accounts.example.org")));
    EXPECT_FALSE(syncNow());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(SyncTest, NotifierPublishesItsStatesAndStartsOnSignIn) {
    // Starts signed out although the fixture's token is set, so the notifier has to decide by this
    // state and not by the service's token source.
    StateHolder<AccountState> account;
    SyncNotifier notifier(*service, account, *app.time, app.container.log());
    QList<SyncStatus> seen;
    auto sub = notifier.state().listen([&](const SyncState &, const SyncState &next) { seen.append(next.status); });

    EXPECT_TRUE(drive(notifier.sync()).get());
    // Syncing while signed out leaves the initial state untouched and adds nothing to the list of
    // seen states.
    EXPECT_EQ(notifier.state().value(), SyncState{});
    EXPECT_TRUE(server.requests().isEmpty());

    // Signing in starts a sync of its own.
    account.set({QVariantMap{{"id", 1}}, QStringLiteral("account-token")});
    // No event has been processed yet, so the syncing state must be published from within the
    // account change itself.
    EXPECT_EQ(notifier.state().value().status, SyncStatus::syncing);
    // The notifier started this sync, so there is no task to drive; the loop turns events in real
    // time, and the fake clock is expected to stay at its start value.
    QElapsedTimer waited;
    waited.start();
    while (notifier.state().value().status == SyncStatus::syncing && waited.elapsed() < 10000) testing::spinEvents(1);
    EXPECT_EQ(notifier.state().value().status, SyncStatus::success);
    // The local clock's reading is published here, not the server time of 5 from the pull answer.
    EXPECT_EQ(notifier.state().value().lastSyncedAt, kNow);

    pushAnswer = FakeAction::json(500, "{}");
    EXPECT_FALSE(drive(notifier.sync(true)).get());
    EXPECT_EQ(notifier.state().value().status, SyncStatus::error);
    EXPECT_EQ(notifier.state().value().errorMessage, SyncNotifier::kFailedMessage);
    EXPECT_EQ(notifier.state().value().lastSyncedAt, kNow);  // unchanged on error

    account.set({});
    EXPECT_TRUE(drive(notifier.sync()).get());
    EXPECT_EQ(notifier.state().value().status, SyncStatus::idle);
    // Going back to idle after signing out changes the status but keeps the message of the failed
    // sync.
    EXPECT_EQ(notifier.state().value().errorMessage, SyncNotifier::kFailedMessage);
    // The complete sequence: the first, signed-out sync has no entry, and the failed one passes
    // through syncing before error.
    EXPECT_EQ(seen, (QList<SyncStatus>{SyncStatus::syncing, SyncStatus::success, SyncStatus::syncing,
                                       SyncStatus::error, SyncStatus::idle}));
}

} // namespace
} // namespace tavro::app
