/*
 * Wires both provider ports into AccountScreens, which keeps references to them; the class
 * therefore declares the ports first, so they outlive the screens.
 */
#include "features/auth/account_screens_runtime.h"

namespace tavro::app {

AccountScreensRuntime::AccountScreensRuntime(AppContainer &container, AccountProviders &accounts,
                                             const ui::LocalizationState &l10n)
    : m_signIn(accounts),
      m_anilistLink(accounts),
      m_screens(AccountScreensServices{container, m_signIn, m_anilistLink, accounts.anilistAuth().state(),
                                       accounts.anilistList(), l10n}) {}

} // namespace tavro::app
