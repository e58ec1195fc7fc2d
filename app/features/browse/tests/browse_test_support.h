#pragma once
// Helpers of the browse and search tests: titles and shows made up on the spot, and turns of the event
// loop for answers to arrive.

#include "content/asian_drama_show.h"
#include "core/models/media_models.h"

#include <QCoreApplication>

namespace tavro::app::testing {

inline MediaItem titleWithId(qint64 id, const QString &mediaType = QStringLiteral("movie")) {
    MediaItem item;
    item.id = id;
    item.title = QStringLiteral("Title %1").arg(id);
    item.mediaType = mediaType;
    item.posterPath = QStringLiteral("/p%1.jpg").arg(id);
    return item;
}

// Titles with ids from, from + 1, … (count of them).
inline QList<MediaItem> titlesFrom(qint64 from, int count, const QString &mediaType = QStringLiteral("movie")) {
    QList<MediaItem> items;
    for (int i = 0; i < count; ++i) items.append(titleWithId(from + i, mediaType));
    return items;
}

inline AsianDramaShow show(qint64 tmdbId, const QString &title, std::optional<QString> country = std::nullopt,
                           std::optional<QString> year = std::nullopt, QStringList genres = {},
                           std::optional<double> rating = std::nullopt) {
    AsianDramaShow s;
    s.slug = QStringLiteral("show-%1").arg(tmdbId);
    s.url = QStringLiteral("https://drama.example/%1").arg(tmdbId);
    s.title = title;
    s.tmdbId = tmdbId;
    s.country = std::move(country);
    s.year = std::move(year);
    s.genres = std::move(genres);
    s.tmdbRating = rating;
    return s;
}

inline QList<AsianDramaShow> showsFrom(qint64 from, int count) {
    QList<AsianDramaShow> shows;
    for (int i = 0; i < count; ++i) shows.append(show(from + i, QStringLiteral("Show %1").arg(from + i)));
    return shows;
}

inline QList<qint64> idsOf(const QList<MediaItem> &items) {
    QList<qint64> ids;
    for (const MediaItem &item : items) ids.append(item.id);
    return ids;
}

// Turns of the event loop: queued answers and resumed coroutines.
inline void turns(int n = 6) {
    for (int i = 0; i < n; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace tavro::app::testing
