/*
 * Opens the account pages as routes on the navigator and turns each route's result into the answer
 * of a coroutine. An opener builds the page's view model, gives it to push() and then starts the
 * model; signIn() and linkAnilist() wait for the result and reduce it to a bool, while
 * editAnilistEntry() only waits for the dialog to close. The void openers run such tasks without a
 * caller waiting on them.
 */
#include "features/auth/account_screens.h"

#include "core/async.h"
#include "features/auth/title_stand_in_model.h"
#include "features/auth/tv_anilist_entry_dialog_model.h"
#include "features/auth/tv_anilist_link_screen_model.h"
#include "features/auth/tv_auth_screen_model.h"

#include <QUrl>

namespace tavro::app {

namespace {
// The component name doubles as the QML file name, so "TvAuthScreen" loads TvAuthScreen.qml;
// renaming a page's file means changing the name given to push() as well.
QUrl pageUrl(const QString &component) { return QUrl(QStringLiteral("qrc:/tavro/auth/") + component + QStringLiteral(".qml")); }
} // namespace

AccountScreens::AccountScreens(AccountScreensServices services, QObject *parent)
    : QObject(parent), m_services(services) {}

AccountScreens::~AccountScreens() = default;

QCoro::Task<QVariant> AccountScreens::push(QString name, QString component, std::shared_ptr<QObject> viewModel,
                                           bool overlay, PopGuard guard) {
    PageRoute route;
    route.name = std::move(name);
    route.component = pageUrl(component);
    route.viewModel = std::move(viewModel);
    route.kind = overlay ? RouteKind::overlay : RouteKind::page;
    route.popGuard = std::move(guard);
    Navigator &navigator = m_services.container.navigator();
    QVariant result;
    try {
        auto opening = navigator.push(std::move(route));
        result = co_await std::move(opening);
    } catch (const CancelledError &) {
        // The application ends: nobody waits for the answer.
    }
    // After a cancellation this is still the default, invalid QVariant, which signIn() and
    // linkAnilist() report as false.
    co_return result;
}

QCoro::Task<bool> AccountScreens::signIn() {
    auto model = std::make_shared<TvAuthScreenModel>(m_services.container, m_services.signIn, m_services.l10n);
    // A QCoro task starts running when it is called, so the route has been handed to the navigator
    // before start() runs. Awaiting here instead would hold start() back until the page had
    // closed.
    auto opening = push(kSignInRoute, QStringLiteral("TvAuthScreen"), model, false);
    model->start();
    const QVariant result = co_await std::move(opening);
    co_return result.isValid() && result.toBool();
}

QCoro::Task<bool> AccountScreens::linkAnilist() {
    auto model = std::make_shared<TvAnilistLinkScreenModel>(m_services.container, m_services.anilistLink,
                                                            m_services.l10n);
    auto opening = push(kAnilistLinkRoute, QStringLiteral("TvAnilistLinkScreen"), model, false);
    model->start();
    const QVariant result = co_await std::move(opening);
    co_return result.isValid() && result.toBool();
}

QCoro::Task<> AccountScreens::editAnilistEntry(MediaItem media, std::optional<int> totalEpisodes,
                                               std::optional<AniListMediaEntry> existing) {
    auto model = std::make_shared<TvAnilistEntryDialogModel>(m_services.container, m_services.anilistList,
                                                             m_services.l10n, std::move(media), totalEpisodes,
                                                             std::move(existing));
    // The guard travels in the same route as the model, so it holds the model weakly and does not
    // prolong its life. Once the model is gone the page may be popped.
    std::weak_ptr<TvAnilistEntryDialogModel> weak = model;
    PopGuard guard;
    // Back waits while the dialog saves: it closes itself when the request has ended.
    guard.canPop = [weak] {
        auto dialog = weak.lock();
        return !dialog || !dialog->saving();
    };
    auto opening = push(kEntryDialogRoute, QStringLiteral("TvAnilistEntryDialog"), model, true, std::move(guard));
    model->followStack();
    co_await std::move(opening);
}

void AccountScreens::openTitle(const MediaItem &item) {
    if (m_titleOpener) {
        m_titleOpener(item);
        return;
    }
    auto model = std::make_shared<TitleStandInModel>(*this, item);
    fireAndForget(push(kTitleRoute, QStringLiteral("TitleStandInPage"), model, false), m_services.container.log(),
                  QStringLiteral("[anilist] title page"));
    model->followStack();
}

void AccountScreens::openSignIn() {
    fireAndForget(signIn(), m_services.container.log(), QStringLiteral("[auth] sign-in screen"));
}

void AccountScreens::openAnilistLink() {
    fireAndForget(linkAnilist(), m_services.container.log(), QStringLiteral("[anilist] link screen"));
}

} // namespace tavro::app
