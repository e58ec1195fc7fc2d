/*
 * Turns a title's trailer video into an opened page and reports how that ended. play() checks the
 * key first, then takes one of two ways: it pushes the in-app page's route, or it has
 * trailerWatchPage() build an https address and hands that to the external launcher. A refused
 * key, an unusable host and a failed launch each end in a warning and a result value.
 */
#include "features/player/trailer/trailer_launcher.h"

#include "core/async.h"
#include "features/player/trailer/trailer_screen_model.h"

#include <QUrlQuery>

namespace tavro::app {

// The ranges are spelled out because only ASCII counts: a general letter test would also let
// accented and non-Latin letters through. A key of 64 characters passes and one of 65 does not.
bool isPlainVideoKey(const QString &key) {
    if (key.isEmpty() || key.size() > kMaxTrailerKeyLength) return false;
    for (const QChar c : key) {
        const char16_t u = c.unicode();
        const bool plain = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                           u == u'-' || u == u'_';
        if (!plain) return false;
    }
    return true;
}

TrailerWatchPage trailerWatchPage(const QString &videoSiteHost, const QString &key) {
    const QString host = videoSiteHost.trimmed();
    if (host.isEmpty()) return {{}, QStringLiteral("no video site is configured (TAVRO_VIDEO_SITE_HOST)")};
    if (!isPlainVideoKey(key)) {
        return {{}, QStringLiteral("the video key is not a plain key (letters, digits, '-' and '_', at most %1)")
                        .arg(kMaxTrailerKeyLength)};
    }
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    // Strict parsing rejects text that is more than a host name, such as one with a slash, and
    // leaves the host empty; the check below turns that into an error.
    url.setHost(host, QUrl::StrictMode);
    url.setPath(QStringLiteral("/watch"));
    QUrlQuery query;
    // Encoded as a query value, the key cannot change the address around it.
    query.addQueryItem(QStringLiteral("v"), QString::fromLatin1(QUrl::toPercentEncoding(key)));
    url.setQuery(query);
    if (!url.isValid() || url.host().isEmpty()) return {{}, QStringLiteral("the video site's host is not a host name")};
    return {url, {}};
}

QCoro::Task<bool> UrlLauncherExternalLauncher::open(QUrl url) {
    if (!m_openUrl) co_return false;
    try {
        co_return m_openUrl(url);
    } catch (...) {
        co_return false;
    }
}

DefaultTrailerLauncher::DefaultTrailerLauncher(AppContainer &container, std::shared_ptr<ExternalLauncher> externalLauncher,
                                               bool inAppPlayer, TrailerSurfaceBuilder surfaces)
    : m_container(container), m_externalLauncher(std::move(externalLauncher)), m_inAppPlayer(inAppPlayer),
      m_surfaces(std::move(surfaces)) {}

QCoro::Task<TrailerLaunchResult> DefaultTrailerLauncher::play(QString title, VideoItem video) {
    const Logger log = m_container.log();
    // Checked before the two ways part, because the in-app route does not go through
    // trailerWatchPage(). The log gets the key's length, not its text.
    if (!isPlainVideoKey(video.key)) {
        log.warning(QStringLiteral("[trailer] refused: the video key is not a plain key (%1 characters)").arg(video.key.size()));
        co_return TrailerLaunchResult::refused;
    }
    // A video from another site goes on to the browser even when the in-app player is on.
    if (m_inAppPlayer && video.isYouTube()) {
        auto opening = m_container.navigator().push(trailerRoute(m_container, video.key, title, m_surfaces));
        co_await std::move(opening);
        co_return TrailerLaunchResult::shownInApp;
    }
    // Every site's key opens on the configured site's watch page.
    const TrailerWatchPage page = trailerWatchPage(m_container.config().videoSiteHost, video.key);
    if (!page.ok()) {
        log.warning(QStringLiteral("[trailer] not opened: ") + page.error);
        co_return TrailerLaunchResult::refused;
    }
    bool opened = false;
    // Without a launcher `opened` stays false, so a missing launcher and a failed launch give the
    // same result.
    if (m_externalLauncher) {
        auto launching = m_externalLauncher->open(page.url);
        opened = co_await std::move(launching);
    }
    if (!opened) {
        log.warning(QStringLiteral("[trailer] the desktop could not open the watch page"));
        co_return TrailerLaunchResult::externalLaunchFailed;
    }
    log.debug(QStringLiteral("[trailer] opened the watch page in the browser"));
    co_return TrailerLaunchResult::openedExternally;
}

QUrl StandInTrailerSurface::view() const { return QUrl(QStringLiteral("qrc:/tavro/trailer/TrailerStandInView.qml")); }

TrailerSurfaceBuilder defaultTrailerSurface() {
    return [](const QString &videoKey) { return std::make_shared<StandInTrailerSurface>(videoKey); };
}

} // namespace tavro::app
