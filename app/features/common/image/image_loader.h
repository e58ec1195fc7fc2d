#pragma once
// The one image path of the application: every poster, backdrop, logo and still that a screen shows comes
// through here, from QML (the `tavro-net` image provider behind TvNetworkImage) or from C++ (`load`).
//
//  - Only http and https addresses load; anything else (file:, qrc:, data:, a bare path) fails without a
//    request, so a feed cannot make the application read local files.
//  - Responses are kept in one disk cache shared by every screen; an address already cached is answered
//    from it without asking the server again (artwork addresses never change their content).
//  - An image is decoded at the size it is shown (`decodeSize`), never larger than the file itself, so a
//    1280-pixel backdrop behind a 400-pixel card costs the card's memory.
//  - A request whose image nobody wants any more (a delegate scrolled away) is cancelled: its transfer is
//    aborted and nothing is decoded.
//  - Bodies over `maxBodyBytes` and images over `kMaxSourcePixels` are refused.
//
// Transfers run on a thread of their own with its own event loop, decodes on a small pool; the caller's
// thread only starts and cancels. Thread-safe.

#include "core/cancel_token.h"

#include <QCoroTask>
#include <QImage>
#include <QSize>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <optional>
#include <memory>
#include <stdexcept>

namespace tavro::app {

class ImageLoadError final : public std::runtime_error {
public:
    explicit ImageLoadError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

struct ImageLoaderOptions {
    // Where the shared disk cache lives; empty: no disk cache (every image comes from the network).
    QString cacheDirectory;
    qint64 maxCacheBytes = 256LL * 1024 * 1024;
    qint64 maxBodyBytes = 16LL * 1024 * 1024;
    // A transfer that receives nothing for this long fails.
    int stallTimeoutMs = 30000;
    int decodeThreads = 2;
};

// What the loader has done since it was built (tests and benchmarks read it).
struct ImageLoaderStats {
    int requested = 0;      // requests started, refused addresses included
    int refused = 0;        // addresses that are not http(s)
    int fromNetwork = 0;    // answered by the server
    int fromCache = 0;      // answered by the disk cache
    int aborted = 0;        // transfers aborted because their requester cancelled
    int cancelled = 0;      // requests given up before their transfer started or before their decode
    int failed = 0;         // transfer, status, size or decode failures
    int decoded = 0;
    // Every request ends in exactly one of these.
    int answered() const { return refused + aborted + cancelled + failed + decoded; }
};

// The size an image of `original` pixels is decoded at to be shown at `requested`: scaled to cover the
// requested box while keeping its aspect (a requested side of 0 follows the other), never enlarged.
QSize coverDecodeSize(QSize original, QSize requested);

class ImageLoader {
public:
    static constexpr qint64 kMaxSourcePixels = 40LL * 1000 * 1000;

    // Called once per request, on one of the loader's threads: the image, or a null image and the reason.
    // A cancelled request is answered too, with the reason "cancelled".
    using Done = std::function<void(const QImage &image, const QString &error)>;

    // One request; cancel() gives up on it (safe from any thread, any number of times).
    class Ticket {
    public:
        virtual ~Ticket() = default;
        virtual void cancel() = 0;
    };

    explicit ImageLoader(ImageLoaderOptions options = {});
    ~ImageLoader();
    ImageLoader(const ImageLoader &) = delete;
    ImageLoader &operator=(const ImageLoader &) = delete;

    // True for the addresses this loader fetches: absolute http or https URLs with a host.
    static bool isLoadableUrl(const QUrl &url);

    std::shared_ptr<Ticket> start(const QUrl &url, QSize decodeSize, Done done);
    // The same as a task that resumes on the awaiting thread; throws ImageLoadError, or CancelledError
    // when `cancel` was cancelled first (which aborts the transfer).
    QCoro::Task<QImage> load(QUrl url, QSize decodeSize, std::optional<CancelToken> cancel = std::nullopt);

    ImageLoaderStats stats() const;
    const ImageLoaderOptions &options() const { return m_options; }

private:
    struct Shared;
    class Job;
    class NetworkSide;
    ImageLoaderOptions m_options;
    std::shared_ptr<Shared> m_shared;
};

} // namespace tavro::app
