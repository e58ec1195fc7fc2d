#pragma once
// Where the title and person screens get their data: the metadata service for films, series, seasons and
// people, AniList for anime. The providers ask through this interface so a test scripts the answers (and
// their timing); the product's implementation follows the interface language, whose change builds a new
// metadata client.

#include "core/anilist/anilist_service.h"
#include "core/metadata/tmdb_service.h"
#include "core/models/app_settings.h"
#include "core/models/media_models.h"
#include "core/state_holder.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace tavro::app {

class DetailSources {
public:
    virtual ~DetailSources() = default;
    // A title from the metadata service; its failures reach the caller.
    virtual QCoro::Task<MediaDetails> tmdbDetails(qint64 id, QString mediaType) = 0;
    // An anime from AniList; nothing on any failure.
    virtual QCoro::Task<std::optional<MediaDetails>> anilistDetails(qint64 id) = 0;
    // One season's episodes from the metadata service; its failures reach the caller.
    virtual QCoro::Task<QList<TvEpisode>> seasonEpisodes(qint64 tvId, int seasonNumber) = 0;
    // A person with the combined credits; nothing on any failure.
    virtual QCoro::Task<std::optional<PersonDetails>> person(qint64 personId) = 0;
    // Counts the replacements of the metadata client: what came from it loads again on each.
    virtual StateHolder<int> &metadataClientChanges() = 0;
};

// The product's sources: the metadata client of the current interface language and the run's AniList
// client.
class ServiceDetailSources final : public DetailSources {
public:
    ServiceDetailSources(TmdbServiceProvider &metadata, StateHolder<AppSettings> &settings, AniListService &anilist);

    QCoro::Task<MediaDetails> tmdbDetails(qint64 id, QString mediaType) override;
    QCoro::Task<std::optional<MediaDetails>> anilistDetails(qint64 id) override;
    QCoro::Task<QList<TvEpisode>> seasonEpisodes(qint64 tvId, int seasonNumber) override;
    QCoro::Task<std::optional<PersonDetails>> person(qint64 personId) override;
    StateHolder<int> &metadataClientChanges() override { return m_changes; }

private:
    std::shared_ptr<TmdbService> metadata();

    TmdbServiceProvider &m_metadata;
    StateHolder<AppSettings> &m_settings;
    AniListService &m_anilist;
    std::shared_ptr<TmdbService> m_current;
    StateHolder<int> m_changes{0};
    Subscription m_localeWatch;
};

} // namespace tavro::app
