#pragma once
// Trailers. A title page hands its trailer video to the launcher, which opens the video site's watch page
// (https://<host>/watch?v=<key>, the host from the run's configuration) in the desktop's browser. The
// launcher can instead push the in-app trailer page (TrailerPlayerScreen) when it is built with an
// embedded player; the application builds it without one, so every trailer opens in the browser.
//
//   auto launcher = std::make_shared<DefaultTrailerLauncher>(container,
//       std::make_shared<UrlLauncherExternalLauncher>(openUrl));
//   co_await launcher->play(title, video);
//
// A video key comes from a catalogue feed: only a plain key (letters, digits, '-' and '_', at most 64
// characters) is opened; anything else is refused with a log line and opens nothing.

#include "core/app_container.h"
#include "core/models/media_models.h"
#include "features/player/trailer/trailer_surface.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace tavro::app {

// The watch page of a video, or why there is none.
struct TrailerWatchPage {
    QUrl url;
    // Empty when `url` is set.
    QString error;
    bool ok() const { return error.isEmpty(); }
};

inline constexpr int kMaxTrailerKeyLength = 64;

// Whether `key` is a plain video key (see above).
bool isPlainVideoKey(const QString &key);
// https://<host>/watch?v=<key>, the key percent-encoded; an error for a bad key or an empty host.
TrailerWatchPage trailerWatchPage(const QString &videoSiteHost, const QString &key);

// Opens an address outside the application (the desktop's browser); answers whether it was opened.
class ExternalLauncher {
public:
    virtual ~ExternalLauncher() = default;
    virtual QCoro::Task<bool> open(QUrl url) = 0;
};

// Over the host's URL launcher (QDesktopServices): `openUrl` answers whether the desktop took the
// address; a throwing opener counts as false. Without an opener nothing opens.
class UrlLauncherExternalLauncher final : public ExternalLauncher {
public:
    explicit UrlLauncherExternalLauncher(std::function<bool(const QUrl &)> openUrl) : m_openUrl(std::move(openUrl)) {}
    QCoro::Task<bool> open(QUrl url) override;

private:
    std::function<bool(const QUrl &)> m_openUrl;
};

// How a play request ended.
enum class TrailerLaunchResult { openedExternally, externalLaunchFailed, shownInApp, refused };

class TrailerLauncher {
public:
    virtual ~TrailerLauncher() = default;
    // Completes when the launch is done (for the in-app page: when the page has closed).
    virtual QCoro::Task<TrailerLaunchResult> play(QString title, VideoItem video) = 0;
};

class DefaultTrailerLauncher final : public TrailerLauncher {
public:
    // `inAppPlayer`: YouTube trailers play on the in-app page over surfaces from `surfaces` (the default
    // builder when empty); every other trailer, and all of them without it, open in the browser.
    DefaultTrailerLauncher(AppContainer &container, std::shared_ptr<ExternalLauncher> externalLauncher,
                           bool inAppPlayer = false, TrailerSurfaceBuilder surfaces = {});

    QCoro::Task<TrailerLaunchResult> play(QString title, VideoItem video) override;
    bool inAppPlayer() const { return m_inAppPlayer; }

private:
    AppContainer &m_container;
    std::shared_ptr<ExternalLauncher> m_externalLauncher;
    bool m_inAppPlayer = false;
    TrailerSurfaceBuilder m_surfaces;
};

} // namespace tavro::app
