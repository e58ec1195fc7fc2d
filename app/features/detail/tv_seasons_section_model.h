#pragma once
// The seasons and episodes section of a title page: season tabs (series) or one fixed episode list
// (anime), pages of 50 for lists of more than 30, the order and view toggles, the source selector, the
// jump and all-seasons dialogs, and the episode that gets the focus back after playback. The QML
// (TvSeasonsEpisodesSection.qml) draws what this says and applies `pendingFocus`.

#include "content/content_providers.h"
#include "core/anilist/anilist_list.h"
#include "core/app_container.h"
#include "core/models/played_episode.h"
#include "core/state_holder.h"
#include "features/detail/detail_ports.h"
#include "features/detail/detail_providers.h"
#include "features/detail/episode_list_model.h"
#include "ui/l10n/localization_state.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <memory>
#include <optional>

namespace tavro::app {

// What the section reads and acts through; everything must outlive the section.
struct SeasonsSectionServices {
    DetailProviders &detail;
    ProviderFamily<qint64, AniListEntryForMedia> &anilistEntry;
    ProviderFamily<qint64, AsianDramaMatches> &dramaMatches;
    StateHolder<PlayedEpisodeState> &playedEpisode;
    ui::LocalizationState &l10n;
    TitlePlayback &playback;
    DetailNavigation &navigation;
};

// What the title page hands in; a rebuild of the page hands it in again (the section keeps its season,
// page, order and view).
struct SeasonsSectionConfig {
    MediaDetails details;
    std::optional<QList<TvEpisode>> episodes;  // set: episode-list mode
    std::optional<QList<PlaybackSource>> sources;
    std::optional<EpisodeResolver> resolver;
    StateHolder<int> *sourceIndex = nullptr;
    std::function<void(int)> onSourceChanged;
    StateHolder<EpisodeFocusSignal> *focusSignal = nullptr;
};

class TvSeasonsSectionModel final : public QObject {
    Q_OBJECT
    // Everything but the episode cards changes with `changed`.
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool seasonMode READ seasonMode NOTIFY changed)
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    Q_PROPERTY(bool showAllSeasons READ showAllSeasons NOTIFY changed)
    Q_PROPERTY(QString allSeasonsLabel READ allSeasonsLabel NOTIFY changed)
    // {number, label}; changes only with the seasons or the language.
    Q_PROPERTY(QVariantList seasonTabs READ seasonTabs NOTIFY seasonTabsChanged)
    Q_PROPERTY(int selectedSeason READ selectedSeason NOTIFY changed)
    // "loading", "error", "empty" or "ready".
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool paged READ paged NOTIFY changed)
    // "1–50", "51–100" …; changes only with the list's length.
    Q_PROPERTY(QStringList pageLabels READ pageLabels NOTIFY pageLabelsChanged)
    Q_PROPERTY(int currentPage READ currentPage NOTIFY changed)
    Q_PROPERTY(bool ascending READ ascending NOTIFY changed)
    Q_PROPERTY(QString orderLabel READ orderLabel NOTIFY changed)
    Q_PROPERTY(bool showSourceSelector READ showSourceSelector NOTIFY changed)
    Q_PROPERTY(QString sourceLabel READ sourceLabel NOTIFY changed)
    Q_PROPERTY(bool gridView READ gridView NOTIFY changed)
    Q_PROPERTY(QObject *episodes READ episodesObject CONSTANT)
    // The absolute index of the episode whose card must take the focus (-1: none), and the position of
    // that card on the page shown (-1 while it is not on it).
    Q_PROPERTY(int pendingFocus READ pendingFocus NOTIFY pendingFocusChanged)
    Q_PROPERTY(int pendingFocusPosition READ pendingFocusPosition NOTIFY pendingFocusChanged)
    Q_PROPERTY(QString watchedText READ watchedText NOTIFY changed)

public:
    static constexpr int kMaxSeasonTabsWithoutDialog = 8;

    TvSeasonsSectionModel(AppContainer &container, SeasonsSectionServices services, SeasonsSectionConfig config,
                          QObject *parent = nullptr);
    ~TvSeasonsSectionModel() override;

    // A rebuild of the title page: new details, list, sources or resolver; the state stays.
    void update(SeasonsSectionConfig config);

    bool shown() const;
    bool seasonMode() const { return !m_config.episodes.has_value(); }
    QString heading() const;
    bool showAllSeasons() const { return seasonMode() && m_config.details.seasons.size() > kMaxSeasonTabsWithoutDialog; }
    QString allSeasonsLabel() const;
    QVariantList seasonTabs() const { return m_seasonTabs; }
    int selectedSeason() const { return m_selectedSeason; }
    QString status() const { return m_status; }
    QString statusText() const { return m_statusText; }
    bool paged() const { return m_paged; }
    QStringList pageLabels() const { return m_pageLabels; }
    int currentPage() const { return m_page; }
    bool ascending() const { return m_ascending; }
    QString orderLabel() const;
    bool showSourceSelector() const { return m_sourceLabels.size() >= 2; }
    QString sourceLabel() const;
    bool gridView() const { return m_gridView; }
    QObject *episodesObject() { return &m_rows; }
    EpisodeListModel &episodes() { return m_rows; }
    int pendingFocus() const { return m_pendingFocus.value_or(-1); }
    int pendingFocusPosition() const;
    QString watchedText() const;
    // The page's first absolute index and length (what the carousel scrolls by).
    int chunkStart() const { return m_chunkStart; }
    int chunkLength() const { return m_chunkLength; }
    int episodeChunk() const { return m_chunk; }
    const QStringList &sourceLabels() const { return m_sourceLabels; }

    Q_INVOKABLE void selectSeason(int seasonNumber);
    Q_INVOKABLE void selectPage(int page);
    Q_INVOKABLE void toggleOrder();
    Q_INVOKABLE void toggleView();
    Q_INVOKABLE void cycleSource();
    // OK on an episode card.
    Q_INVOKABLE void playEpisode(int absoluteIndex);
    // The card of the pending episode has the focus now.
    Q_INVOKABLE void focusApplied();
    Q_INVOKABLE void openJumpDialog();
    Q_INVOKABLE void openAllSeasonsDialog();

    // The jump dialog's answer: the page holding ordinal `target`.
    void jumpToTarget(int target);
    // Moves to the season and page of episode `episodeIndex` and asks for its card's focus.
    void focusEpisode(int episodeIndex, int seasonNumber);

Q_SIGNALS:
    void changed();
    void seasonTabsChanged();
    void pageLabelsChanged();
    void pendingFocusChanged();

private:
    QCoro::Task<> runEpisode(int absoluteIndex, QList<TvEpisode> fullList);
    void watchSeason();
    void watchInputs();
    void rebuild();
    void rebuildSeasonTabs();
    QList<TvEpisode> currentList(bool *loading, std::optional<QString> *error) const;
    void setPendingFocus(std::optional<int> index);
    const ui::AppLocalizations &texts() const { return m_services.l10n.current(); }

    AppContainer &m_container;
    SeasonsSectionServices m_services;
    SeasonsSectionConfig m_config;
    int m_selectedSeason = 1;
    int m_chunk = 0;
    bool m_ascending = true;
    bool m_gridView = false;
    std::optional<int> m_pendingFocus;
    int m_chunkStart = 0;
    int m_chunkLength = 0;
    bool m_launching = false;

    // What was worked out on the last rebuild.
    QVariantList m_seasonTabs;
    QString m_status;
    QString m_statusText;
    bool m_paged = false;
    int m_page = 0;
    QStringList m_pageLabels;
    QStringList m_sourceLabels;
    EpisodeListModel m_rows;

    DetailProviders::SeasonEpisodesHandle m_season;
    std::optional<SeasonKey> m_seasonKey;
    Subscription m_seasonWatch;
    ProviderFamily<qint64, AniListEntryForMedia>::Handle m_entry;
    Subscription m_entryWatch;
    ProviderFamily<qint64, AsianDramaMatches>::Handle m_matches;
    Subscription m_matchesWatch;
    Subscription m_sourceIndexWatch;
    Subscription m_focusWatch;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The jump-to-episode dialog: a target within 1 … total, moved by -50, -10, +10, +50.
class JumpToEpisodeModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int target READ target NOTIFY changed)
    Q_PROPERTY(int total READ total CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString targetText READ targetText NOTIFY changed)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
    Q_PROPERTY(QString goText READ goText CONSTANT)

public:
    JumpToEpisodeModel(AppContainer &container, TvSeasonsSectionModel &section, int initialTarget, int total,
                       const ui::AppLocalizations &texts, QObject *parent = nullptr);
    int target() const { return m_target; }
    int total() const { return m_total; }
    QString title() const { return m_title; }
    QString targetText() const;
    QString cancelText() const { return m_cancel; }
    QString goText() const { return m_go; }

    Q_INVOKABLE void adjust(int delta);
    Q_INVOKABLE void go();
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void changed();

private:
    AppContainer &m_container;
    QPointer<TvSeasonsSectionModel> m_section;
    int m_target;
    int m_total;
    QString m_title, m_targetPattern, m_cancel, m_go;
};

// The all-seasons dialog: every season as a tile; choosing one shows it from its first page.
class AllSeasonsModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    // {number, label, count ("12 eps" or ""), selected}
    Q_PROPERTY(QVariantList seasons READ seasons CONSTANT)

public:
    AllSeasonsModel(AppContainer &container, TvSeasonsSectionModel &section, const QList<TvSeasonInfo> &seasons,
                    int selected, const ui::AppLocalizations &texts, QObject *parent = nullptr);
    QString title() const { return m_title; }
    QVariantList seasons() const { return m_seasons; }
    Q_INVOKABLE void choose(int seasonNumber);
    Q_INVOKABLE void cancel();

private:
    AppContainer &m_container;
    QPointer<TvSeasonsSectionModel> m_section;
    QString m_title;
    QVariantList m_seasons;
};

// A season's tab or tile name: its own, or "Season <n>".
QString seasonDisplayName(const TvSeasonInfo &season, const ui::AppLocalizations &texts);

} // namespace tavro::app
