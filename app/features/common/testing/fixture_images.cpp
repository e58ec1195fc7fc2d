/*
 * Draws artwork from a title's id and serves it over a local HTTP server, with further paths that
 * misbehave on purpose. The request handler picks the answer by path prefix and reads the id from
 * the file name, so the address alone decides the picture. fixtureTitle ties the two together by
 * giving a title the poster and backdrop addresses of a running server, which has to live as long
 * as the artwork is being loaded.
 */
#include "features/common/testing/fixture_images.h"

#include <QBuffer>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>

namespace tavro::app::testing {

QImage fixtureArtwork(qint64 id, QSize size, const QString &label) {
    // The ids 1, 2 and 3 give the hues 137, 274 and 51. The unsigned cast keeps a negative id from
    // producing a negative hue.
    QImage image(size, QImage::Format_RGB32);
    // The hue walks the circle in large steps, so neighbouring ids look clearly different.
    const int hue = int((quint64(id) * 137) % 360);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, size.width(), size.height());
    fill.setColorAt(0, QColor::fromHsv(hue, 150, 200));
    fill.setColorAt(1, QColor::fromHsv((hue + 40) % 360, 200, 70));
    p.fillRect(image.rect(), fill);
    // Line widths, insets and font sizes follow the image size, with lower limits for small
    // pictures. A 500 × 750 poster gets a 5 pixel frame set in by 25.
    p.setPen(QPen(QColor(255, 255, 255, 90), std::max(2, size.width() / 100)));
    p.drawRect(image.rect().adjusted(size.width() / 20, size.width() / 20, -size.width() / 20, -size.width() / 20));
    QFont big;
    big.setPixelSize(size.height() / 4);
    big.setBold(true);
    p.setFont(big);
    p.setPen(QColor(255, 255, 255, 210));
    // Cutting a sixth off the bottom of the box lifts the centred number, leaving room for the
    // label below.
    p.drawText(image.rect().adjusted(0, 0, 0, -size.height() / 6), Qt::AlignCenter, QString::number(id));
    QFont small;
    small.setPixelSize(std::max(10, size.height() / 18));
    p.setFont(small);
    p.drawText(image.rect().adjusted(size.width() / 12, 0, -size.width() / 12, -size.height() / 10),
               Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap, label);
    return image;
}

QByteArray fixturePng(qint64 id, QSize size, const QString &label) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    fixtureArtwork(id, size, label).save(&buffer, "PNG");
    return bytes;
}

FixtureImageServer::FixtureImageServer() {
    // The handler captures this, so the object must stay where it is while the server runs. It
    // reads hugeBytes per request, so a test can change the size after construction.
    m_server.setHandler([this](const RecordedRequest &request) {
        const QString path = request.path;
        const QString name = path.section(QLatin1Char('/'), -1);
        // "/poster/42.png" gives "42.png", then "42", then 42; a name that is not a number gives
        // 0.
        const qint64 id = name.section(QLatin1Char('.'), 0, 0).toLongLong();
        auto png = [](QByteArray body) {
            FakeAction action = FakeAction::json(200, std::move(body));
            // The JSON helper supplies the status and body, and its headers are then replaced. The
            // max-age of 31536000 seconds is 365 days, so a cache may answer repeats without
            // asking again.
            action.headers = {{"Content-Type", "image/png"}, {"Cache-Control", "max-age=31536000"}};
            return action;
        };
        if (path.startsWith(QLatin1String("/poster/"))) return png(fixturePng(id, kPosterSize, QStringLiteral("POSTER")));
        if (path.startsWith(QLatin1String("/backdrop/")))
            return png(fixturePng(id, kBackdropSize, QStringLiteral("BACKDROP")));
        if (path.startsWith(QLatin1String("/silent/"))) return FakeAction::silent();
        if (path.startsWith(QLatin1String("/text/"))) return FakeAction::json(200, "this is not an image");
        // The body is announced as a PNG, so its size is what sets it apart from a normal answer.
        if (path.startsWith(QLatin1String("/huge/"))) return png(QByteArray(hugeBytes, 'x'));
        return FakeAction::json(404, "{}");
    });
}

QString FixtureImageServer::posterUrl(qint64 id) const {
    return origin() + QStringLiteral("/poster/%1.png").arg(id);
}

QString FixtureImageServer::backdropUrl(qint64 id) const {
    return origin() + QStringLiteral("/backdrop/%1.png").arg(id);
}

int FixtureImageServer::requestsFor(const QString &path) const {
    int n = 0;
    // The path has to match exactly, so "/poster/7.png" does not count requests for
    // "/poster/70.png".
    for (const RecordedRequest &request : m_server.requests())
        if (request.path == path) ++n;
    return n;
}

MediaItem fixtureTitle(const FixtureImageServer &images, qint64 id, const QString &title, const QString &mediaType,
                       double rating, const QString &releaseDate) {
    MediaItem item;
    item.id = id;
    item.title = title;
    item.mediaType = mediaType;
    item.posterPath = images.posterUrl(id);
    item.backdropPath = images.backdropUrl(id);
    item.voteAverage = rating;
    // An empty date leaves the field unset, giving a title without a release date.
    if (!releaseDate.isEmpty()) item.releaseDate = releaseDate;
    item.overview = QStringLiteral("A fixture overview for %1: a story told in three acts, with a twist nobody "
                                   "saw coming and an ending that stays with you.").arg(title);
    // Runtimes run from 90 to 149 minutes for ids from 0 up; id 75 gives 105.
    item.runtime = 90 + int(id % 60);
    return item;
}

} // namespace tavro::app::testing
