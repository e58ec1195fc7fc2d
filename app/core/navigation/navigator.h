#pragma once
// The page stack of the application: every full-screen page, dialog and sheet above the shell is a route
// on one stack, so "is my page on top?" has one answer. The navigator holds the stack; the root view's
// `PageStack` (ui/qml/PageStack.qml, a StackView) draws it and follows its signals.
//
// Pushing a page and awaiting its result, from any view model or service that has the container:
//
//   PageRoute route;
//   route.name = QStringLiteral("detail");
//   route.component = QUrl(QStringLiteral("qrc:/tavro/detail/TvDetailScreen.qml"));
//   route.viewModel = std::make_shared<TvDetailViewModel>(container, item);   // the page's `viewModel`
//   route.properties = {{QStringLiteral("autofocus"), true}};                // more initial properties
//   auto opening = container.navigator().push(std::move(route));
//   const QVariant result = co_await std::move(opening);    // when the page is popped
//
// - `push` returns a task that completes with the page's result when its route leaves the stack: the
//   value given to `pop`/`close`/`closePage`, or an invalid QVariant when the user backed out. When the
//   navigator goes away first (the application ends), the task ends with CancelledError.
// - A page closes itself with `closePage(viewModel, result)` from C++, or from QML by emitting
//   `closeRequested(result)` or `closed()` (signals the page declares). A page with a `dismissed()`
//   function is told when its route goes, whichever way.
// - QML opens a route with `Navigator.pushQml(component, properties, overlay, name)` (a Component object
//   or a URL) and gets its route id; `Navigator.pageItem(id)` is the page created for it.
// - Back: the shell's back policy asks `maybePop()`, which asks the top route's pop guard. A guard that
//   refuses runs its `onRefused` instead (a page that wants Back for itself, or that asks first).
// - Overlay routes (dialogs, sheets, prompts) are drawn over the page below, which stays visible; they
//   count as the top route like any page.
// - The QML page receives `viewModel` (when set) and `properties` as initial properties, so it must
//   declare them. An overlay with a `backdrop` property gets the item below it (to blur). Once the page
//   has been drawn (after the next frame; until then focus stays where the user sees it), a page with a
//   `takeFocus()` function is asked to place its first focus, otherwise it takes active focus itself.
// - Snack bars: `showSnackBar(text, background, ms, icon)` shows one short message at the bottom of the
//   screen, over every route, for `ms` (a newer one takes its place); it outlives the page that showed it.
//   `icon` puts a Material icon before the text, in the skin's success colour for "check_circle".
// Everything runs on the UI thread.

#include "core/logger.h"
#include "core/motion_policy.h"
#include "core/scheduling.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavro::app {

using RouteId = quint64;

enum class RouteKind {
    page,     // full screen; the page below is hidden once the transition has ended
    overlay,  // a dialog, sheet or prompt over the page below, which stays visible
};

// Whether the user's Back may pop a route. Empty members: Back pops.
struct PopGuard {
    std::function<bool()> canPop;
    // Runs when Back reached the route and `canPop` refused it.
    std::function<void()> onRefused;
};

struct PageRoute {
    // For logs and tests: "detail", "player", "exit" ...
    QString name;
    QUrl component;
    // From QML: a Component object to create the page from, in place of `component`.
    QPointer<QObject> componentObject;
    QVariantMap properties;
    // Handed to the page as its `viewModel` property; kept alive until the route has left the stack.
    std::shared_ptr<QObject> viewModel;
    RouteKind kind = RouteKind::page;
    PopGuard popGuard;
};

namespace detail {
// Where a route's result waits for the coroutine that pushed it.
struct RouteOutcome {
    QVariant result;
    bool done = false;
    bool cancelled = false;
    std::coroutine_handle<> waiter;
};
} // namespace detail

class Navigator : public QObject {
    Q_OBJECT
    // Routes above the shell.
    Q_PROPERTY(int depth READ depth NOTIFY depthChanged)
    // How long a page's enter and exit transitions take (0 with reduced motion).
    Q_PROPERTY(int transitionMs READ transitionMs NOTIFY transitionMsChanged)
    // The snack bar shown now ("" when none) and its background ("" for the default).
    Q_PROPERTY(QString snackBarText READ snackBarText NOTIFY snackBarChanged)
    Q_PROPERTY(QString snackBarColor READ snackBarColor NOTIFY snackBarChanged)
    // A Material icon before the text ("" for none).
    Q_PROPERTY(QString snackBarIcon READ snackBarIcon NOTIFY snackBarChanged)

public:
    static constexpr int kTransitionMs = 220;

    Navigator(Logger log, MotionPolicy &motion, FrameScheduler &frames, Timers &timers, QObject *parent = nullptr);
    ~Navigator() override;

    // Opens `route` on top and completes with its result when it leaves the stack.
    QCoro::Task<QVariant> push(PageRoute route);

    // The user's Back: pops the top route when its guard allows, else runs the guard's `onRefused`.
    // False when nothing was popped (no route, or refused).
    Q_INVOKABLE bool maybePop();
    // The top route closes itself with `result` (its guard is not asked). False without a route.
    bool pop(const QVariant &result = {});
    // Closes route `id` with `result`, and every route above it with no result. False for an unknown id.
    bool close(RouteId id, const QVariant &result = {});
    // Closes the route whose view model is `viewModel`.
    bool closePage(const QObject *viewModel, const QVariant &result = {});
    // Closes every route (deep links, sign-out); each gets no result.
    void closeAll();
    void setPopGuard(RouteId id, PopGuard guard);
    // Shows `text` as a snack bar for `durationMs`, on `background` ("#AARRGGBB" or a colour name) or the
    // default; replaces the one shown.
    void showSnackBar(const QString &text, const QString &background = {}, int durationMs = 4000,
                      const QString &icon = {});
    QString snackBarText() const { return m_snackBarText; }
    QString snackBarColor() const { return m_snackBarColor; }
    QString snackBarIcon() const { return m_snackBarIcon; }

    // The application ends: every open route's waiter ends with CancelledError and nothing more is
    // pushed (a later push ends the same way at once). The container calls it before it goes.
    void shutDown();

    int depth() const { return int(m_routes.size()); }
    int transitionMs() const { return m_motion.durationMs(kTransitionMs); }
    std::optional<RouteId> topRoute() const;
    bool isOnTop(RouteId id) const;
    bool isOnTop(const QObject *viewModel) const;
    std::optional<RouteId> routeOf(const QObject *viewModel) const;
    // The route while it is on the stack, else null.
    const PageRoute *route(RouteId id) const;
    // The open routes, bottom first.
    std::vector<RouteId> routeIds() const;

    // From QML: opens a route from a Component object or a URL and answers its id (0 when nothing was
    // opened); its result goes nowhere but the page's own signals.
    Q_INVOKABLE qulonglong pushQml(const QVariant &component, const QVariantMap &properties, bool overlay,
                                   const QString &name = {});
    Q_INVOKABLE bool hasRoute(qulonglong id) const { return indexOf(RouteId(id)).has_value(); }
    // The page item created for route `id`, while it exists.
    Q_INVOKABLE QObject *pageItem(qulonglong id) const;

    // For the QML page stack: the page of a route was created, closed itself, or could not be created.
    Q_INVOKABLE void pageCreated(qulonglong id, QObject *page);
    Q_INVOKABLE bool closeRoute(qulonglong id, const QVariant &result = {});
    Q_INVOKABLE void pageFailed(qulonglong id, const QString &error);
    Q_INVOKABLE bool isRouteOnTop(qulonglong id) const { return isOnTop(RouteId(id)); }
    // While a view draws the stack, a closed route's view model lives on until its page is destroyed (the
    // page may still play its exit transition); without a view it goes with the route.
    Q_INVOKABLE void attachView();
    Q_INVOKABLE void detachView();
    Q_INVOKABLE void pageDestroyed(qulonglong id);

Q_SIGNALS:
    // A route to draw on top, from `componentObject` when it is set, else from `component`; `properties`
    // already holds `viewModel` when the route has one.
    void routePushed(qulonglong id, const QUrl &component, QObject *componentObject, const QVariantMap &properties,
                     bool overlay);
    // The routes above `depth` have left the stack (0: only the shell remains).
    void routesPopped(int depth);
    // Route `id` has been drawn: its page takes the focus now, when it is still on top.
    void routeFocusRequested(qulonglong id);
    void depthChanged();
    void transitionMsChanged();
    void snackBarChanged();

protected:
    // Test hook: a route was opened.
    virtual void routeOpened(RouteId, const PageRoute &) {}

private:
    struct Entry {
        RouteId id;
        PageRoute route;
        std::shared_ptr<detail::RouteOutcome> outcome;
        TimerHandle focusFrame;
        QPointer<QObject> page;
    };

    void open(PageRoute route, std::shared_ptr<detail::RouteOutcome> outcome);
    // Takes the routes from `index` up off the stack; the route at `index` gets `result`.
    void closeFrom(std::size_t index, const QVariant &result);
    std::optional<std::size_t> indexOf(RouteId id) const;
    // A page's frame tells of its end (and the view of its own) before the page's items go, and their
    // bindings still read the view model: it is let go on the next turn of the event loop.
    void releaseLater(std::vector<std::pair<RouteId, std::shared_ptr<QObject>>> models);

    Logger m_log;
    const MotionPolicy &m_motion;
    FrameScheduler &m_frames;
    Timers &m_timers;
    QString m_snackBarText;
    QString m_snackBarColor;
    QString m_snackBarIcon;
    TimerHandle m_snackBarTimer;
    Subscription m_motionSubscription;
    std::vector<Entry> m_routes;
    // View models of closed routes whose pages still exist, by route id.
    std::vector<std::pair<RouteId, std::shared_ptr<QObject>>> m_retiring;
    int m_views = 0;
    RouteId m_nextId = 1;
    bool m_closing = false;
};

} // namespace tavro::app
