#pragma once
// The account side of the application as the screens reach it, one instance of each for the whole run:
//
//   anilistService()        `anilistServiceProvider`: the AniList GraphQL client
//   authService()/auth()    `authServiceProvider` / `authProvider`: sign-in and the account state
//   anilistAuthService()/anilistAuth()   `anilistAuthServiceProvider` / `anilistAuthProvider`: the AniList link
//   anilistList()           `anilistListProvider`: the AniList list with its scrobble queue
//   anilistEntriesByStatus() / anilistEntryForMedia()  the two list families (entries kept for the run)
//   deepLinks()             `deepLinkStreamProvider`: where the platform delivers incoming links
//   sync() / syncNotifier() the library sync, following the account state
//
// Building it starts the account and link notifiers (session check, stored link) and, through them, the
// first list load and the first sync. Everything passed in must outlive it. Use it on the UI thread.

#include "core/anilist/anilist_auth.h"
#include "core/anilist/anilist_list.h"
#include "core/anilist/anilist_service.h"
#include "core/app_container.h"
#include "core/auth/auth_notifier.h"
#include "core/auth/auth_service.h"
#include "core/auth/deep_links.h"
#include "core/provider_family.h"
#include "core/stores/hive_storage_service.h"
#include "core/sync/sync_service.h"

#include <memory>

namespace tavro::app {

struct AccountProvidersConfig {
    // Empty: AniList's endpoint from the container's configuration.
    std::optional<AniListServiceConfig> anilist;
    // Tests give the list state a scripted AniList; empty: the GraphQL client.
    AniListListApi *listApi = nullptr;
};

class AccountProviders {
public:
    AccountProviders(AppContainer &container, const ApiClientFactory &http, HiveStorageService &storage,
                     AccountProvidersConfig config = {});
    ~AccountProviders();
    AccountProviders(const AccountProviders &) = delete;
    AccountProviders &operator=(const AccountProviders &) = delete;

    AniListService &anilistService() { return *m_anilist; }
    AuthService &authService() { return *m_authService; }
    AuthNotifier &auth() { return *m_auth; }
    AnilistAuthService &anilistAuthService() { return *m_anilistAuthService; }
    AnilistAuthNotifier &anilistAuth() { return *m_anilistAuth; }
    AnilistListNotifier &anilistList() { return *m_anilistList; }
    ProviderFamily<AniListListStatus, AniListEntriesByStatus> &anilistEntriesByStatus() { return m_byStatus; }
    ProviderFamily<qint64, AniListEntryForMedia> &anilistEntryForMedia() { return m_forMedia; }
    DeepLinkStream &deepLinks() { return m_deepLinks; }
    SyncService &sync() { return *m_sync; }
    SyncNotifier &syncNotifier() { return *m_syncNotifier; }

private:
    DeepLinkStream m_deepLinks;
    std::unique_ptr<AniListService> m_anilist;
    std::unique_ptr<AuthService> m_authService;
    std::unique_ptr<AuthNotifier> m_auth;
    std::unique_ptr<AnilistAuthService> m_anilistAuthService;
    std::unique_ptr<AnilistAuthNotifier> m_anilistAuth;
    std::unique_ptr<AnilistListNotifier> m_anilistList;
    ProviderFamily<AniListListStatus, AniListEntriesByStatus> m_byStatus;
    ProviderFamily<qint64, AniListEntryForMedia> m_forMedia;
    // What the sync needs of the account state, kept in step with it.
    StateHolder<AccountState> m_account;
    Subscription m_accountBridge;
    std::unique_ptr<SyncService> m_sync;
    std::unique_ptr<SyncNotifier> m_syncNotifier;
};

} // namespace tavro::app
