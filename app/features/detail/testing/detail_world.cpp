/*
 * Assembles the detail pages over fakes, drives their asynchronous work from a test, and makes
 * fixed titles to show. The constructor builds the services in dependency order and the destructor
 * takes them down in reverse. The pages call the fake playback, which writes each opened player as
 * a line of text and pushes a route; their other requests also end as text lines. Because work
 * runs on worker threads, the event loop and fake timers, a test calls settle() or waitFor()
 * before it checks a result. The fixture functions derive ids, dates and ratings from counters, so
 * each run gives the same data.
 */
#include "features/detail/testing/detail_world.h"

#include "core/async.h"
#include "core/stores/testing/store_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace tavro::app::testing {

// ---- playback ----

QList<PlaybackSource> FakeTitlePlayback::sourcesOf(const QStringList &ids) {
    QList<PlaybackSource> out;
    for (const QString &id : ids) {
        PlaybackSource source;
        source.id = id;
        source.label = labelOf(id);
        out.append(source);
    }
    return out;
}

// Offers a resolver only when the episode state is there and the test left animeFallback on. The
// resolver ignores the episode it is asked for and answers with a default-constructed result.
std::optional<EpisodeResolver> FakeTitlePlayback::animeFallbackResolver(const std::optional<AnimeEpisodesState> &state,
                                                                        std::optional<qint64>) {
    if (!state || !animeFallback) return std::nullopt;
    return EpisodeResolver([](int) -> QCoro::Task<PlaybackResolveResult> { co_return PlaybackResolveResult{}; });
}

QStringList FakeTitlePlayback::seriesSourceLabels(bool hasDramaMatches) {
    QStringList labels;
    // The drama source goes first and shifts the others: Dezo has index 1 with drama matches and
    // index 0 without.
    if (hasDramaMatches) labels.append(QStringLiteral("Rerezo"));
    labels << QStringLiteral("Dezo") << QStringLiteral("Vevara") << QStringLiteral("Razidere");
    return labels;
}

// The shared end of every launch. Both parameters are taken by value, so they live in the
// coroutine's frame while it waits for the pushed route.
QCoro::Task<> FakeTitlePlayback::openPlayer(QString launch, qint64 mediaId) {
    launches.append(launch);
    PageRoute route;
    route.name = QStringLiteral("player");
    route.component = playerPage;
    route.properties = {{QStringLiteral("launch"), launch}};
    // Published before the push, so the played episode is already set when the route opens. The
    // media id comes from the launched title, not from the one in publish; this method does not
    // clear the state afterwards.
    if (publish) m_played.set(PlayedEpisode{publish->episodeIndex, mediaId, publish->seasonNumber});
    auto pushing = m_container.navigator().push(std::move(route));
    co_await std::move(pushing);
}

// Records the sources the request carries, not the configured ones, so a test sees what the page
// passed on: "movie The Lantern Keepers dezo,vevara".
QCoro::Task<> FakeTitlePlayback::playMovie(MovieLaunchRequest request) {
    QStringList ids;
    for (const PlaybackSource &source : request.sources) ids.append(source.id);
    auto opening = openPlayer(QStringLiteral("movie ") + request.item.title + u' ' + ids.join(u','), request.item.id);
    co_await std::move(opening);
}

// Prepares without opening: neither a launch line nor a route appears until the returned function
// is called. The source index is read here, so a later change of choice does not alter the
// prepared launch; without a sourceIndex function it is 0.
QCoro::Task<std::optional<PlayerLaunch>> FakeTitlePlayback::prepareSeries(SeriesLaunchRequest request) {
    const QString launch = QStringLiteral("series %1 E%2 %3")
                               .arg(request.item.title)
                               .arg(request.episodeNumber)
                               .arg(request.sourceIndex ? request.sourceIndex() : 0);
    const qint64 id = request.item.id;
    // The text and id are captured as copies because the request ends with this coroutine. The
    // function also holds this, so the playback must outlive it.
    co_return PlayerLaunch([this, launch, id]() { return openPlayer(launch, id); });
}

std::optional<PlayerLaunch> FakeTitlePlayback::prepareAnime(AnimeLaunchRequest request) {
    // Decided by the fake's own settings, not by the request: a test clears animeSourceIds and
    // animeFallback to get a title that cannot be played.
    if (animeSourceIds.isEmpty() && !animeFallback) return std::nullopt;
    const QString launch = QStringLiteral("anime %1 %2").arg(request.item.title).arg(request.sourceIndex ? request.sourceIndex() : 0);
    const qint64 id = request.item.id;
    return PlayerLaunch([this, launch, id]() { return openPlayer(launch, id); });
}

QCoro::Task<> FakeTitlePlayback::playEpisode(EpisodeLaunchRequest request) {
    // An anime needs sources or a resolver in the request itself; other titles depend on
    // movieSourceIds.
    const bool anime = request.details.item.mediaType == QLatin1String("anilist");
    const bool none = anime ? (!request.sources || request.sources->isEmpty()) && !request.resolver
                            : movieSourceIds.isEmpty();
    if (none) {
        // This path records no launch and pushes no route; the callback is its only trace.
        if (request.onNoSources) request.onNoSources();
        co_return;
    }
    auto opening = openPlayer(QStringLiteral("episode %1 #%2 %3")
                                  .arg(request.details.item.title)
                                  .arg(request.episodeIndex)
                                  .arg(request.sourceIndex),
                              request.details.item.id);
    co_await std::move(opening);
}

// ---- the world ----

DetailWorld::DetailWorld(FakeApp &app_, ui::LocalizationState &l10n_) : app(app_), l10n(l10n_), sources(*app_.time) {
    storage = std::make_unique<HiveStorageService>(app.container.log(), app.container.clock(), app.container.workers(),
                                                   secure, HiveStorageService::Options{storeDir.path(), {}});
    // Storage is initialised before the notifiers and providers that use it are built.
    run(storage->init());
    favorites = std::make_unique<FavoritesNotifier>(*storage);
    history = std::make_unique<HistoryNotifier>(*storage);
    http = std::make_unique<ApiClientFactory>(network, app.container.timers());
    engine = std::make_shared<ScriptedEngine>(*app.time);
    // The engine is in place before the content and detail providers receive this state.
    engineState.set(engine);
    content = std::make_unique<ContentProviders>(app.container, *http, *storage, engineState, ContentProvidersConfig{});
    // Must follow content, whose hianimeService() it takes.
    detail = std::make_unique<DetailProviders>(
        app.container, DetailProvidersServices{sources, *storage, engineState, engineSources, content->hianimeService()});
    anilistList = std::make_unique<AnilistListNotifier>(anilistApi, *storage, anilistAuth, app.container.clock(),
                                                        app.container.timers(), app.container.log());
    // The factory dereferences anilistList whenever it runs, so the list must outlive this family;
    // the destructor resets the family first.
    anilistEntries = std::make_unique<ProviderFamily<qint64, AniListEntryForMedia>>(
        app.container.timers(),
        [this](const qint64 &mediaId) { return std::make_shared<AniListEntryForMedia>(*anilistList, mediaId); },
        ProviderFamily<qint64, AniListEntryForMedia>::kForever);
    playback = std::make_unique<FakeTitlePlayback>(app.container, played);
    // The callbacks only write to requests, for example "anilistEntry 5 ? none" for title 5
    // without a total or an entry. The trailer one also reads onTrailer at the time of the call,
    // so a test may set it after construction.
    pages = std::make_unique<DetailPages>(DetailPagesServices{
        app.container, *detail, *favorites, *history, content->asianDramaMatches(), anilistAuth, *anilistEntries, audioMode,
        played, l10n, *playback,
        [this] { requests.append(QStringLiteral("anilistLink")); },
        [this](const MediaItem &item, std::optional<int> total, std::optional<AniListMediaEntry> entry) {
            requests.append(QStringLiteral("anilistEntry %1 %2 %3")
                                .arg(item.id)
                                .arg(total ? QString::number(*total) : QStringLiteral("?"))
                                .arg(entry ? QStringLiteral("entry") : QStringLiteral("none")));
        },
        [this](const QString &title, const VideoItem &video) {
            requests.append(QStringLiteral("trailer ") + title + u' ' + video.key);
            if (onTrailer) onTrailer(title, video);
        },
        [this](const QString &text, int ms) { requests.append(QStringLiteral("message %1 ").arg(ms) + text); }});
}

// Closes the routes first and lets their deferred deletions run while the services still exist,
// then resets each object before the ones it was built from. The ApiClientFactory is left to
// member destruction, which comes after content is gone.
DetailWorld::~DetailWorld() {
    app.navigator->closeAll();
    settle(2);
    pages.reset();
    playback.reset();
    anilistEntries.reset();
    anilistList.reset();
    detail.reset();
    content.reset();
    // Store writes under way (a history entry, a favourite) end before the stores go: a compaction queues
    // behind them on each box's writer, and their continuations run before its own.
    run(storage->compactAll());
    // Runs what the finished writes queued before the notifiers and the storage are destroyed.
    settle(2);
    history.reset();
    favorites.reset();
    storage.reset();
}

void DetailWorld::linkAnilist(QList<AniListMediaEntry> entries) {
    // The entries go in before the sign-in state changes, so a load started by that change finds
    // them.
    anilistApi.entries = std::move(entries);
    AniListAuthState state;
    state.viewer = AniListViewer{7, QStringLiteral("Viewer"), std::nullopt, std::nullopt};
    state.accessToken = QStringLiteral("t");
    anilistAuth.set(state);
    settle(10);
}

void DetailWorld::replaceAnilistList(QList<AniListMediaEntry> entries) {
    anilistApi.entries = std::move(entries);
    // The refresh comes after the new entries are assigned, so it reads them and not the old list.
    run(anilistList->refresh(true));
    settle();
}

AniListMediaEntry anilistEntry(qint64 mediaId, std::optional<int> progress, std::optional<double> score) {
    AniListMediaEntry entry;
    // The entry id is the same for all entries; only the media id tells them apart.
    entry.id = 1;
    entry.mediaId = mediaId;
    entry.status = AniListListStatus::current;
    entry.progress = progress;
    entry.score = score;
    return entry;
}

// Each turn waits up to 20 ms for workers, so that results they post can be delivered in the same
// turn. Fake timers run last, and the events they queue wait for the next turn, which is why a
// chain of steps needs several turns.
void DetailWorld::settle(int turns) {
    for (int i = 0; i < turns; ++i) {
        app.container.workers().waitForDone(20);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Sent explicitly because processEvents() called without a running event loop leaves
        // deferred deletions pending.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        app.time->flush();
    }
}

// The condition is checked before the first turn and once more at the end, so success in the last
// turn still counts. It is called repeatedly and should have no side effects. The limit is tested
// between turns, so the wait can overrun by one.
bool DetailWorld::waitFor(const std::function<bool()> &done, int realMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < realMs) settle(1);
    return done();
}

// ---- fixture titles ----

namespace {
std::optional<QString> artwork(const QString &origin, const QString &kind, qint64 id) {
    // No origin means no artwork at all, not a broken path. Otherwise poster 42 becomes the origin
    // followed by "/poster/42.png", so the origin must not end in a slash.
    if (origin.isEmpty()) return std::nullopt;
    return origin + QStringLiteral("/%1/%2.png").arg(kind).arg(id);
}
} // namespace

// The base of every fixture title. Callers overwrite what differs: a series clears the runtime,
// and a person's credits get their own date and rating.
MediaItem detailItem(qint64 id, const QString &mediaType, const QString &title, const QString &origin) {
    MediaItem item;
    item.id = id;
    item.mediaType = mediaType;
    item.title = title;
    item.overview = QStringLiteral("%1 follows a crew across a drowned city, where every bridge is a border and "
                                   "every border has a price.").arg(title);
    item.posterPath = artwork(origin, QStringLiteral("poster"), id);
    item.backdropPath = artwork(origin, QStringLiteral("backdrop"), id);
    item.voteAverage = 7.8;
    item.releaseDate = QStringLiteral("2023-05-12");
    item.genreNames = {QStringLiteral("Drama"), QStringLiteral("Mystery")};
    item.runtime = 128;
    return item;
}

namespace {
// Adds cast ids 500 to 505 and recommendations 900 to 905, which are movies even under a series or
// an anime.
void addCommon(MediaDetails &d, const QString &origin) {
    for (int i = 0; i < 6; ++i) {
        CastItem member;
        member.id = 500 + i;
        member.name = QStringLiteral("Actor %1").arg(i + 1);
        member.character = QStringLiteral("Role %1").arg(i + 1);
        // Profiles are metadata-service paths under its image host, which the fixtures have none of.
        member.profilePath = std::nullopt;
        d.cast.append(member);
    }
    for (int i = 0; i < 6; ++i)
        d.recommendations.append(detailItem(900 + i, QStringLiteral("movie"), QStringLiteral("Like %1").arg(i + 1), origin));
    d.videos = {VideoItem{QStringLiteral("trailer-key"), QStringLiteral("YouTube"), QStringLiteral("Trailer")}};
}
} // namespace

MediaDetails movieDetails(qint64 id, const QString &origin, bool released) {
    MediaDetails d;
    d.item = detailItem(id, QStringLiteral("movie"), QStringLiteral("The Lantern Keepers"), origin);
    d.item.tagline = QStringLiteral("Every light hides a door.");
    // The released flag changes this text and nothing else.
    d.status = released ? QStringLiteral("Released") : QStringLiteral("In Production");
    d.imdbId = QStringLiteral("tt0000001");
    addCommon(d, origin);
    return d;
}

MediaDetails seriesDetails(qint64 id, int seasons, const QString &origin) {
    MediaDetails d;
    d.item = detailItem(id, QStringLiteral("tv"), QStringLiteral("Harbour Lights"), origin);
    d.item.runtime = std::nullopt;
    d.status = QStringLiteral("Returning Series");
    // Season 2 gets 120 against 10 for the others. As list lengths these fall on both sides of the
    // paging threshold: 120 makes three pages, 10 stays a single list. The episodes themselves are
    // not filled in here.
    for (int s = 1; s <= seasons; ++s) d.seasons.append(TvSeasonInfo{s, QString(), s == 2 ? 120 : 10});
    d.numberOfSeasons = seasons;
    addCommon(d, origin);
    return d;
}

MediaDetails animeDetails(qint64 id, int episodes, const QString &origin) {
    MediaDetails d;
    d.item = detailItem(id, QStringLiteral("anilist"), QStringLiteral("Frieren"), origin);
    d.item.tagline = QStringLiteral("Sousou no Frieren");
    d.item.romajiTitle = QStringLiteral("Sousou no Frieren");
    d.romaji = QStringLiteral("Sousou no Frieren");
    d.status = QStringLiteral("RELEASING");
    d.format = QStringLiteral("TV");
    d.episodes = episodes;
    d.idMal = 52991;
    d.studios = {QStringLiteral("Madhouse")};
    d.season = QStringLiteral("FALL");
    d.seasonYear = 2023;
    // Unlike a series, an anime carries its episodes in the details; the list is built from the
    // same number as d.episodes, so the two agree.
    d.episodeList = seasonEpisodes(1, episodes, origin);
    for (int i = 0; i < 3; ++i) {
        AnimeCharacter c;
        c.name = QStringLiteral("Character %1").arg(i + 1);
        // Characters use ids from 700, relations 801 and 802, recommendations from 900, so their
        // artwork paths differ.
        c.imageUrl = artwork(origin, QStringLiteral("poster"), 700 + i);
        c.voiceActorName = QStringLiteral("Voice %1").arg(i + 1);
        d.characters.append(c);
    }
    d.relations = {AnimeRelation{QStringLiteral("SEQUEL"), detailItem(801, QStringLiteral("anilist"), QStringLiteral("Frieren 2"), origin)},
                   AnimeRelation{QStringLiteral("SIDE_STORY"), detailItem(802, QStringLiteral("anilist"), QStringLiteral("Frieren Side"), origin)}};
    addCommon(d, origin);
    return d;
}

QList<TvEpisode> seasonEpisodes(int season, int count, const QString &origin) {
    QList<TvEpisode> out;
    for (int i = 1; i <= count; ++i) {
        TvEpisode e;
        // Episode 15 of season 2 gets 20015; ids stay unique across seasons while a season has
        // fewer than 10000 episodes.
        e.id = season * 10000 + i;
        e.episodeNumber = i;
        e.seasonNumber = season;
        e.name = QStringLiteral("Chapter %1").arg(i);
        // Every fifth episode has an empty overview, which exercises the cards' substitute text.
        e.overview = i % 5 == 0 ? QString() : QStringLiteral("The crew reaches landing %1 and finds it flooded.").arg(i);
        e.stillPath = artwork(origin, QStringLiteral("backdrop"), season * 1000 + i);
        // Runtimes cycle from 42 to 48, so neighbouring episodes differ.
        e.runtime = 42 + i % 7;
        out.append(e);
    }
    return out;
}

PersonDetails personDetails(const QString &origin, int credits) {
    PersonDetails p;
    p.name = QStringLiteral("Ada Marlowe");
    p.biography = QStringLiteral("Ada Marlowe is an actor known for quiet, precise performances in harbour dramas and "
                                 "science fiction. She began on stage before her first film role.");
    p.birthday = QStringLiteral("1984-03-09");
    p.placeOfBirth = QStringLiteral("Galway, Ireland");
    p.knownForDepartment = QStringLiteral("Acting");
    p.profilePath = artwork(origin, QStringLiteral("poster"), 501);
    for (int i = 0; i < credits; ++i) {
        // Steps of 7 through 26 letters give A, H, O, V, C and so on: unsorted, and without a
        // repeat in the first 26 credits. Every third credit, starting with the first, is a
        // series.
        MediaItem m = detailItem(300 + i, i % 3 == 0 ? QStringLiteral("tv") : QStringLiteral("movie"),
                                 QStringLiteral("Credit %1").arg(QChar(u'A' + (i * 7) % 26)), origin);
        // Years run 1995, 2000 up to 2020, then 1996, so credits arrive out of date order; they
        // stay within 1995 to 2023 and first repeat at the 30th credit.
        m.releaseDate = QStringLiteral("%1-01-01").arg(1995 + (i * 5) % 29);
        // Only five ratings occur, from 5 to 8.6, so more than five credits always include ties
        // for the rating sort.
        m.voteAverage = 5 + (i % 5) * 0.9;
        p.credits.append(m);
    }
    return p;
}

} // namespace tavro::app::testing
