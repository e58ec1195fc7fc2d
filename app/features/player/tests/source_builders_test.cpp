// The source builders against a scripted engine client: the exact parameters per kind of title, every
// fall-back path, the sub/dub retry, one catalogue look-up per source and list, the subtitle list of the
// drama source, and a ledger of engine sessions: every session the engine opened is handed to the caller
// or closed, exactly once.

#include "content/testing/fake_engine_client.h"
#include "core/net/testing/drive.h"
#include "core/testing/fake_app.h"
#include "features/player/playback/source_builders.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>

namespace tavro::app {
namespace {

using testing::FakeApp;
using testing::FakeEngineClient;

// A playable source as the engine lists it. displayName is the id in capitals, so a label "Dezo"
// in a variant cannot have been copied from here.
SourceDto video(const char *id, qint64 priority, QStringList mediaTypes) {
    SourceDto s;
    s.id = QString::fromLatin1(id);
    s.kind = "video";
    s.displayName = s.id.toUpper();
    s.mediaTypes = std::move(mediaTypes);
    s.priority = priority;
    s.enabled = true;
    return s;
}

// Catalogues differ from playable sources by the kind "html". They sit in the same listing, and
// the builders must use them for look-ups without offering them as sources.
SourceDto catalogue(const char *id) {
    SourceDto s = video(id, 0, {"anime"});
    s.kind = "html";
    return s;
}

TvEpisode episode(int season, int number) {
    TvEpisode e;
    e.seasonNumber = season;
    e.episodeNumber = number;
    return e;
}

// Runs a task to its end (the scripted engine answers at once; nothing here waits on time).
template <typename T>
testing::Finished<T> finish(QCoro::Task<T> task) {
    auto out = std::make_shared<testing::Finished<T>>();
    auto runner = testing::captureInto(std::move(task), out);
    // A finished task takes no turn of the loop. One that never finishes stops after 1000 turns
    // and fails the check below, so it cannot hang the run.
    for (int turns = 0; !out->done && turns < 1000; ++turns) QCoreApplication::processEvents();
    EXPECT_TRUE(out->done);
    return *out;
}

template <typename T>
T runToEnd(QCoro::Task<T> task) {
    // get() gives the value or throws the error the task ended with; attempt relies on that throw.
    return finish(std::move(task)).get();
}

// What a callback ended with: its value or its error text.
template <typename T>
struct Outcome {
    std::optional<T> value;
    QString error;
};
template <typename T>
Outcome<T> attempt(QCoro::Task<T> task) {
    Outcome<T> out;
    try {
        out.value = runToEnd(std::move(task));
    } catch (const std::exception &error) {
        out.error = QString::fromUtf8(error.what());
    }
    return out;
}

// Common ground for the builder tests: a scripted engine records its calls as text, the context
// reaches it through callbacks, and a ledger follows the sessions. A test that keeps the ledger
// passes each result it receives to handedOver and finishes with expectLedgerBalanced; a result it
// forgets to pass on looks like a lost session.
class BuildersTest : public ::testing::Test {
public:
    BuildersTest() {
        engine->onListSources = [this](const ListSourcesFilter &filter) {
            QList<SourceDto> out;
            for (const SourceDto &s : listed)
                if (!filter.kind || s.kind == *filter.kind) out.append(s);
            return out;
        };
        context->log = app.container.log();
        // The context holds callbacks instead of values, so a test can change withEngine, listed
        // or audioMode after the fixture is built, and the next call through the context sees the
        // change.
        context->engineClient = [this] { return withEngine ? std::static_pointer_cast<TavroEngineClient>(engine) : nullptr; };
        context->engineSources = [this] { return withEngine ? listed : QList<SourceDto>(); };
        context->animeService = [this] { return anime; };
        context->animeAudioMode = [this] { return audioMode; };
    }

    // A session the engine opens now; the ledger expects it back exactly once.
    QString openSession() {
        // Ids count up as s1, s2 and so on and are not reused within a test, so a session closed
        // twice shows up as a duplicate.
        const QString id = QStringLiteral("s%1").arg(++m_sessions);
        issued.append(id);
        return id;
    }
    PreparedStream stream(const QString &url, bool withSession = true) {
        PreparedStream s;
        s.url = url;
        s.headers = {{"Referer", "https://site.example/"}};
        if (withSession) s.sessionId = openSession();
        return s;
    }
    void handedOver(const std::optional<QString> &session) {
        if (session) handed.append(*session);
    }
    void handedOver(const QList<StreamVariant> &variants) {
        for (const auto &v : variants) handedOver(v.sessionId);
    }
    // Forgets the calls so far (the closes stay in the ledger).
    void clearCalls() {
        // Closes are moved out before the calls are wiped: "close s3" keeps "s3", the text from
        // position 6 on. Wiping them outright would make closed sessions look lost.
        for (const QString &call : engine->calls)
            if (call.startsWith("close ")) m_closed.append(call.mid(6));
        engine->calls.clear();
    }
    // Every session the engine opened was handed over or closed, and only once.
    void expectLedgerBalanced() {
        QStringList closed = m_closed;
        for (const QString &call : engine->calls)
            if (call.startsWith("close ")) closed.append(call.mid(6));
        // Sorted lists are compared, not sets, so duplicates count. With s1 and s2 issued, an s1
        // both handed over and closed gives s1, s1, s2 and fails, and an s2 that went nowhere
        // leaves s1 alone and fails too.
        QStringList seen = handed + closed;
        seen.sort();
        QStringList expected = issued;
        expected.sort();
        EXPECT_EQ(seen, expected) << "handed: " << handed.join(',').toStdString() << " closed: " << closed.join(',').toStdString();
    }
    QStringList callsStartingWith(const QString &prefix) const {
        QStringList out;
        for (const QString &call : engine->calls)
            if (call.startsWith(prefix)) out.append(call);
        return out;
    }
    QStringList logLines() const { return app.log->linesStartingWith("[playback_sources] "); }
    PlaybackSource sourceNamed(const QList<PlaybackSource> &sources, const QString &id) {
        for (const auto &s : sources)
            if (s.id == id) return s;
        ADD_FAILURE() << "no source " << id.toStdString();
        return {};
    }

    // The order of the members matters, as they are built from top to bottom: http needs the clock
    // of app, and anime needs http and engine.
    FakeApp app;
    QNetworkAccessManager network;
    ApiClientFactory http{network, *app.time};
    std::shared_ptr<FakeEngineClient> engine = std::make_shared<FakeEngineClient>();
    // This service is given the engine itself, not the context callback, so it still reaches the
    // engine while withEngine is false.
    std::shared_ptr<HiAnimeService> anime = std::make_shared<HiAnimeService>(http, engine);
    std::shared_ptr<PlaybackContext> context = std::make_shared<PlaybackContext>();
    QList<SourceDto> listed;
    bool withEngine = true;
    QString audioMode = "sub";
    QStringList issued, handed;

private:
    int m_sessions = 0;
    // Closes that clearCalls took out of the call list; later ones are still in engine->calls.
    QStringList m_closed;
};

TEST_F(BuildersTest, EachKindOfTitleSendsExactlyItsParameters) {
    listed = {video("dezo", 1, {"tv", "movie"}), video("rerezo", 2, {"tv", "movie"})};
    // An empty variants answer makes variants() fall back to a resolve. That is why each series
    // source shows one invoke and two resolves below: the fall-back and then the direct resolve.
    engine->onInvoke = [](const QString &, const EngineJson &) { return EngineJson::array(); };
    engine->onResolve = [this](const QString &, const EngineJson &) { return stream("https://cdn.example/a.m3u8", false); };
    AsianDramaShow show;
    show.url = "https://drama.example/show-1";
    show.title = "Show One";

    const auto series = buildEpisodeSources(context, {show}, {episode(2, 1), episode(2, 2), episode(2, 3)}, 1396);
    ASSERT_EQ(series.size(), 2);
    for (const auto &source : series) {
        EXPECT_EQ(source.key, source.id);
        EXPECT_FALSE(source.resolveDetailed);
        // Indexes count from zero, so 2 is the third entry, season 2 episode 3.
        runToEnd(source.variants(2));
        runToEnd(source.resolve(2));
    }
    const auto movies = buildMovieSources(context, {}, 550, QStringLiteral("tt0137523"));
    ASSERT_EQ(movies.size(), 1);  // no drama match: no rerezo
    runToEnd(movies[0].variants(7));   // the index means nothing for a film
    // No IMDb id is passed here, and the expected request leaves the key out instead of sending it
    // empty.
    const auto dramaMovie = buildMovieSources(context, {show}, 551);
    runToEnd(sourceNamed(dramaMovie, "rerezo").resolve(0));

    // The calls are compared as whole text and in order, so a renamed key, an extra field, a
    // changed key order or an additional call makes the test fail.
    EXPECT_EQ(engine->calls, (QStringList{
        R"(invoke dezo {"mode":"variants","tmdbId":1396,"season":2,"episode":3})",
        R"(resolve dezo tv {"tmdbId":1396,"season":2,"episode":3})",
        R"(resolve dezo tv {"tmdbId":1396,"season":2,"episode":3})",
        R"(invoke rerezo {"mode":"variants","tmdbId":1396,"season":2,"episode":3,"show":{"url":"https://drama.example/show-1","title":"Show One"}})",
        R"(resolve rerezo tv {"tmdbId":1396,"season":2,"episode":3,"show":{"url":"https://drama.example/show-1","title":"Show One"}})",
        R"(resolve rerezo tv {"tmdbId":1396,"season":2,"episode":3,"show":{"url":"https://drama.example/show-1","title":"Show One"}})",
        R"(invoke dezo {"mode":"variants","tmdbId":550,"imdbId":"tt0137523"})",
        R"(resolve dezo movie {"tmdbId":550,"imdbId":"tt0137523"})",
        R"(resolve rerezo movie {"tmdbId":551,"show":{"url":"https://drama.example/show-1","title":"Show One"}})",
    }));

    // An episode index outside the list has nothing to play.
    EXPECT_EQ(attempt(series[0].resolve(3)).error, "Source unavailable");
}

// Entries without a playable URL are dropped one by one; a single resolved stream takes their
// place when nothing is left, when the answer is not a list or when a height is text. Sessions
// inside discarded entries still have to be closed.
TEST_F(BuildersTest, VariantsFallBackToOneResolvedStreamAndSessionsAreNeverLost) {
    listed = {video("dezo", 0, {"tv"})};
    struct Case {
        const char *what;
        std::function<EngineJson(BuildersTest &)> answer;  // empty: the invoke fails
        QStringList urls;                                   // what the callback gives
        bool fellBack;
    };
    const Case cases[] = {
        {"one map without a url and one valid",
         [](BuildersTest &t) {
             // Two sessions are opened while the text is put together: the one in the entry
             // without a URL has to be closed, the other goes out with the variant. C++ leaves
             // open which of the two gets the lower number, and the ledger check does not depend
             // on it.
             return EngineJson::parse(R"([{"height": 720, "sessionId": ")" + t.openSession().toStdString() +
                                      R"("}, {"url": "https://v.example/1080.m3u8", "height": 1080.9,
                                      "declaredBandwidthBps": 5000000, "headers": {"Referer": "r", "X-N": 5},
                                      "proxyDecoderId": "vault", "proxyParams": {"k": [1]}, "malId": 21, "sessionId": ")" +
                                      t.openSession().toStdString() + R"("}, 7, null])");
         },
         {"https://v.example/1080.m3u8"}, false},
        {"an empty list", [](BuildersTest &) { return EngineJson::array(); }, {"https://cdn.example/one.m3u8"}, true},
        {"not a list", [](BuildersTest &) { return EngineJson::parse(R"({"url": "https://x.example"})"); },
         {"https://cdn.example/one.m3u8"}, true},
        {"a height given as text sends everything to the fall-back",
         [](BuildersTest &t) {
             // The first entry is playable and has a session, yet the text height of the second
             // discards both. That session must be closed although its own entry was readable.
             return EngineJson::parse(R"([{"url": "https://v.example/a.m3u8", "sessionId": ")" + t.openSession().toStdString() +
                                      R"("}, {"url": "https://v.example/b.m3u8", "height": "720"}])");
         },
         {"https://cdn.example/one.m3u8"}, true},
        {"an engine error", {}, {"https://cdn.example/one.m3u8"}, true},
        {"only URLs that are not http(s)",
         [](BuildersTest &t) {
             return EngineJson::parse(R"([{"url": "file:///etc/passwd", "sessionId": ")" + t.openSession().toStdString() +
                                      R"("}, {"url": "javascript:void"}, {"url": "//no-scheme.example/x"}])");
         },
         {"https://cdn.example/one.m3u8"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The resolve count below is per row, so earlier calls have to go; their closes are kept
        // for the ledger check after the loop.
        clearCalls();
        app.log->clear();
        engine->onInvoke = [&](const QString &, const EngineJson &) {
            if (!c.answer) throw TavroEngineException("resolver crashed");
            return c.answer(*this);
        };
        // Each fall-back stream opens a session of its own, which the ledger counts as handed over
        // once the variants reach handedOver.
        engine->onResolve = [this](const QString &, const EngineJson &) { return stream("https://cdn.example/one.m3u8"); };
        const auto source = buildEpisodeSources(context, {}, {episode(1, 1)}, 7)[0];
        const QList<StreamVariant> variants = runToEnd(source.variants(0));
        handedOver(variants);
        QStringList urls;
        for (const auto &v : variants) urls.append(v.url);
        EXPECT_EQ(urls, c.urls);
        EXPECT_EQ(callsStartingWith("resolve ").size(), c.fellBack ? 1 : 0);
        for (const auto &v : variants) {
            EXPECT_EQ(v.sourceId, "dezo");
            EXPECT_EQ(v.label, "Dezo");
            EXPECT_EQ(v.priorityRank, 0);
            EXPECT_TRUE(v.subtitles.isEmpty());  // only the drama source reads subtitles
        }
        // Only the first row keeps an engine variant, and variants[0] is the second element of its
        // answer, because the one without a URL was dropped.
        if (!c.fellBack) {
            EXPECT_EQ(variants[0].height, 1080);  // cut to its integer part
            EXPECT_EQ(variants[0].declaredBandwidthBps, 5000000);
            EXPECT_EQ(variants[0].headers, (TextMap{{"Referer", "r"}, {"X-N", "5"}}));
            EXPECT_EQ(variants[0].proxyDecoderId, "vault");
            EXPECT_EQ(variants[0].proxyParams, EngineJson::parse(R"({"k": [1]})"));
            EXPECT_EQ(variants[0].malId, 21);
        }
        if (!c.answer) {
            EXPECT_EQ(logLines(), (QStringList{"[playback_sources] Engine variants unavailable for dezo, falling back: "
                                               "TavroEngineException: resolver crashed"}));
        }
        // Gives a close that is still queued its turn before the next row clears the calls.
        QCoreApplication::processEvents();
    }
    expectLedgerBalanced();
}

// Every row runs the resolver twice, once through resolve and once as the fall-back of variants.
// In the first two rows both streams carry a session the caller never sees, so each of them has to
// be closed.
TEST_F(BuildersTest, AResolveWithoutAPlayableStreamMakesTheSourceUnavailable) {
    listed = {video("dezo", 0, {"movie"})};
    struct Case {
        const char *what;
        std::function<PreparedStream(BuildersTest &)> answer;  // empty: the resolve fails
        QString log;
    };
    const Case cases[] = {
        {"an empty URL (its session is closed)", [](BuildersTest &t) { return t.stream(""); }, {}},
        {"a URL that is not http(s)", [](BuildersTest &t) { return t.stream("rtmp://live.example/x"); },
         "[playback_sources] Dropped a stream of dezo that is not http(s)"},
        {"an engine error", {}, "[playback_sources] Engine resolve failed for dezo, falling back: TavroEngineException: no route"},
    };
    engine->onInvoke = [](const QString &, const EngineJson &) { return EngineJson::array(); };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        app.log->clear();
        engine->onResolve = [&](const QString &, const EngineJson &) {
            if (!c.answer) throw TavroEngineException("no route");
            return c.answer(*this);
        };
        const auto source = buildMovieSources(context, {}, 1)[0];
        EXPECT_EQ(attempt(source.resolve(0)).error, "Source unavailable");
        EXPECT_EQ(attempt(source.variants(0)).error, "Source unavailable");
        if (!c.log.isEmpty()) {
            EXPECT_TRUE(logLines().contains(c.log)) << logLines().join('\n').toStdString();
        }
        QCoreApplication::processEvents();
    }
    expectLedgerBalanced();

    // Without an engine: the fall-back identities, every one unavailable, nothing asked.
    withEngine = false;
    // Empties the call list so that the check at the end covers only the part without an engine.
    clearCalls();
    // listed still holds dezo, but engineSources now returns nothing, so the three names come from
    // the fall-back list and not from the engine.
    const auto offline = buildMovieSources(context, {}, 1);
    ASSERT_EQ(offline.size(), 3);
    EXPECT_EQ(offline[2].id, "razidere");
    EXPECT_EQ(attempt(offline[2].variants(0)).error, "Source unavailable");
    EXPECT_TRUE(engine->calls.isEmpty());
}

TEST_F(BuildersTest, TheDramaSourceReadsItsSubtitleTracks) {
    listed = {video("rerezo", 0, {"tv"})};
    AsianDramaShow show;
    show.url = "https://drama.example/s";
    show.title = "S";
    // The elements do not agree on field names: src and file both serve as the address, lang and
    // srclang both as the language.
    engine->onInvoke = [](const QString &, const EngineJson &) {
        return EngineJson::parse(R"([
          {"url": "https://v.example/a.m3u8", "headers": {"Referer": "https://drama.example/"},
           "subtitles": [{"src": "https://sub.example/en.vtt", "lang": "en"},
                         {"label": "  "},
                         {"file": "https://sub.example/vi.SRT", "srclang": "vi", "label": "Tiếng Việt"},
                         {"url": "file:///etc/passwd"},
                         "https://sub.example/not-a-map.vtt"],
           "subtitlesUrl": "https://sub.example/default.vtt"},
          {"url": "https://v.example/b.m3u8", "subtitles": [], "subtitlesUrl": "https://sub.example/only.srt"},
          {"url": "https://v.example/c.m3u8", "subtitles": [{"url": ""}]}
        ])");
    };
    const auto variants = runToEnd(buildEpisodeSources(context, {show}, {episode(1, 1)}, 9)[0].variants(0));
    ASSERT_EQ(variants.size(), 3);
    const auto &tracks = variants[0].subtitles;
    // Two of the five elements survive: the one with only a blank label, the file: address and the
    // bare string are skipped. The variant's subtitlesUrl adds no third track, because a list that
    // yields tracks takes precedence over it.
    ASSERT_EQ(tracks.size(), 2);
    EXPECT_EQ(tracks[0].id, "rerezo-0");
    EXPECT_EQ(tracks[0].language, "en");
    EXPECT_EQ(tracks[0].label, "English");
    EXPECT_EQ(tracks[0].format, "vtt");
    // Taken from the headers of the variant; the second variant has none, so its track has no
    // referer.
    EXPECT_EQ(tracks[0].referer, "https://drama.example/");
    EXPECT_EQ(tracks[1].id, "rerezo-2");  // skipped elements keep their positions
    EXPECT_EQ(tracks[1].label, "Tiếng Việt");
    // Read from the extension of the address without regard to case: .SRT gives srt.
    EXPECT_EQ(tracks[1].format, "srt");
    EXPECT_EQ(tracks[1].source, "rerezo");
    EXPECT_FALSE(tracks[1].isDefault);
    const auto &fallback = variants[1].subtitles;
    ASSERT_EQ(fallback.size(), 1);
    EXPECT_EQ(fallback[0].id, "rerezo-default");
    EXPECT_EQ(fallback[0].language, "en");
    EXPECT_EQ(fallback[0].label, "English");
    EXPECT_EQ(fallback[0].format, "srt");
    EXPECT_FALSE(fallback[0].referer);
    EXPECT_TRUE(variants[2].subtitles.isEmpty());
    EXPECT_EQ(variants[0].subtitlesUrl, "https://sub.example/default.vtt");
}

// --- anime --------------------------------------------------------------------------------------------

class AnimeBuildersTest : public BuildersTest {
protected:
    // Three playable sources and two catalogues: demeter finds its match through its catalogue,
    // artemis gets an empty answer from its own, and hades has none.
    AnimeBuildersTest() {
        listed = {video("demeter", 1, {"anime"}), video("hades", 2, {"anime"}), video("artemis", 3, {"anime"}),
                  catalogue("demeter_catalog"), catalogue("artemis_catalog")};
        // One handler serves three kinds of request, told apart by mode. The variants request gets
        // an empty list, so variants() goes on to a resolve unless a test replaces the handler.
        engine->onInvoke = [this](const QString &source, const EngineJson &params) -> EngineJson {
            const std::string mode = params.value("mode", "");
            if (mode == "searchBestMatch") {
                ++lookups;
                return source == "demeter_catalog" ? EngineJson::parse(R"({"id": "dem-77", "title": "Frieren"})")
                                                   : EngineJson::object();
            }
            // The ids differ from the numbers, and the numbers jump from 1 to 13, so a test sees
            // whether an episode was found by its number or by its place in the list.
            if (mode == "fetchEpisodes")
                return EngineJson::parse(R"([{"id": "ep-a", "number": "1"}, {"id": "ep-b", "number": "13"}])");
            return EngineJson::array();  // no variants
        };
        engine->onResolve = [this](const QString &, const EngineJson &params) {
            // Only the mode named in failMode fails, which lets a retry in the other mode succeed.
            if (failMode && params.value("mode", "") == *failMode) throw TavroEngineException("no dub");
            // The episode id goes into the URL, so the result itself shows which episode was asked
            // for.
            return stream("https://anime.example/" + toQString(params.value("episodeId", "")) + ".m3u8");
        };
        query.title = "Frieren";
        query.romajiTitle = "Sousou no Frieren";
        for (int i = 1; i <= 12; ++i) twelve.append(episode(1, i));
    }
    QList<PlaybackSource> build(std::optional<AnimeEpisodesState> state = {}) {
        return buildAnimeSources(context, 154587, query, std::move(state), twelve, 52991);
    }

    AnimeEpisodesQuery query;
    QList<TvEpisode> twelve;
    int lookups = 0;
    std::optional<std::string> failMode;
};

TEST_F(AnimeBuildersTest, TargetsComeFromTheCatalogueMatchOrTheAniListId) {
    const auto sources = build();
    ASSERT_EQ(sources.size(), 3);
    const auto demeter = sourceNamed(sources, "demeter");
    EXPECT_TRUE(demeter.resolveDetailed);

    // Index 12 of a 12-episode list asks for episode 13, which the provider lists as "ep-b".
    const DetailedResolveResult played = runToEnd(demeter.resolveDetailed(12));
    handedOver(played.sessionId);
    EXPECT_EQ(played.url, "https://anime.example/ep-b.m3u8");
    EXPECT_EQ(played.malId, 52991);
    EXPECT_TRUE(played.subtitles.isEmpty());
    EXPECT_EQ(callsStartingWith("invoke demeter_catalog {\"mode\":\"searchBestMatch\""),
              (QStringList{R"(invoke demeter_catalog {"mode":"searchBestMatch","title":"Frieren","romajiTitle":"Sousou no Frieren"})"}));
    EXPECT_TRUE(engine->calls.contains(R"(resolve demeter anime {"animeId":"dem-77","episodeId":"ep-b","episodeNumber":"13","mode":"sub"})"));

    // hades addresses anime by AniList id and never looks anything up.
    clearCalls();
    const PlaybackResolveResult hades = runToEnd(sourceNamed(sources, "hades").resolve(0));
    handedOver(hades.sessionId);
    EXPECT_EQ(engine->calls.first(), R"(resolve hades anime {"animeId":"154587","episodeId":"1","episodeNumber":"1","mode":"sub"})");
    // One call in all: no search and no episode list, since the episode number serves as the id
    // too.
    EXPECT_EQ(engine->calls.size(), 1);

    // The variants request of an anime source.
    clearCalls();
    // Changed after the list was built; the request below carries dub because the mode is read at
    // the time of the call.
    audioMode = "dub";
    const auto variants = runToEnd(demeter.variants(0));
    handedOver(variants);
    // mode already says variants in this request, so dub or sub travels as audioMode; in a resolve
    // request it is mode itself.
    EXPECT_EQ(engine->calls.first(),
              R"(invoke demeter {"mode":"variants","animeId":"dem-77","episodeId":"ep-a","episodeNumber":"1","audioMode":"dub"})");
    ASSERT_EQ(variants.size(), 1);  // no variants: the resolve as one variant
    EXPECT_EQ(variants[0].malId, 52991);
    EXPECT_EQ(lookups, 1);  // one look-up for the list, however often demeter is asked
    QCoreApplication::processEvents();
    expectLedgerBalanced();
}

TEST_F(AnimeBuildersTest, ConcurrentCallbacksShareOneLookUpPerSourceAndAStateMatchNeedsNone) {
    const auto sources = build();
    const auto demeter = sourceNamed(sources, "demeter");
    // While invokes are held, the search of the first call cannot finish, so the second call
    // arrives with the look-up still open.
    engine->holdInvokes = true;
    // Both tasks run up to their first wait as soon as they are called, before anything drives
    // them; the count of held invokes below depends on it.
    auto first = demeter.resolve(0);
    auto second = demeter.variants(4);
    EXPECT_EQ(engine->heldInvokes(), 1);  // the second waits for the first's look-up
    engine->releaseInvokes();
    handedOver(runToEnd(std::move(first)).sessionId);
    handedOver(runToEnd(std::move(second)));
    EXPECT_EQ(lookups, 1);

    // A list built with a state that holds a match asks no catalogue.
    lookups = 0;
    AnimeEpisodesState state;
    state.animeId = "dem-1";
    state.matches.insert("demeter", AnimeProviderMatch{"demeter", "dem-1", {}});
    handedOver(runToEnd(sourceNamed(build(state), "demeter").resolve(0)).sessionId);
    EXPECT_EQ(lookups, 0);
    // A state without matches serves artemis by its own anime id and nothing else.
    AnimeEpisodesState bare;
    bare.animeId = "art-9";
    EXPECT_EQ(bare.matchFor("artemis"), (AnimeProviderMatch{"artemis", "art-9", {}}));
    EXPECT_FALSE(bare.matchFor("demeter"));
    // Once a state holds matches, its own anime id no longer stands for artemis: the only entry is
    // for demeter, so artemis gets nothing.
    EXPECT_FALSE(state.matchFor("artemis"));
    QCoreApplication::processEvents();
    expectLedgerBalanced();
}

TEST_F(AnimeBuildersTest, ADubFailureRetriesOnceAsSubAndNoMatchIsNeverRetried) {
    audioMode = "dub";
    failMode = "dub";
    const auto sources = build();
    const auto played = runToEnd(sourceNamed(sources, "demeter").resolve(1));
    handedOver(played.sessionId);
    EXPECT_EQ(callsStartingWith("resolve demeter").size(), 2);
    // One failure leaves two lines: the resolver reports the engine error, then the retry step
    // reports the mode it gives up.
    EXPECT_TRUE(logLines().contains("[playback_sources] Engine resolveStream failed for demeter, falling back: "
                                    "TavroEngineException: no dub"));
    EXPECT_TRUE(logLines().contains("[playback_sources] Episode resolve failed with mode dub, retrying with sub: "
                                    "TavroEngineException: no dub"));

    // A sub failure retries as dub, whose outcome is final.
    failMode = "sub";
    audioMode = "sub";
    const auto dub = attempt(sourceNamed(build(), "hades").resolve(0));
    ASSERT_TRUE(dub.value) << dub.error.toStdString();  // dub works
    handedOver(dub.value->sessionId);
    EXPECT_TRUE(dub.value->url.endsWith("/1.m3u8"));

    // artemis has no catalogue match (its catalogue answers nothing): no retry, no resolve.
    app.log->clear();
    clearCalls();
    const auto artemis = sourceNamed(sources, "artemis");
    // A missing match ends a resolve with an error but variants with an empty list. The match does
    // not depend on the audio mode, so a second attempt in the other mode would gain nothing.
    EXPECT_EQ(attempt(artemis.resolveDetailed(0)).error, "No match for anime source artemis");
    EXPECT_TRUE(runToEnd(artemis.variants(0)).isEmpty());
    EXPECT_TRUE(callsStartingWith("resolve").isEmpty());
    EXPECT_TRUE(logLines().isEmpty());

    // Variants: an empty first answer retries in the other mode.
    failMode.reset();
    app.log->clear();
    engine->onInvoke = [this](const QString &source, const EngineJson &params) -> EngineJson {
        if (params.value("mode", "") == "searchBestMatch") return EngineJson::parse(R"({"id": "x"})");
        if (params.value("mode", "") == "fetchEpisodes") return EngineJson::array();
        // Only demeter in dub has a variant, so the sub attempt goes the whole way: empty
        // variants, a resolve that throws, Source unavailable, and then the switch to dub.
        if (source == "demeter" && params.value("audioMode", "") == "dub")
            return EngineJson::parse(R"([{"url": "https://v.example/dub.m3u8"}])");
        return EngineJson::array();
    };
    engine->onResolve = [](const QString &, const EngineJson &) -> PreparedStream { throw TavroEngineException("down"); };
    const auto variants = runToEnd(sourceNamed(build(), "demeter").variants(0));
    ASSERT_EQ(variants.size(), 1);
    EXPECT_EQ(variants[0].url, "https://v.example/dub.m3u8");
    EXPECT_TRUE(logLines().contains("[playback_sources] Variant resolve failed with mode sub: Source unavailable"));
    EXPECT_TRUE(logLines().contains("[playback_sources] Retrying variant resolve with dub"));
    QCoreApplication::processEvents();
    expectLedgerBalanced();
}

TEST_F(AnimeBuildersTest, ArtemisFallsBackToTheAnimeServiceAndOthersAreUnavailableWithoutAnEngine) {
    // The builders see no engine; the anime service has its own.
    withEngine = false;
    AnimeEpisodesState state;
    state.animeId = "art-5";
    engine->onInvoke = [](const QString &, const EngineJson &params) -> EngineJson {
        if (params.value("mode", "") == "fetchEpisodes")
            return EngineJson::parse(R"([{"id": "e1", "number": "1"}, {"id": "e2", "number": "2"}])");
        return EngineJson::array();
    };
    engine->onResolve = [this](const QString &source, const EngineJson &params) {
        // Source, episode number and mode are all in the URL, so one comparison shows which
        // provider, episode and mode the service used.
        return stream("https://" + source + ".example/" + toQString(params.value("episodeNumber", "")) + "/" +
                      toQString(params.value("mode", "")) + ".m3u8");
    };
    const auto sources = build(state);
    ASSERT_EQ(sources.size(), 4);  // the anime fall-back identities
    EXPECT_EQ(sources[0].id, "artemis");
    audioMode = "dub";
    const auto viaService = runToEnd(sources[0].resolve(1));
    handedOver(viaService.sessionId);
    // The anime service tries its catalogue pairs in order: demeter's comes first.
    EXPECT_EQ(viaService.url, "https://demeter.example/2/dub.m3u8");
    EXPECT_EQ(viaService.malId, 52991);
    // The scripted stream has only a Referer, so this header must have been added on the way
    // through the service.
    EXPECT_EQ(viaService.headers.value("User-Agent"), HiAnimeService::kUserAgent);
    // A state with an anime id but no matches serves artemis only, and without an engine there is
    // no catalogue to search for demeter.
    EXPECT_EQ(attempt(sources[1].resolve(0)).error, "No match for anime source demeter");
    // With a match but no engine, any source but artemis has nothing to play.
    AnimeEpisodesState matched;
    matched.animeId = "dem-3";
    matched.matches.insert("demeter", AnimeProviderMatch{"demeter", "dem-3", {}});
    // The error tells which step stopped the resolve: here the match exists, and it is the missing
    // engine that leaves nothing to play.
    EXPECT_EQ(attempt(build(matched)[1].resolve(0)).error, "Source unavailable");

    // The fall-back resolver: the anime service in "sub", by the provider's episode numbers.
    EXPECT_FALSE(buildArtemisFallbackResolver(context, std::nullopt, 1));
    // A resolver exists only when there is a state. audioMode is still dub at this point, yet the
    // resolver asks for sub.
    const auto resolver = buildArtemisFallbackResolver(context, state, 52991);
    ASSERT_TRUE(resolver);
    const auto second = runToEnd((*resolver)(1));
    const auto beyond = runToEnd((*resolver)(5));
    handedOver(second.sessionId);
    handedOver(beyond.sessionId);
    EXPECT_EQ(second.url, "https://demeter.example/2/sub.m3u8");
    EXPECT_EQ(beyond.url, "https://demeter.example/6/sub.m3u8");  // outside the list: index + 1
    EXPECT_EQ(second.malId, 52991);
    QCoreApplication::processEvents();
    expectLedgerBalanced();
}

} // namespace
} // namespace tavro::app

namespace tavro::app {
namespace {
// The check looks at the form of the address: http or https in upper or lower case, followed by a
// host. A space in the path is accepted, while a missing scheme, an empty host or an empty text is
// refused.
TEST(PlayableUrls, OnlyAbsoluteHttpAndHttpsWithAHost) {
    const std::pair<const char *, bool> cases[] = {
        {"https://cdn.example/a.m3u8", true},      {"http://127.0.0.1:4000/s/abc/master.m3u8", true},
        {"HTTPS://CDN.EXAMPLE/A.M3U8", true},      {"https://cdn.example/a b.m3u8", true},
        {"file:///etc/passwd", false},             {"data:application/x-mpegurl,#EXTM3U", false},
        {"rtmp://live.example/app", false},        {"//cdn.example/a.m3u8", false},
        {"/relative/a.m3u8", false},               {"https:///no-host", false},
        {"javascript:alert(1)", false},            {"", false},
    };
    for (const auto &[url, playable] : cases) EXPECT_EQ(isPlayableStreamUrl(url), playable) << url;
}
} // namespace
} // namespace tavro::app
