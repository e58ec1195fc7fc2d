/*
 * Lets a stage model run against real storage while everything it would open is only recorded. The
 * builders derive names and paths from the id, so two items with different ids never look alike.
 * StageFixture opens the storage in its constructor, and a test then passes services() and
 * actions() to its model. Both results point back into the fixture, which must therefore stay in
 * place and outlive the model.
 */
#pragma once
// What the stage view models' tests share: real stores in a private folder, recorded actions, and small
// builders of titles, events and channels.

#include "core/stores/library_notifiers.h"
#include "core/stores/testing/fake_secure_store.h"
#include "core/stores/testing/store_test_support.h"
#include "core/testing/fake_app.h"
#include "features/home/stages/home_stage.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

namespace tavro::app::testing {

inline MediaItem stageTitle(qint64 id, const QString &type = QStringLiteral("movie"), const QString &date = {},
                            double rating = 0, QStringList genres = {}) {
    MediaItem item;
    item.id = id;
    item.title = QStringLiteral("Title %1").arg(id);
    item.mediaType = type;
    // An empty date leaves the field untouched instead of storing an empty string, so the title
    // counts as having no date.
    if (!date.isEmpty()) item.releaseDate = date;
    item.voteAverage = rating;
    item.genreNames = std::move(genres);
    item.posterPath = QStringLiteral("/p%1.png").arg(id);
    item.backdropPath = QStringLiteral("/b%1.png").arg(id);
    return item;
}

// Ids run upwards from `first`: stageTitles(10, 2) gives 10 and 11.
inline QList<MediaItem> stageTitles(qint64 first, int count, const QString &type = QStringLiteral("movie")) {
    QList<MediaItem> out;
    for (int i = 0; i < count; ++i) out.push_back(stageTitle(first + i, type));
    return out;
}

// Passing 0 for `sources` gives an event without streams, and an empty league stays unset, which
// lets a test reach the fallbacks for both.
inline SportsEvent stageEvent(const QString &id, const QString &league = {}, const QString &category = QStringLiteral("basketball"),
                              int sources = 1) {
    SportsEvent event;
    event.id = id;
    event.name = QStringLiteral("Event ") + id;
    event.category = category;
    if (!league.isEmpty()) event.league = league;
    // The index ends the path, so the sources of one event have different addresses.
    for (int i = 0; i < sources; ++i) event.sources.push_back({QStringLiteral("hd"), QStringLiteral("https://live.test/%1/%2").arg(id).arg(i), true, {}});
    return event;
}

inline IptvChannel stageChannel(const QString &id, const QString &number = {}, const QString &group = QStringLiteral("News")) {
    IptvChannel channel;
    channel.id = id;
    channel.name = QStringLiteral("Channel ") + id;
    channel.streamUrl = QStringLiteral("https://iptv.test/") + id + QStringLiteral(".m3u8");
    channel.group = group;
    // Left unset when empty, as for a channel that has no number.
    if (!number.isEmpty()) channel.channelNumber = number;
    return channel;
}

struct StageFixture {
    StageFixture() {
        // The members' initializers have run before this body, so the app, the folder and the
        // secure store are ready to be passed in.
        storage = std::make_unique<HiveStorageService>(app.container.log(), app.container.clock(), app.container.workers(),
                                                       secure, HiveStorageService::Options{dir.path(), {}});
        // The storage is initialised before the notifier is built on it.
        run(storage->init());
        favorites = std::make_unique<FavoritesNotifier>(*storage);
    }
    ~StageFixture() {
        // The notifier was built on *storage, so it goes first, and both go while the app and the
        // folder still exist.
        favorites.reset();
        storage.reset();
    }

    // Without an argument the model runs with no palette service.
    HomeStageServices services(ArtworkPaletteService *palette = nullptr) {
        return {.container = app.container, .l10n = l10n, .storage = *storage, .favorites = *favorites, .palette = palette};
    }
    HomeStageActions actions() {
        // Each callback captures `this` and appends a copy, so call order can be read from the
        // list.
        return {.openDetail = [this](const MediaItem &item) { details.push_back(item); },
                .openSportsEvent = [this](const SportsEvent &event) { events.push_back(event); },
                .openChannel = [this](const IptvChannel &channel) { channels.push_back(channel); },
                .retrySection = [this](HomeFeedSection section) { retried.push_back(section); }};
    }
    // Each turn lets the workers finish before it delivers events, so that results they posted
    // arrive in the same turn. Handling those may start more work, hence several turns.
    void settle(int turns = 20) {
        for (int i = 0; i < turns; ++i) {
            app.container.workers().waitForDone(20);
            QCoreApplication::processEvents();
        }
    }

    FakeApp app;
    QTemporaryDir dir;
    std::shared_ptr<FakeSecureStore> secure = std::make_shared<FakeSecureStore>();
    std::unique_ptr<HiveStorageService> storage;
    std::unique_ptr<FavoritesNotifier> favorites;
    ui::LocalizationState l10n;
    QList<MediaItem> details;
    QList<SportsEvent> events;
    QList<IptvChannel> channels;
    QList<HomeFeedSection> retried;
};

// A feed that has loaded: `lists` per section, nothing pending.
inline HomeFeedState loadedFeed(std::initializer_list<std::pair<HomeFeedSection, QList<MediaItem>>> lists) {
    // Sections not listed keep their initial content, so loadedFeed({}) is a feed that finished
    // loading with no titles added.
    HomeFeedState state = HomeFeedState::initial().withIsLoading(false);
    // withItems() returns the changed state, so the result has to be assigned back for the
    // sections to add up.
    for (const auto &[section, items] : lists) state = state.withItems(section, items);
    return state;
}

} // namespace tavro::app::testing
