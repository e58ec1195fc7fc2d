#pragma once
// A catalogue of made-up titles with generated artwork, for the screens' tests, screenshots and
// benchmarks: discover and browse pages (`pages` full pages, then empty ones), genres, the airing
// schedule, search answers and an Asian-drama catalogue; answered on the next turn of the event loop.
//
//   FixtureImageServer images;
//   FakeBrowseCatalog catalog;
//   scriptFixtureCatalog(catalog, images, {.pages = 25});

#include "features/browse/testing/fake_browse_catalog.h"
#include "features/common/testing/fixture_images.h"

namespace tavro::app::testing {

struct FixtureCatalogOptions {
    // Full pages of each listing (20 titles for TMDB, 24 for AniList and the drama search).
    int pages = 3;
    // Queries that find nothing.
    QStringList emptyQueries = {QStringLiteral("zzz")};
    // While true, every call waits for the test (the loading state stays on screen).
    bool hold = false;
};

// A name made from the id (two words), the same for the same id everywhere.
QString fixtureTitleName(qint64 id);
QList<AsianDramaShow> fixtureDramaShows(const FixtureImageServer &images, int count);
void scriptFixtureCatalog(FakeBrowseCatalog &catalog, const FixtureImageServer &images, FixtureCatalogOptions options = {});

} // namespace tavro::app::testing
