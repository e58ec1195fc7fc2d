#pragma once
// ArtworkPaletteService: one accent colour from a title's artwork, for the stage that tints its backdrop
// with the artwork in focus. The image is fetched and decoded at 48 × 48, a grid of at most 12 × 12
// pixels is sampled off the UI thread, the dominant hue wins and its saturation and lightness are held
// within fixed bands. Successful results are kept in a small least-recently-used cache; a failure is not
// remembered, so the next request tries again.

#include "core/app_container.h"
#include "core/cancel_token.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPair>
#include <QSize>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tavro::app {

class ApiClient;

// The colour of the dominant hue of `rgba` (width × height pixels, four bytes each: red, green, blue,
// alpha, row after row), or nothing when no sampled pixel qualifies or the buffer is too short.
std::optional<QColor> extractDominantAccentFromRgba(const uchar *rgba, qsizetype length, int width, int height);

class ArtworkPaletteService {
public:
    static constexpr int kMaxEntries = 64;
    static constexpr int kImageTimeoutMs = 3000;
    static constexpr int kDecodeSize = 48;

    // Fetches an image and decodes it at exactly `size` (aspect not kept). Throws on failure; honours
    // the token (the wait for it ends after the time-out and cancels it).
    using ImageLoader = std::function<QCoro::Task<QImage>(QString url, QSize size, CancelToken cancel)>;

    ArtworkPaletteService(AppContainer &container, ImageLoader loader);
    ~ArtworkPaletteService();

    // `fallback` for an empty URL, an image that cannot be had within the time-out, or one without a
    // qualifying pixel; otherwise the extracted colour, which is then cached. Never fails.
    QCoro::Task<QColor> resolveAccentColor(QColor fallback, QString url);
    // The cached colour of `url`, which then counts as the most recently used.
    std::optional<QColor> cachedColor(const QString &url);
    int cacheSize() const { return int(m_cache.size()); }

    // A loader over an HTTP client: http(s) only, decoded on the worker pool.
    static ImageLoader httpLoader(std::shared_ptr<ApiClient> client, QThreadPool &workers);

private:
    void putCache(const QString &url, const QColor &colour);

    AppContainer &m_container;
    ImageLoader m_loader;
    // Oldest first, most recently used last.
    QList<QPair<QString, QColor>> m_cache;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tavro::app
