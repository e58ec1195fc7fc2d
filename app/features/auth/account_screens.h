#pragma once
// The account pages of one run, as every screen reaches them: the sign-in screen, the AniList link
// screen and the AniList entry dialog are pushed on the page stack through here and answer through the
// returned task; the AniList library (a tab of the library hub) builds its model on it. QML reaches it
// as `accountScreens`.
//
//   const bool signedIn = co_await screens.signIn();      // true once signed in
//   const bool linked = co_await screens.linkAnilist();   // true once AniList is linked
//   co_await screens.editAnilistEntry(item, details.episodes, entry);
//
// A title of the AniList library opens through `openTitle`: the title's page when the application has
// one (setTitleOpener), else a small stand-in page with the title and its AniList entry.

#include "core/anilist/anilist_auth.h"
#include "core/anilist/anilist_list.h"
#include "core/app_container.h"
#include "features/auth/account_screen_ports.h"
#include "ui/l10n/localization_state.h"

#include <QObject>
#include <QVariant>

#include <functional>
#include <memory>

namespace tavro::app {

struct AccountScreensServices {
    AppContainer &container;
    SignInPort &signIn;
    AnilistLinkPort &anilistLink;
    StateHolder<AniListAuthState> &anilistAuth;
    AnilistListNotifier &anilistList;
    const ui::LocalizationState &l10n;
};

class AccountScreens final : public QObject {
    Q_OBJECT
public:
    static inline const QString kSignInRoute = QStringLiteral("auth");
    static inline const QString kAnilistLinkRoute = QStringLiteral("anilistLink");
    static inline const QString kEntryDialogRoute = QStringLiteral("anilistEntry");
    static inline const QString kTitleRoute = QStringLiteral("detail");

    explicit AccountScreens(AccountScreensServices services, QObject *parent = nullptr);
    ~AccountScreens() override;

    const AccountScreensServices &services() const { return m_services; }
    AppContainer &container() const { return m_services.container; }
    StateHolder<AniListAuthState> &anilistAuth() const { return m_services.anilistAuth; }
    AnilistListNotifier &anilistList() const { return m_services.anilistList; }
    const ui::LocalizationState &l10n() const { return m_services.l10n; }

    // Pushes the sign-in screen; true when the user signed in, false when he left.
    QCoro::Task<bool> signIn();
    // Pushes the AniList link screen; true when AniList was linked.
    QCoro::Task<bool> linkAnilist();
    // Opens the entry dialog of `media` (an AniList title: its id is the AniList media id) over the
    // current page; completes when it has closed.
    QCoro::Task<> editAnilistEntry(MediaItem media, std::optional<int> totalEpisodes,
                                   std::optional<AniListMediaEntry> existing);

    using TitleOpener = std::function<void(const MediaItem &)>;
    // The application's title page, once it has one; until then titles open the stand-in.
    void setTitleOpener(TitleOpener opener) { m_titleOpener = std::move(opener); }
    void openTitle(const MediaItem &item);

    // For QML and for screens that do not wait for the answer.
    Q_INVOKABLE void openSignIn();
    Q_INVOKABLE void openAnilistLink();

private:
    QCoro::Task<QVariant> push(QString name, QString component, std::shared_ptr<QObject> viewModel, bool overlay,
                               PopGuard guard = {});

    AccountScreensServices m_services;
    TitleOpener m_titleOpener;
};

} // namespace tavro::app
