#pragma once
// Artwork for tests and screenshots: posters and backdrops generated from a title's id (a colour of its
// own, its number and a label), served over loopback HTTP the way the metadata service's image host would.
//
//   FixtureImageServer images;
//   item.posterPath = images.posterUrl(42);      // "http://127.0.0.1:<port>/poster/42.png"

#include "core/models/media_models.h"
#include "core/net/testing/fake_http_server.h"

#include <QImage>
#include <QSize>

namespace tavro::app::testing {

// A deterministic picture for `id` at `size`: a diagonal gradient in the id's hue, a frame and the label.
QImage fixtureArtwork(qint64 id, QSize size, const QString &label);
QByteArray fixturePng(qint64 id, QSize size, const QString &label);

class FixtureImageServer {
public:
    static constexpr QSize kPosterSize{500, 750};
    static constexpr QSize kBackdropSize{1280, 720};

    // Paths: /poster/<id>.png, /backdrop/<id>.png; /missing/… answers 404, /silent/… never answers,
    // /text/… answers a body that is not an image, /huge/… a body larger than `hugeBytes`.
    FixtureImageServer();
    QString origin() const { return m_server.origin(); }
    QString posterUrl(qint64 id) const;
    QString backdropUrl(qint64 id) const;
    QString url(const QString &path) const { return origin() + path; }
    FakeHttpServer &server() { return m_server; }
    int requestsFor(const QString &path) const;
    qint64 hugeBytes = 2 * 1024 * 1024;

private:
    FakeHttpServer m_server;
};

// A title with fixture artwork: posters and backdrops on `images`, ids, a rating and a year.
MediaItem fixtureTitle(const FixtureImageServer &images, qint64 id, const QString &title,
                       const QString &mediaType = QStringLiteral("movie"), double rating = 7.4,
                       const QString &releaseDate = QStringLiteral("2023-05-12"));

} // namespace tavro::app::testing
