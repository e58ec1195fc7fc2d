#pragma once
// The account pages of one run of the application: the ports over the run's account providers and the
// AccountScreens that every screen opens the pages through.

#include "features/auth/account_screens.h"

namespace tavro::app {

class AccountScreensRuntime {
public:
    AccountScreensRuntime(AppContainer &container, AccountProviders &accounts, const ui::LocalizationState &l10n);
    AccountScreens &screens() { return m_screens; }

private:
    ProvidersSignInPort m_signIn;
    ProvidersAnilistLinkPort m_anilistLink;
    AccountScreens m_screens;
};

} // namespace tavro::app
