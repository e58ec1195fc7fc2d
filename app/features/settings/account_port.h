#pragma once
// The settings screen's view of the run's account providers: the account, the library sync and the
// AniList link and list, folded into one SettingsAccountState and kept in step with them; the card
// actions start the providers' own operations.

#include "core/accounts/account_providers.h"
#include "features/settings/settings_services.h"

namespace tavro::app {

// What the settings screen shows of the four states.
SettingsAccountState settingsAccountStateOf(const AuthState &auth, const SyncState &sync,
                                            const AniListAuthState &anilist, const AniListListState &list);

class AccountProvidersPort final : public SettingsAccountPort {
public:
    AccountProvidersPort(AccountProviders &accounts, const Logger &log);
    StateHolder<SettingsAccountState> &state() override { return m_state; }
    void syncNow() override;
    void signOut() override;
    void refreshAniList() override;
    void disconnectAniList() override;

private:
    void update();

    AccountProviders &m_accounts;
    Logger m_log;
    StateHolder<SettingsAccountState> m_state{SettingsAccountState{}};
    Subscription m_auth, m_sync, m_anilist, m_list;
};

} // namespace tavro::app
