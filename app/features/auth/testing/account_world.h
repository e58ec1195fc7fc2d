#pragma once
// The account side of the account pages' tests on one FakeApp: a started storage service over a private
// folder, the AniList link state as a plain holder, the real list state over a scripted AniList, the
// scripted sign-in and link ports, and the AccountScreens over all of it.
//
//   AccountWorld world(app, l10n);
//   world.linkAs(5, "kuro");
//   world.loadList({anilistEntry(21, AniListListStatus::current, 3, 12)});
//   auto signingIn = world.screens->signIn();

#include "core/accounts/testing/fake_anilist_list_api.h"
#include "core/stores/testing/fake_secure_store.h"
#include "core/stores/testing/store_test_support.h"
#include "core/testing/fake_app.h"
#include "features/auth/account_screens.h"
#include "features/auth/testing/scripted_ports.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace tavro::app::testing {

class AccountWorld {
public:
    AccountWorld(FakeApp &app, const ui::LocalizationState &l10n);
    ~AccountWorld();

    // Links AniList as viewer `id` (the list then loads on its own; see loadList).
    void linkAs(qint64 id, const QString &name);
    void unlink();
    // Links when not linked yet, gives the scripted AniList `entries` and loads them.
    void loadList(QList<AniListMediaEntry> entries);
    // Runs the event loop and due 0 ms timers until `done` holds (or five seconds pass).
    bool settle(const std::function<bool()> &done);

    FakeApp &app;
    QTemporaryDir dir;
    std::shared_ptr<FakeSecureStore> secure = std::make_shared<FakeSecureStore>();
    std::unique_ptr<HiveStorageService> storage;
    StateHolder<AniListAuthState> anilistAuth;
    FakeAniListListApi api;
    std::unique_ptr<AnilistListNotifier> list;
    ScriptedSignInPort signIn;
    ScriptedAnilistLinkPort anilistLink;
    std::unique_ptr<AccountScreens> screens;
};

} // namespace tavro::app::testing
