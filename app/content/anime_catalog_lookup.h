#pragma once
// Finding an AniList title in the engine's anime catalogues. Before an anime can play, every catalogue
// source ("x_catalog", serving the video source "x") is asked at once for its best match to the title;
// the matches make an AnimeEpisodesState, which the anime playback sources and launch plan read.
//
// The look-up waits for every catalogue, but once its budget (2500 ms) has passed it stops waiting as
// soon as one match is in. With no match at all it waits for every catalogue however long they take.
// The state's anime id is the match of the highest-priority catalogue, not the first to answer.
// Catalogues still running after the state was built run on; a late match still registers itself with
// the anime service, so later episode and stream requests ask that catalogue first.
//
// Everything runs on the UI thread; the engine calls run on workers of their own.

#include "content/anime_service.h"
#include "core/models/media_models.h"
#include "core/logger.h"
#include "core/scheduling.h"
#include "tavro_engine/tavro_engine_client.h"

#include <QList>
#include <QMap>
#include <QString>

#include <compare>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavro::app {

// One catalogue's match for an anime on behalf of one video source.
struct AnimeProviderMatch {
    QString sourceId;  // the video source the match serves ("artemis")
    QString id;        // the anime's id in that source's catalogue
    QList<HiAnimeEpisode> episodes;  // empty in every match made by a catalogue look-up
    friend bool operator==(const AnimeProviderMatch &, const AnimeProviderMatch &) = default;
};

// The result of the catalogue look-up for one anime; never built without a match.
struct AnimeEpisodesState {
    QString animeId;            // the id of the first match in plan order
    QList<TvEpisode> episodes;  // always empty here; readers fall back to it without a details list
    // By video source id (a later match of the same video source replaces an earlier one).
    QMap<QString, AnimeProviderMatch> matches;
    friend bool operator==(const AnimeEpisodesState &, const AnimeEpisodesState &) = default;

    // The match stored under `sourceId`; when the state holds no match at all, "artemis" gets one from
    // `animeId` (when that is not empty); else nothing.
    std::optional<AnimeProviderMatch> matchFor(const QString &sourceId) const;
};

// The record that keys a title's look-up. `backdropUrl` is part of the key only; it is never sent.
struct AnimeEpisodesQuery {
    std::optional<QString> backdropUrl;
    std::optional<QString> romajiTitle;
    QString title;
    friend bool operator==(const AnimeEpisodesQuery &, const AnimeEpisodesQuery &) = default;
    std::weak_ordering operator<=>(const AnimeEpisodesQuery &other) const;
};

// One catalogue to ask: its engine id, its source record (none for the built-in plan) and the video
// source that plays what it finds.
struct AnimeCatalogPlanEntry {
    QString catalogId;
    std::optional<SourceDto> descriptor;
    QString videoResolverId;
    friend bool operator==(const AnimeCatalogPlanEntry &, const AnimeCatalogPlanEntry &) = default;
};

// How long the look-up waits before the first match ends it.
inline constexpr int kAnimeLookupBudgetMs = 2500;

// Video sources whose catalogues are never asked.
bool isExcludedAnimeVideoSource(const QString &videoSourceId);

// The enabled "html" sources for "anime" by ascending priority (the built-in artemis, demeter, hestia,
// dionysus catalogues when there is none), without the excluded video sources.
QList<AnimeCatalogPlanEntry> animeCatalogPlan(const QList<SourceDto> &sources);

// The catalogue source id of a video source: the video source id followed by "_catalog".
QString resolveAnimeCatalogTarget(const QList<SourceDto> &sources, const QString &videoResolverId);

// Asks catalogue `catalogId` for its best match; a match is registered with `animeService` (when one is
// given) and comes back for `videoResolverId`. No engine, an answer without an id, or an error (logged
// as "[animeEpisodesProvider] Failed to query <catalogId>: <error>") gives nothing. Never fails.
QCoro::Task<std::optional<AnimeProviderMatch>> lookupAnimeCatalogMatch(
    QString catalogId, std::shared_ptr<TavroEngineClient> engineClient, std::shared_ptr<HiAnimeService> animeService,
    std::optional<QString> romajiTitle, QString title, QString videoResolverId, Logger log = {});

// One run of the whole look-up. It starts every catalogue at construction and calls `done` once, with
// the state or nothing. Destroying the run cancels the budget timer and drops the result (the queries
// still run to their end and register what they find).
class AnimeCatalogLookup {
public:
    using Done = std::function<void(std::optional<AnimeEpisodesState>)>;

    struct Inputs {
        QList<AnimeCatalogPlanEntry> plan;
        std::shared_ptr<TavroEngineClient> engine;
        std::shared_ptr<HiAnimeService> animeService;
        AnimeEpisodesQuery key;
        int budgetMs = kAnimeLookupBudgetMs;
    };

    AnimeCatalogLookup(Inputs inputs, Timers &timers, Logger log, Done done);
    ~AnimeCatalogLookup();
    AnimeCatalogLookup(const AnimeCatalogLookup &) = delete;
    AnimeCatalogLookup &operator=(const AnimeCatalogLookup &) = delete;

    bool finished() const;

    // The state from the matches in plan order; nothing without a match.
    static std::optional<AnimeEpisodesState> stateFrom(const std::vector<std::optional<AnimeProviderMatch>> &slots);

    // Shared with the queries, which may end after the run is gone.
    struct Run;

private:
    std::shared_ptr<Run> m_run;
};

} // namespace tavro::app
