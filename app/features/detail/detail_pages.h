#pragma once
// The title and person pages of one run: how every screen opens a title (`openDetail`), and what those
// pages do through the rest of the application. Pages are pushed on the container's navigator with their
// view model; the AniList pages, the trailer and the short messages go to what the run gives for them.
//
//   DetailPages pages(services);
//   pages.openDetail(item);        // a poster card's OK anywhere in the application

#include "content/content_providers.h"
#include "core/accounts/account_providers.h"
#include "core/app_container.h"
#include "features/detail/detail_ports.h"
#include "features/detail/tv_detail_screen_model.h"
#include "features/detail/tv_person_screen_model.h"

#include <functional>
#include <memory>

namespace tavro::app {

struct DetailPagesServices {
    AppContainer &container;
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
    // The AniList link page and entry dialog, the trailer, the snack bar; empty ones are logged.
    std::function<void()> openAnilistLink;
    std::function<void(const MediaItem &, std::optional<int>, std::optional<AniListMediaEntry>)> editAnilistEntry;
    std::function<void(const QString &title, const VideoItem &video)> playTrailer;
    std::function<void(const QString &text, int durationMs)> showMessage;
};

class DetailPages final : public DetailNavigation {
public:
    static inline const QString kDetailRoute = QStringLiteral("detail");
    static inline const QString kPersonRoute = QStringLiteral("person");

    explicit DetailPages(DetailPagesServices services) : m_services(std::move(services)) {}

    void openDetail(const MediaItem &item) override;
    void replaceDetail(const QObject *current, const MediaItem &item) override;
    void openPerson(qint64 personId, const QString &name, const QString &profileUrl) override;
    void openAnilistLink() override;
    void editAnilistEntry(const MediaItem &item, std::optional<int> totalEpisodes,
                          std::optional<AniListMediaEntry> entry) override;
    void playTrailer(const QString &title, const VideoItem &video) override;
    void showMessage(const QString &text, int durationMs) override;

    // A title page's view model, as openDetail builds it.
    std::shared_ptr<TvDetailScreenModel> makeDetailModel(const MediaItem &item);
    std::shared_ptr<TvPersonScreenModel> makePersonModel(qint64 personId, const QString &name, const QString &profileUrl);

private:
    void push(PageRoute route);
    const Logger &log() const { return m_services.container.log(); }

    DetailPagesServices m_services;
};

} // namespace tavro::app
