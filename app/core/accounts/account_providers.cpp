/*
 * Builds the account objects in dependency order and joins them by references and listeners.
 * Account state flows from the sign-in notifier through a listener into a smaller holder, which
 * the sync notifier is given. The list notifier takes the link notifier's state in the same way,
 * and both notifiers share one deep link stream. Teardown runs against that flow, so nothing that
 * follows a state outlives its source.
 */
#include "core/accounts/account_providers.h"

namespace tavro::app {

namespace {

AccountState accountStateOf(const AuthState &auth) {
    AccountState account;
    if (auth.user) account.user = auth.user->toMap();
    account.token = auth.token;
    return account;
}

} // namespace

// Members are initialised in the order the class declares them, whatever the order here. Each step
// dereferences pointers set by earlier ones, so moving a declaration in the header can make a step
// read a null pointer. A given listApi replaces the client for the list only; m_anilist is built
// either way.
AccountProviders::AccountProviders(AppContainer &container, const ApiClientFactory &http, HiveStorageService &storage,
                                   AccountProvidersConfig config)
    : m_anilist(std::make_unique<AniListService>(
          http, config.anilist.value_or(AniListServiceConfig{.endpoint = container.config().anilistApiUrl}))),
      m_authService(std::make_unique<AuthService>(http, storage, container.log())),
      m_auth(std::make_unique<AuthNotifier>(*m_authService, m_deepLinks, container.clock(), container.log())),
      m_anilistAuthService(
          std::make_unique<AnilistAuthService>(*m_authService, storage, container.clock(), container.log())),
      m_anilistAuth(std::make_unique<AnilistAuthNotifier>(*m_anilistAuthService, m_auth->state(), m_deepLinks,
                                                          container.clock(), container.log())),
      m_anilistList(std::make_unique<AnilistListNotifier>(config.listApi ? *config.listApi : *m_anilist, storage,
                                                          m_anilistAuth->state(), container.clock(),
                                                          container.timers(), container.log())),
      m_byStatus(
          container.timers(),
          [this](const AniListListStatus &status) {
              return std::make_shared<AniListEntriesByStatus>(*m_anilistList, status);
          },
          ProviderFamily<AniListListStatus, AniListEntriesByStatus>::kForever),
      m_forMedia(
          container.timers(),
          [this](const qint64 &mediaId) { return std::make_shared<AniListEntryForMedia>(*m_anilistList, mediaId); },
          ProviderFamily<qint64, AniListEntryForMedia>::kForever),
      m_account(accountStateOf(m_auth->value())) {
    // The holder was seeded with the current value during initialisation, so the listener has only
    // later changes to carry.
    m_accountBridge = m_auth->state().listen(
        [this](const AuthState &, const AuthState &next) { m_account.set(accountStateOf(next)); });
    AuthService &authService = *m_authService;
    AnilistAuthNotifier &anilistAuth = *m_anilistAuth;
    // The token is fetched through a callback instead of being passed once, so a request made
    // after a new sign-in can carry the new token.
    m_sync = std::make_unique<SyncService>(
        http, storage, [&authService] { return authService.getToken(); },
        [&anilistAuth] { return anilistAuth.reloadFromStorage(); }, container.clock(), container.log());
    m_syncNotifier = std::make_unique<SyncNotifier>(*m_sync, m_account, container.clock(), container.log());
}

AccountProviders::~AccountProviders() {
    // The sync and the list follow the states of the notifiers built before them: they go first.
    m_syncNotifier.reset();
    // The notifier was built on *m_sync, so it has to be gone before this.
    m_sync.reset();
    m_accountBridge.reset();
    m_anilistList.reset();
}

} // namespace tavro::app
