/*
 * Each change in one of the four provider states rebuilds the whole SettingsAccountState from the
 * current values of all four and publishes it through one holder, so nothing is patched piece by
 * piece. The card actions start a provider operation and return without waiting for it.
 */
#include "features/settings/account_port.h"

#include "core/async.h"

namespace tavro::app {

SettingsAccountState settingsAccountStateOf(const AuthState &auth, const SyncState &sync,
                                            const AniListAuthState &anilist, const AniListListState &list) {
    SettingsAccountState state;
    // A user without a token still fills in the name and e-mail below while signedIn stays false,
    // so readers must test signedIn and not the texts.
    state.signedIn = auth.isSignedIn();
    if (auth.user) {
        state.userName = auth.user->name;
        state.userEmail = auth.user->email;
    }
    state.syncing = sync.status == SyncStatus::syncing;
    state.lastSyncedAt = sync.lastSyncedAt;
    state.anilistLinked = anilist.isLinked();
    if (anilist.viewer) state.anilistViewerName = anilist.viewer->name;
    state.anilistListLoading = list.isLoading;
    return state;
}

AccountProvidersPort::AccountProvidersPort(AccountProviders &accounts, const Logger &log)
    : m_accounts(accounts), m_log(log) {
    // The lambda is generic because the four states differ in type; it ignores the values it is
    // given, since update() reads them afresh.
    const auto changed = [this](const auto &, const auto &) { update(); };
    m_auth = accounts.auth().state().listen(changed);
    m_sync = accounts.syncNotifier().state().listen(changed);
    m_anilist = accounts.anilistAuth().state().listen(changed);
    m_list = accounts.anilistList().state().listen(changed);
    // Replaces the default state with the providers' current values before construction ends.
    update();
}

void AccountProvidersPort::update() {
    m_state.set(settingsAccountStateOf(m_accounts.auth().state().value(), m_accounts.syncNotifier().state().value(),
                                       m_accounts.anilistAuth().state().value(),
                                       m_accounts.anilistList().state().value()));
}

void AccountProvidersPort::syncNow() {
    fireAndForget(m_accounts.syncNotifier().sync(true), m_log, QStringLiteral("[settings] sync"));
}

void AccountProvidersPort::signOut() { fireAndForget(m_accounts.auth().signOut(), m_log, QStringLiteral("[settings] sign-out")); }

void AccountProvidersPort::refreshAniList() {
    fireAndForget(m_accounts.anilistList().refresh(true), m_log, QStringLiteral("[settings] AniList refresh"));
}

void AccountProvidersPort::disconnectAniList() {
    fireAndForget(m_accounts.anilistAuth().disconnect(), m_log, QStringLiteral("[settings] AniList disconnect"));
}

} // namespace tavro::app
