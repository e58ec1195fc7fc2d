/*
 * Assembles the account screens over fakes and real storage for tests, and drives them by flushing
 * fake time and Qt events together. The parts are built from storage to list to screens, since
 * each later one refers to the earlier, and are released the other way round.
 */
#include "features/auth/testing/account_world.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace tavro::app::testing {

AccountWorld::AccountWorld(FakeApp &app_, const ui::LocalizationState &l10n)
    : app(app_), signIn(*app_.time), anilistLink(*app_.time) {
    storage = std::make_unique<HiveStorageService>(app.container.log(), app.container.clock(), app.container.workers(),
                                                   secure,
                                                   HiveStorageService::Options{dir.path(), QStringLiteral("https://accounts.example")});
    // Storage is initialised to the end before the list is built on it.
    run(storage->init());
    list = std::make_unique<AnilistListNotifier>(api, *storage, anilistAuth, *app.time, *app.time, app.container.log());
    screens = std::make_unique<AccountScreens>(
        AccountScreensServices{app.container, signIn, anilistLink, anilistAuth, *list, l10n});
}

AccountWorld::~AccountWorld() {
    // Pages still open hold view models over the list; they go first.
    app.navigator->closeAll();
    screens.reset();
    list.reset();
}

void AccountWorld::linkAs(qint64 id, const QString &name) {
    AniListAuthState state;
    state.viewer = AniListViewer{id, name, std::nullopt, std::nullopt};
    state.accessToken = QStringLiteral("ani-token-%1").arg(id);
    anilistAuth.set(state);
}

void AccountWorld::unlink() { anilistAuth.set(AniListAuthState{}); }

void AccountWorld::loadList(QList<AniListMediaEntry> entries) {
    api.entries = std::move(entries);
    if (!anilistAuth.value().isLinked()) linkAs(5, QStringLiteral("kuro"));
    // Linking may already have started a load; letting it end first keeps its fetch out of the
    // count taken next.
    settle([&] { return !list->isRefreshing(); });
    const int before = api.fetches;
    auto refreshing = list->refresh(true);
    (void)refreshing;
    // The count shows that a new fetch took place, the flag that it has ended; the flag alone
    // could hold before the refresh had begun.
    settle([&] { return api.fetches > before && !list->isRefreshing(); });
}

bool AccountWorld::settle(const std::function<bool()> &done) {
    QElapsedTimer real;
    real.start();
    // The limit runs on real time, because fake time would not end a wait whose condition stays
    // false. One round of timers and events runs before the first check.
    while (real.elapsed() < 5000) {
        app.time->flush();
        QCoreApplication::processEvents();
        if (done()) return true;
        QThread::msleep(1);
    }
    return false;
}

} // namespace tavro::app::testing
