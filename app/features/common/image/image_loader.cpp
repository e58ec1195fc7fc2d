/*
 * Fetches images on a network thread, decodes them on a thread pool and reports each result
 * through the request's callback. start() wraps a request in a Job and posts it to NetworkSide,
 * which sends it, checks the reply and passes the body to the pool; each of these steps can end
 * the request early through Job::finish. Counters, thread and pool sit in Shared, kept alive by
 * the loader and its jobs. Its mutex guards the pointer to NetworkSide, which the destructor
 * clears before closing that side, so a late cancel has nothing to post to. load() wraps the same
 * path in a coroutine.
 */
#include "features/common/image/image_loader.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QFuture>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QCoreApplication>
#include <QPromise>
#include <unordered_set>
#include <QThread>
#include <QThreadPool>

#include <cmath>
#include <mutex>

namespace tavro::app {

// The larger of the two scales wins, so both sides cover the box: 1280 by 720 for a box of 400 by
// 400 has scales 0.3125 and 0.556, and decodes at 711 by 400. With no requested side the scale
// stays 1 and the original size is returned.
QSize coverDecodeSize(QSize original, QSize requested) {
    if (original.isEmpty()) return original;
    const double w = original.width(), h = original.height();
    double scale = 1;
    if (requested.width() > 0 && requested.height() > 0) {
        scale = std::max(requested.width() / w, requested.height() / h);
    } else if (requested.width() > 0) {
        scale = requested.width() / w;
    } else if (requested.height() > 0) {
        scale = requested.height() / h;
    }
    if (scale >= 1) return original;
    // A very flat image could round to a side of 0, which is no valid size: 1000 by 1 at scale 0.1
    // becomes 100 by 1.
    return QSize(std::max(1, int(std::lround(w * scale))), std::max(1, int(std::lround(h * scale))));
}

bool ImageLoader::isLoadableUrl(const QUrl &url) {
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

namespace {

const QString kCancelled = QStringLiteral("cancelled");

QImage decodeImage(const QByteArray &bytes, QSize requested, QString *error) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize original = reader.size();
    // The size is asked for before any pixels are decoded, so the limit below applies before that
    // memory is spent. A format that cannot report its size is refused here as well.
    if (!original.isValid()) {
        *error = QStringLiteral("not an image");
        return {};
    }
    // Multiplied in 64 bits, as 50000 by 50000 would overflow an int.
    if (qint64(original.width()) * original.height() > ImageLoader::kMaxSourcePixels) {
        *error = QStringLiteral("image too large");
        return {};
    }
    const QSize target = coverDecodeSize(original, requested);
    // Scaling inside the reader lets formats such as JPEG decode straight to a smaller size
    // instead of building the full image first.
    if (target != original) reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull()) *error = reader.errorString();
    return image;
}

} // namespace

// Each Job holds this too, so a ticket kept after the loader is gone can still lock the mutex and
// find `side` null.
struct ImageLoader::Shared {
    // Atomic because the calling, network and decoder threads touch them. They are raised before
    // finish(), so a callback that reads stats() finds its own request counted.
    std::atomic<int> requested{0}, refused{0}, fromNetwork{0}, fromCache{0}, aborted{0}, cancelled{0}, failed{0},
        decoded{0};
    // Guards `side`: a job posts to the network thread only while the loader lives.
    std::mutex mutex;
    NetworkSide *side = nullptr;
    QThread thread;
    QThreadPool decoders;
};

class ImageLoader::Job final : public ImageLoader::Ticket, public std::enable_shared_from_this<Job> {
public:
    Job(QUrl u, QSize s, Done d, std::shared_ptr<Shared> sh)
        : url(std::move(u)), size(s), done(std::move(d)), shared(std::move(sh)) {}

    void cancel() override;

    // Answers once; a later answer (a cancel racing a finished decode) is dropped.
    void finish(const QImage &image, const QString &error) {
        if (!answered.exchange(true)) done(image, error);
    }

    const QUrl url;
    const QSize size;
    const Done done;
    const std::shared_ptr<Shared> shared;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> answered{false};
    // Network thread only.
    QNetworkReply *reply = nullptr;
    // Set before abort(), so that finished() reports the size as the reason and not a failed
    // transfer.
    bool tooLarge = false;
};

// Lives on the loader's network thread and owns what lives there.
class ImageLoader::NetworkSide final : public QObject {
public:
    explicit NetworkSide(const ImageLoaderOptions &options) : m_options(options) {}

    void begin(const std::shared_ptr<Job> &job) {
        // Catches a cancel made while this call was still queued, when there was no transfer to
        // abort.
        if (m_closing || job->cancelled) {
            ++job->shared->cancelled;
            job->finish({}, kCancelled);
            return;
        }
        if (!ImageLoader::isLoadableUrl(job->url)) {
            ++job->shared->refused;
            job->finish({}, QStringLiteral("unsupported image address"));
            return;
        }
        // The manager is made on first use because this object is constructed on the caller's
        // thread, while the manager must belong to the network thread.
        if (!m_network) setUp();
        QNetworkRequest request(job->url);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setMaximumRedirectsAllowed(5);
        request.setTransferTimeout(m_options.stallTimeoutMs);
        request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("TavroTV/1.0"));
        QNetworkReply *reply = m_network->get(request);
        job->reply = reply;
        // Keeps the job alive during its transfer and lets close() find it.
        m_inFlight.insert(job);
        const qint64 cap = m_options.maxBodyBytes;
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [job, cap](qint64 received, qint64 total) {
            // The total is -1 when the server does not announce it, so the bytes received are
            // checked as well. An announced 20 MiB against a 16 MiB cap stops at the first
            // progress report.
            if ((received > cap || total > cap) && !job->tooLarge && job->reply) {
                job->tooLarge = true;
                job->reply->abort();
            }
        });
        QObject::connect(reply, &QNetworkReply::finished, this, [this, job] { finished(job); });
    }

    void cancelTransfer(const std::shared_ptr<Job> &job) {
        // Without a reply the transfer is already over; the job's cancelled flag can then still
        // stop it before its decode.
        if (job->reply) job->reply->abort();
    }

    // Runs on the network thread as the loader goes: nothing new starts, transfers under way end.
    void close() {
        m_closing = true;
        // A copy, because abort() leads to finished(), which erases from m_inFlight during the
        // loop.
        const auto jobs = m_inFlight;
        for (const auto &job : jobs) {
            job->cancelled = true;
            if (job->reply) job->reply->abort();
        }
        // Deleted here, on its own thread; `side` itself is deleted later from the thread that
        // destroys the loader.
        delete m_network;
        m_network = nullptr;
    }

private:
    void setUp() {
        m_network = new QNetworkAccessManager(this);
        if (!m_options.cacheDirectory.isEmpty()) {
            auto *cache = new QNetworkDiskCache(m_network);
            cache->setCacheDirectory(m_options.cacheDirectory);
            cache->setMaximumCacheSize(m_options.maxCacheBytes);
            m_network->setCache(cache);
        }
    }

    void finished(const std::shared_ptr<Job> &job) {
        QNetworkReply *reply = job->reply;
        job->reply = nullptr;
        m_inFlight.erase(job);
        if (!reply) return;
        reply->deleteLater();
        Shared &shared = *job->shared;
        // The two aborts made on purpose are told apart first, since either also leaves an error
        // on the reply and would otherwise count as a failed transfer.
        if (job->tooLarge) {
            ++shared.failed;
            job->finish({}, QStringLiteral("image too large"));
            return;
        }
        if (job->cancelled) {
            ++shared.aborted;
            job->finish({}, kCancelled);
            return;
        }
        // The status is 0 when no HTTP response arrived, which falls outside 200 to 299 and so
        // fails.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
            ++shared.failed;
            // The status when the server gave one; the transfer's own text otherwise (it names the address).
            job->finish({}, status > 0 ? QStringLiteral("HTTP %1").arg(status) : QStringLiteral("transfer failed"));
            return;
        }
        // A redirect may only lead to another http(s) address; the redirect policy already refuses a step
        // from https down to http.
        if (!ImageLoader::isLoadableUrl(reply->url())) {
            ++shared.failed;
            job->finish({}, QStringLiteral("unsupported image address"));
            return;
        }
        // These two count where a body came from, not how the request ended: one refused below or
        // failing to decode is counted here and in `failed`.
        if (reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool())
            ++shared.fromCache;
        else
            ++shared.fromNetwork;
        QByteArray body = reply->readAll();
        // Checks the bytes really held, whatever the progress reports said.
        if (body.size() > m_options.maxBodyBytes) {
            ++shared.failed;
            job->finish({}, QStringLiteral("image too large"));
            return;
        }
        shared.decoders.start([job, body = std::move(body)] {
            // The job may have waited for a free decoder. A cancel after this check no longer
            // stops the decode, and the image is delivered.
            if (job->cancelled) {
                ++job->shared->cancelled;
                job->finish({}, kCancelled);
                return;
            }
            QString error;
            QImage image = decodeImage(body, job->size, &error);
            if (image.isNull()) {
                ++job->shared->failed;
                job->finish({}, error);
                return;
            }
            ++job->shared->decoded;
            job->finish(image, {});
        });
    }

    ImageLoaderOptions m_options;
    QNetworkAccessManager *m_network = nullptr;
    std::unordered_set<std::shared_ptr<Job>> m_inFlight;
    bool m_closing = false;
};

void ImageLoader::Job::cancel() {
    // Only the first call goes on. The lock is held while posting, so the destructor cannot take
    // `side` away between the check and the post.
    if (cancelled.exchange(true)) return;
    std::lock_guard lock(shared->mutex);
    if (!shared->side) return;
    QMetaObject::invokeMethod(shared->side, [job = shared_from_this(), side = shared->side] { side->cancelTransfer(job); },
                              Qt::QueuedConnection);
}

ImageLoader::ImageLoader(ImageLoaderOptions options)
    : m_options(std::move(options)), m_shared(std::make_shared<Shared>()) {
    // At least one thread, even for an option of 0 or less; without one, queued decodes would
    // never run.
    m_shared->decoders.setMaxThreadCount(std::max(1, m_options.decodeThreads));
    m_shared->thread.setObjectName(QStringLiteral("tavro-images"));
    auto *side = new NetworkSide(m_options);
    // Moved before the thread starts; calls posted early wait in its queue until the event loop
    // runs.
    side->moveToThread(&m_shared->thread);
    m_shared->side = side;
    m_shared->thread.start();
}

ImageLoader::~ImageLoader() {
    NetworkSide *side = nullptr;
    {
        std::lock_guard lock(m_shared->mutex);
        side = std::exchange(m_shared->side, nullptr);
    }
    // Starts queued before now run first and answer "cancelled"; transfers under way are aborted.
    QMetaObject::invokeMethod(side, [side] {
        QCoreApplication::sendPostedEvents(side);
        side->close();
    }, Qt::BlockingQueuedConnection);
    m_shared->thread.quit();
    m_shared->thread.wait();
    // Deleted only once its thread has ended, so no event can still be running in it.
    delete side;
    // Last, because the network thread is what feeds the pool. Decodes already handed over were
    // not marked by close(), so they finish and answer normally.
    m_shared->decoders.waitForDone();
}

std::shared_ptr<ImageLoader::Ticket> ImageLoader::start(const QUrl &url, QSize decodeSize, Done done) {
    ++m_shared->requested;
    auto job = std::make_shared<Job>(url, decodeSize, std::move(done), m_shared);
    // Every answer arrives on a loader thread, also the refusal of an address, so a caller is never
    // answered from inside start().
    std::lock_guard lock(m_shared->mutex);
    NetworkSide *side = m_shared->side;
    QMetaObject::invokeMethod(side, [side, job] { side->begin(job); }, Qt::QueuedConnection);
    return job;
}

namespace {
struct LoadOutcome {
    QImage image;
    QString error;
};
} // namespace

// The address and token are taken by value because the coroutine outlives the caller's arguments
// while it waits.
QCoro::Task<QImage> ImageLoader::load(QUrl url, QSize decodeSize, std::optional<CancelToken> cancel) {
    if (cancel) cancel->throwIfCancelled();
    // Shared because a std::function must be copyable and QPromise can only be moved.
    auto promise = std::make_shared<QPromise<LoadOutcome>>();
    QFuture<LoadOutcome> future = promise->future();
    promise->start();
    auto ticket = start(url, decodeSize, [promise](const QImage &image, const QString &error) {
        promise->addResult(LoadOutcome{image, error});
        promise->finish();
    });
    Subscription cancelling;
    if (cancel) cancelling = cancel->onCancel([ticket] { ticket->cancel(); });
    LoadOutcome outcome = co_await future;
    // A cancel that came too late to stop the decode does not discard the image; CancelledError is
    // thrown only when there is none.
    if (cancel && cancel->isCancelled() && outcome.image.isNull()) throw CancelledError();
    if (outcome.image.isNull()) throw ImageLoadError(outcome.error);
    co_return outcome.image;
}

// Each counter is read on its own, so totals taken while requests run may not add up.
ImageLoaderStats ImageLoader::stats() const {
    const Shared &s = *m_shared;
    ImageLoaderStats out;
    out.requested = s.requested;
    out.refused = s.refused;
    out.fromNetwork = s.fromNetwork;
    out.fromCache = s.fromCache;
    out.aborted = s.aborted;
    out.cancelled = s.cancelled;
    out.failed = s.failed;
    out.decoded = s.decoded;
    return out;
}

} // namespace tavro::app
