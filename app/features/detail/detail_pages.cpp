/*
 * Opens title and person pages by filling a route with a name, a QML component and a view model,
 * then pushing it on the container's navigator. The view models receive this object as their
 * navigation, so a page opened here can open the next one the same way. Link page, entry dialog,
 * trailer and messages are passed to optional callbacks, with a debug log line when a callback is
 * empty.
 */
#include "features/detail/detail_pages.h"

#include "core/async.h"

#include <QUrl>

namespace tavro::app {

namespace {
// Resource paths of the two QML pages; each must be paired with its own kind of view model in the
// routes below.
const QUrl kDetailPage(QStringLiteral("qrc:/tavro/detail/TvDetailScreen.qml"));
const QUrl kPersonPage(QStringLiteral("qrc:/tavro/detail/TvPersonScreen.qml"));
} // namespace

// Passes `*this` along as the page's navigation, so this object has to outlive the models it
// makes. The model is shared because the route carries it to the navigator.
std::shared_ptr<TvDetailScreenModel> DetailPages::makeDetailModel(const MediaItem &item) {
    return std::make_shared<TvDetailScreenModel>(
        m_services.container,
        DetailScreenServices{m_services.detail, m_services.favorites, m_services.history, m_services.dramaMatches,
                             m_services.anilistAuth, m_services.anilistEntry, m_services.animeAudioMode,
                             m_services.playedEpisode, m_services.l10n, m_services.playback, *this},
        item);
}

std::shared_ptr<TvPersonScreenModel> DetailPages::makePersonModel(qint64 personId, const QString &name,
                                                                  const QString &profileUrl) {
    return std::make_shared<TvPersonScreenModel>(
        m_services.container, PersonScreenServices{m_services.detail, m_services.l10n, *this}, personId, name, profileUrl);
}

// Takes the route by value so that it can be moved on to the navigator without a copy.
void DetailPages::push(PageRoute route) {
    // Nobody waits for a title or a person page; what they change reaches the pages below through the
    // providers those watch.
    const QString what = QStringLiteral("[detail] ") + route.name + QStringLiteral(" page");
    // `what` is built beforehand because the route is moved away in this statement and its name
    // can't be relied on afterwards.
    fireAndForget(m_services.container.navigator().push(std::move(route)), log(), what);
}

void DetailPages::openDetail(const MediaItem &item) {
    PageRoute route;
    route.name = kDetailRoute;
    route.component = kDetailPage;
    route.viewModel = makeDetailModel(item);
    push(std::move(route));
}

// `current` identifies the page to close, by its object. Closing before opening keeps the stack at
// the same depth: with A below B, replacing B by C leaves A below C.
void DetailPages::replaceDetail(const QObject *current, const MediaItem &item) {
    // The page goes first, so Back from the new one returns to what was below it. `item` may live in the
    // page that goes.
    const MediaItem next = item;
    m_services.container.navigator().closePage(current);
    openDetail(next);
}

// A person page starts from the id plus the name and picture address the caller already has, with
// no MediaItem involved.
void DetailPages::openPerson(qint64 personId, const QString &name, const QString &profileUrl) {
    PageRoute route;
    route.name = kPersonRoute;
    route.component = kPersonPage;
    route.viewModel = makePersonModel(personId, name, profileUrl);
    push(std::move(route));
}

// Calling an empty std::function throws, so the optional callbacks here and below are tested
// first.
void DetailPages::openAnilistLink() {
    if (m_services.openAnilistLink) m_services.openAnilistLink();
    else log().debug(QStringLiteral("[detail] no AniList link page in this build"));
}

// `entry` was taken by value and is moved on, so it must not be read after the call.
void DetailPages::editAnilistEntry(const MediaItem &item, std::optional<int> totalEpisodes,
                                   std::optional<AniListMediaEntry> entry) {
    if (m_services.editAnilistEntry) m_services.editAnilistEntry(item, totalEpisodes, std::move(entry));
    else log().debug(QStringLiteral("[detail] no AniList entry dialog in this build"));
}

void DetailPages::playTrailer(const QString &title, const VideoItem &video) {
    if (m_services.playTrailer) m_services.playTrailer(title, video);
    else log().debug(QStringLiteral("[detail] no trailer launcher in this build"));
}

// Without a message callback the text itself goes to the debug log, so it isn't lost; the duration
// is then unused.
void DetailPages::showMessage(const QString &text, int durationMs) {
    if (m_services.showMessage) m_services.showMessage(text, durationMs);
    else log().debug(QStringLiteral("[detail] ") + text);
}

} // namespace tavro::app
