/*
 * Turns an artwork URL into one accent colour. resolveAccentColor answers from the cache when it
 * can; otherwise the loader and a timer race to complete a shared FirstImage, and the coroutine
 * resumes with whichever comes first. The image is then sampled on a worker, and a colour is
 * cached only if the service still exists. Failures along the way end in the caller's fallback.
 * Neither FirstImage nor the cache has a lock, so their calls belong on one thread.
 */
#include "ui/palette/artwork_palette_service.h"

#include "core/async.h"
#include "core/net/http_client.h"

#include <QBuffer>
#include <QImageReader>
#include <QUrl>

#include <array>
#include <cmath>
#include <coroutine>

namespace tavro::app {

namespace {

struct Hsl {
    double hue = 0, saturation = 0, lightness = 0;
};

Hsl toHsl(double r, double g, double b) {
    const double maxC = std::max({r, g, b});
    const double minC = std::min({r, g, b});
    Hsl hsl;
    hsl.lightness = (maxC + minC) / 2.0;
    const double delta = maxC - minC;
    if (delta == 0.0) return hsl;
    hsl.saturation = hsl.lightness > 0.5 ? delta / (2.0 - maxC - minC) : delta / (maxC + minC);
    double hue;
    // On the magenta side of red g - b is negative; adding 6 keeps the hue in [0, 360): (1, 0,
    // 0.5) gives -0.5 + 6 = 5.5, so 330°.
    if (maxC == r)
        hue = (g - b) / delta + (g < b ? 6.0 : 0.0);
    else if (maxC == g)
        hue = (b - r) / delta + 2.0;
    else
        hue = (r - g) / delta + 4.0;
    hsl.hue = hue * 60.0;
    return hsl;
}

// fromHsl shifts t by a third either way, so it leaves [0, 1] by at most a third and one wrap is
// enough.
double hueToChannel(double p, double q, double t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

QColor fromHsl(double hue, double saturation, double lightness) {
    const double h = hue / 360.0;
    const double q = lightness < 0.5 ? lightness * (1 + saturation) : lightness + saturation - lightness * saturation;
    const double p = 2 * lightness - q;
    const auto channel = [](double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    return QColor(channel(hueToChannel(p, q, h + 1.0 / 3)), channel(hueToChannel(p, q, h)),
                  channel(hueToChannel(p, q, h - 1.0 / 3)), 255);
}

// The wait for the first decoded image: the loader, the time-out or a failure completes it, whichever
// comes first; what arrives later is dropped.
struct FirstImage {
    std::optional<QImage> image;
    bool done = false;
    std::coroutine_handle<> waiter;
    TimerHandle timer;
    CancelToken cancel;

    // done is set first, so a load that fails because of the cancel below and comes back here
    // returns at once. The waiter is emptied before it is resumed and then runs on inside this
    // call. If nobody waits yet, done makes the later co_await continue without suspending.
    void finish(std::optional<QImage> result) {
        if (done) return;
        done = true;
        image = std::move(result);
        timer.cancel();
        if (!image) cancel.cancel(QStringLiteral("artwork time-out"));
        if (auto waiting = std::exchange(waiter, {})) waiting.resume();
    }
};

struct FirstImageAwaiter {
    std::shared_ptr<FirstImage> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> waiting) { state->waiter = waiting; }
    std::optional<QImage> await_resume() { return std::move(state->image); }
};

// Parameters are taken by value because this coroutine may outlast the resolveAccentColor call
// that started it; its reference keeps the state alive until finish. Exceptions and null images
// both become an empty result, so nothing escapes from the detached task.
QCoro::Task<> loadInto(QCoro::Task<QImage> loading, std::shared_ptr<FirstImage> state) {
    std::optional<QImage> image;
    try {
        image = co_await std::move(loading);
    } catch (...) {
        image.reset();
    }
    if (image && image->isNull()) image.reset();
    state->finish(std::move(image));
}

} // namespace

std::optional<QColor> extractDominantAccentFromRgba(const uchar *rgba, qsizetype length, int width, int height) {
    if (width <= 0 || height <= 0 || !rgba || length < qsizetype(width) * height * 4) return std::nullopt;
    std::array<double, 24> weight{}, hueSum{}, saturationSum{}, lightnessSum{};
    const int rows = std::min(height, 12);
    const int columns = std::min(width, 12);
    for (int i = 0; i < rows; ++i) {
        // Takes the pixel at the centre of each grid cell: 48 rows over 12 cells give 2, 6, up to
        // 46; 3 rows give 0, 1, 2.
        const int y = std::clamp(int(std::floor((i + 0.5) * height / rows)), 0, height - 1);
        for (int j = 0; j < columns; ++j) {
            const int x = std::clamp(int(std::floor((j + 0.5) * width / columns)), 0, width - 1);
            const uchar *pixel = rgba + (qsizetype(y) * width + x) * 4;
            if (pixel[3] < 128) continue;
            const Hsl hsl = toHsl(pixel[0] / 255.0, pixel[1] / 255.0, pixel[2] / 255.0);
            if (hsl.lightness < 0.12 || hsl.lightness > 0.88 || hsl.saturation < 0.12) continue;
            // Each bucket covers 15°. None spans the seam at 0°/360°, so a plain weighted mean of
            // its hues is valid: 359° falls into bucket 23 and 1° into bucket 0.
            const int bucket = std::clamp(int(std::floor(hsl.hue / 15.0)), 0, 23);
            const double s = hsl.saturation;
            weight[bucket] += s;
            hueSum[bucket] += hsl.hue * s;
            saturationSum[bucket] += s * s;
            lightnessSum[bucket] += hsl.lightness * s;
        }
    }
    int best = -1;
    for (int b = 0; b < 24; ++b) {
        if (weight[b] > 0 && (best < 0 || weight[b] > weight[best])) best = b;
    }
    if (best < 0) return std::nullopt;
    return fromHsl(std::clamp(hueSum[best] / weight[best], 0.0, 360.0),
                   std::clamp(saturationSum[best] / weight[best], 0.35, 0.65),
                   std::clamp(lightnessSum[best] / weight[best], 0.32, 0.52));
}

ArtworkPaletteService::ArtworkPaletteService(AppContainer &container, ImageLoader loader)
    : m_container(container), m_loader(std::move(loader)) {}

// Suspended resolveAccentColor calls hold their own copy of the pointer and read the flag after
// they wake.
ArtworkPaletteService::~ArtworkPaletteService() { *m_alive = false; }

std::optional<QColor> ArtworkPaletteService::cachedColor(const QString &url) {
    if (url.isEmpty()) return std::nullopt;
    for (qsizetype i = 0; i < m_cache.size(); ++i) {
        if (m_cache[i].first != url) continue;
        // Moving the entry to the end marks it as most recently used, so even a lookup changes the
        // eviction order.
        auto entry = m_cache.takeAt(i);
        m_cache.append(entry);
        return entry.second;
    }
    return std::nullopt;
}

void ArtworkPaletteService::putCache(const QString &url, const QColor &colour) {
    if (url.isEmpty()) return;
    // Two overlapping requests for one URL can both get here; the later one replaces the entry
    // instead of adding a duplicate.
    m_cache.removeIf([&](const auto &entry) { return entry.first == url; });
    m_cache.append({url, colour});
    while (m_cache.size() > kMaxEntries) m_cache.removeFirst();
}

QCoro::Task<QColor> ArtworkPaletteService::resolveAccentColor(QColor fallback, QString url) {
    if (url.isEmpty()) co_return fallback;
    if (auto cached = cachedColor(url)) co_return *cached;
    if (!m_loader) co_return fallback;

    auto state = std::make_shared<FirstImage>();
    std::weak_ptr<FirstImage> weak = state;
    state->timer = m_container.timers().singleShot(kImageTimeoutMs, [weak] {
        if (auto waiting = weak.lock()) waiting->finish(std::nullopt);
    });
    try {
        auto loading = m_loader(url, QSize(kDecodeSize, kDecodeSize), state->cancel);
        [[maybe_unused]] auto detached = loadInto(std::move(loading), state);
    } catch (...) {
        // Covers a loader that throws before it returns a task; state is then done before the
        // co_await below, which does not suspend.
        state->finish(std::nullopt);
    }
    // Copied before the first suspension, since m_alive itself may be gone afterwards. Each
    // wake-up checks the copy before it touches a member.
    const std::shared_ptr<bool> alive = m_alive;
    FirstImageAwaiter firstImage{state};
    std::optional<QImage> image = co_await firstImage;
    if (!image || !*alive) co_return fallback;

    QImage frame = std::move(*image);
    auto sampling = runOnWorker(m_container.workers(), [frame]() -> std::optional<QColor> {
        // This format fixes the byte order as red, green, blue, alpha on every platform, which is
        // what the sampler reads.
        const QImage pixels = frame.convertToFormat(QImage::Format_RGBA8888);
        if (pixels.isNull()) return std::nullopt;
        // Rows may be padded: pack them so the sampler sees width × 4 bytes per row.
        QByteArray packed;
        packed.reserve(qsizetype(pixels.width()) * pixels.height() * 4);
        for (int y = 0; y < pixels.height(); ++y)
            packed.append(reinterpret_cast<const char *>(pixels.constScanLine(y)), qsizetype(pixels.width()) * 4);
        return extractDominantAccentFromRgba(reinterpret_cast<const uchar *>(packed.constData()), packed.size(),
                                             pixels.width(), pixels.height());
    });
    std::optional<QColor> colour;
    try {
        colour = co_await std::move(sampling);
    } catch (...) {
        colour.reset();
    }
    if (!colour || !*alive) co_return fallback;
    putCache(url, *colour);
    const QColor result = *colour;
    co_return result;
}

ArtworkPaletteService::ImageLoader ArtworkPaletteService::httpLoader(std::shared_ptr<ApiClient> client,
                                                                     QThreadPool &workers) {
    return [client, &workers](QString url, QSize size, CancelToken cancel) -> QCoro::Task<QImage> {
        const QUrl parsed(url);
        // Other schemes, such as file, are refused before a request is made; the exception reaches
        // loadInto and ends as the fallback.
        if (parsed.scheme() != QLatin1String("https") && parsed.scheme() != QLatin1String("http"))
            throw std::runtime_error("artwork is fetched over http(s) only");
        auto fetching = client->get(url, {}, cancel);
        HttpResponse response = co_await std::move(fetching);
        QByteArray bytes = std::move(response.body);
        auto decoding = runOnWorker(workers, [bytes, size] {
            QBuffer buffer;
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            reader.setScaledSize(size);
            QImage image = reader.read();
            if (image.isNull()) throw std::runtime_error("artwork could not be decoded");
            return image;
        });
        QImage image = co_await std::move(decoding);
        co_return image;
    };
}

} // namespace tavro::app
