#pragma once
// The title page (`TvDetailScreen`): one film, series or AniList anime with its hero, meta line, action
// row (play or resume, source, audio, trailer, My List, AniList), synopsis, seasons and episodes, cast,
// related anime, characters and recommendations. It starts playback and, when the player closes, asks
// its seasons section to focus the episode that played. The QML (TvDetailScreen.qml) draws what this
// says; every decision lives here.

#include "content/content_providers.h"
#include "core/anilist/anilist_auth.h"
#include "core/anilist/anilist_list.h"
#include "core/app_container.h"
#include "core/models/played_episode.h"
#include "core/state_holder.h"
#include "core/stores/library_notifiers.h"
#include "features/common/media_item_model.h"
#include "features/detail/detail_ports.h"
#include "features/detail/detail_providers.h"
#include "features/detail/tv_seasons_section_model.h"
#include "ui/l10n/localization_state.h"

#include <QObject>
#include <QVariantList>

#include <memory>
#include <optional>

namespace tavro::app {

// What every title page reads and acts through; everything must outlive the pages.
struct DetailScreenServices {
    DetailProviders &detail;
    FavoritesNotifier &favorites;
    HistoryNotifier &history;
    ProviderFamily<qint64, AsianDramaMatches> &dramaMatches;
    StateHolder<AniListAuthState> &anilistAuth;
    ProviderFamily<qint64, AniListEntryForMedia> &anilistEntry;
    StateHolder<QString> &animeAudioMode;
    StateHolder<PlayedEpisodeState> &playedEpisode;
    ui::LocalizationState &l10n;
    TitlePlayback &playback;
    DetailNavigation &navigation;
};

class TvDetailScreenModel final : public QObject {
    Q_OBJECT
    // "loading", "error" or "ready" (also without details).
    Q_PROPERTY(QString phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY textsChanged)
    Q_PROPERTY(QVariantMap item READ itemView NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString tagline READ tagline NOTIFY changed)
    Q_PROPERTY(QString backdropUrl READ backdropUrl NOTIFY changed)
    // {text, star (bool), spoken}
    Q_PROPERTY(QVariantList metaItems READ metaItems NOTIFY metaItemsChanged)
    Q_PROPERTY(QString synopsis READ synopsis NOTIFY changed)
    Q_PROPERTY(QString starring READ starring NOTIFY changed)
    Q_PROPERTY(QString genres READ genres NOTIFY changed)
    Q_PROPERTY(bool released READ released NOTIFY changed)
    // The action row; an empty label hides its button.
    Q_PROPERTY(QString playLabel READ playLabel NOTIFY changed)
    Q_PROPERTY(QString sourceLabel READ sourceLabel NOTIFY changed)
    Q_PROPERTY(QString audioLabel READ audioLabel NOTIFY changed)
    Q_PROPERTY(bool hasTrailer READ hasTrailer NOTIFY changed)
    Q_PROPERTY(bool inMyList READ inMyList NOTIFY changed)
    Q_PROPERTY(QString myListLabel READ myListLabel NOTIFY changed)
    // "" (not an AniList title), "connect", "add" or "entry".
    Q_PROPERTY(QString anilistState READ anilistState NOTIFY changed)
    Q_PROPERTY(QString anilistLabel READ anilistLabel NOTIFY changed)
    Q_PROPERTY(QObject *section READ sectionObject NOTIFY sectionChanged)
    // {id, name, character, profileUrl}
    Q_PROPERTY(QVariantList cast READ cast NOTIFY rowsChanged)
    // {item, relation}
    Q_PROPERTY(QVariantList related READ related NOTIFY rowsChanged)
    // {name, imageUrl, voiceActor}
    Q_PROPERTY(QVariantList characters READ characters NOTIFY rowsChanged)
    Q_PROPERTY(QObject *recommendations READ recommendationsObject CONSTANT)
    Q_PROPERTY(bool launching READ launching NOTIFY changed)

public:
    TvDetailScreenModel(AppContainer &container, DetailScreenServices services, MediaItem item, QObject *parent = nullptr);
    ~TvDetailScreenModel() override;

    const MediaItem &screenItem() const { return m_item; }
    QString phase() const;
    QString errorText() const;
    QVariantMap texts() const { return m_texts; }
    QVariantMap itemView() const;
    QString title() const { return shownItem().title; }
    QString tagline() const;
    QString backdropUrl() const;
    QVariantList metaItems() const { return m_metaItems; }
    QString synopsis() const;
    QString starring() const;
    QString genres() const;
    bool released() const;
    QString playLabel() const { return m_playLabel; }
    QString sourceLabel() const { return m_sourceLabel; }
    QString audioLabel() const { return m_audioLabel; }
    bool hasTrailer() const;
    bool inMyList() const { return m_inMyList; }
    QString myListLabel() const;
    QString anilistState() const { return m_anilistState; }
    QString anilistLabel() const { return m_anilistLabel; }
    QObject *sectionObject() const { return m_section.get(); }
    TvSeasonsSectionModel *section() const { return m_section.get(); }
    QVariantList cast() const { return m_cast; }
    QVariantList related() const { return m_related; }
    QVariantList characters() const { return m_characters; }
    QObject *recommendationsObject() { return &m_recommendations; }
    bool launching() const { return m_launching; }

    // The details the page shows now (none while loading, on error, or when AniList had none).
    std::optional<MediaDetails> details() const;
    MediaItem shownItem() const;
    AnimeEpisodesQuery animeQuery() const;
    // The labels the source selector cycles through (the selector shows with two or more).
    QStringList sourceLabels() const { return m_sourceLabels; }
    StateHolder<EpisodeFocusSignal> &focusEpisodeSignal() { return m_focusSignal; }

    // "play", "source", "audio", "trailer", "mylist", "anilist".
    Q_INVOKABLE void activate(const QString &action);
    Q_INVOKABLE void openCast(int index);
    Q_INVOKABLE void openRelated(int index);
    Q_INVOKABLE void openRecommendation(int index);
    Q_INVOKABLE void goBack();

Q_SIGNALS:
    // The texts and flags; the lists below have signals of their own, sent only when they change, so a
    // row's cards (and the focus on one) stay while the rest of the page updates.
    void changed();
    // Only when the phase itself changes: the page hands out its first focus then, never on a mere update.
    void phaseChanged();
    void textsChanged();
    void metaItemsChanged();
    void rowsChanged();
    void sectionChanged();

private:
    void watchDetails();
    void watchAnime();
    void watchAnilistEntry();
    void rebuild();
    // Sends changed(), and phaseChanged() when the phase differs from the one last announced.
    void announce();
    void rebuildSection();
    QList<PlaybackSource> movieSources() const;
    QList<PlaybackSource> animeSources() const;
    std::optional<AnimeEpisodesState> animeState() const;
    std::optional<SeriesProgress> progress(const QString &mediaType) const;
    bool onTop() const;
    void showNoPlaybackSources();
    void syncPlayedEpisodeFocus(qint64 mediaId);
    QCoro::Task<> playMovie();
    QCoro::Task<> playTvSeries(MediaItem item, int seasonNumber, int episodeNumber, std::optional<qint64> resumePositionMs);
    QCoro::Task<> playAnime(MediaItem item, std::optional<MediaDetails> details, AnimeEpisodesQuery query);
    const ui::AppLocalizations &l10n() const { return m_services.l10n.current(); }

    AppContainer &m_container;
    DetailScreenServices m_services;
    MediaItem m_item;
    bool m_launching = false;
    StateHolder<EpisodeFocusSignal> m_focusSignal;
    std::unique_ptr<TvSeasonsSectionModel> m_section;
    MediaItemListModel m_recommendations;

    // Worked out on each rebuild.
    QVariantMap m_texts;
    QVariantList m_metaItems;
    QString m_playLabel;
    QString m_announcedPhase;
    QStringList m_sourceLabels;
    QString m_sourceLabel;
    QString m_audioLabel;
    bool m_inMyList = false;
    QString m_anilistState;
    QString m_anilistLabel;
    QVariantList m_cast;
    QVariantList m_related;
    QVariantList m_characters;

    DetailProviders::MovieDetailHandle m_details;
    DetailProviders::SeriesProgressHandle m_progress;
    std::optional<AnimeEpisodesQuery> m_animeQuery;
    DetailProviders::AnimeEpisodesHandle m_anime;
    ProviderFamily<qint64, AsianDramaMatches>::Handle m_matches;
    ProviderFamily<qint64, AniListEntryForMedia>::Handle m_entry;
    std::vector<Subscription> m_watches;
    Subscription m_progressWatch, m_animeWatch, m_matchesWatch, m_entryWatch;
    TimerHandle m_historyFrame;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tavro::app
