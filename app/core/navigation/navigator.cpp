/*
 * Keeps the stack of open routes and joins each one to the coroutine that pushed it through a
 * shared outcome record. A push adds an entry, signals the view and suspends; a close takes
 * entries off, marks their outcomes done, signals the view and only then resumes the waiters.
 * Signals and resumed coroutines can call back into the navigator, so the stack is brought up to
 * date before either runs, and routes are looked up again by id afterwards. View models of closed
 * routes can outlive their entries while a view still has pages for them.
 */
#include "core/navigation/navigator.h"

#include "core/cancel_token.h"

#include <algorithm>

namespace tavro::app {

namespace {

// Suspends the pushing coroutine until its route has left the stack (at once when it already has).
class OutcomeAwaiter {
public:
    explicit OutcomeAwaiter(std::shared_ptr<detail::RouteOutcome> outcome) : m_outcome(std::move(outcome)) {}
    // The outcome can be done before anyone waits: when the navigator is closing, or when the view
    // closed the route during its own push signal. Suspending then would wait for a wake-up that
    // has already passed.
    bool await_ready() const noexcept { return m_outcome->done; }
    void await_suspend(std::coroutine_handle<> waiting) noexcept { m_outcome->waiter = waiting; }
    void await_resume() const noexcept {}

private:
    std::shared_ptr<detail::RouteOutcome> m_outcome;
};

void settle(const std::shared_ptr<detail::RouteOutcome> &outcome) {
    // The handle is cleared before resuming, so a second settle of the same outcome does nothing
    // instead of resuming a finished coroutine.
    if (auto waiter = std::exchange(outcome->waiter, {})) waiter.resume();
}

} // namespace

Navigator::Navigator(Logger log, MotionPolicy &motion, FrameScheduler &frames, Timers &timers, QObject *parent)
    : QObject(parent), m_log(std::move(log)), m_motion(motion), m_frames(frames), m_timers(timers) {
    // The transition time is computed from the motion flag on each read, so a change of the flag
    // must be announced as a change of the property.
    m_motionSubscription = motion.state().listen([this](bool, bool) { Q_EMIT transitionMsChanged(); });
}

Navigator::~Navigator() { shutDown(); }

void Navigator::shutDown() {
    // Whoever still waits for a page learns that it will never answer; nothing may be pushed meanwhile.
    if (m_closing && m_routes.empty()) return;
    m_closing = true;
    std::vector<Entry> routes = std::move(m_routes);
    m_routes.clear();
    for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
        // Every outcome is marked before the first waiter runs, so a coroutine resumed early
        // cannot meet a route that still looks open.
        it->outcome->cancelled = true;
        it->outcome->done = true;
    }
    if (!routes.empty()) {
        Q_EMIT routesPopped(0);
        Q_EMIT depthChanged();
    }
    for (auto it = routes.rbegin(); it != routes.rend(); ++it) settle(it->outcome);
}

void Navigator::showSnackBar(const QString &text, const QString &background, int durationMs, const QString &icon) {
    m_snackBarText = text;
    m_snackBarColor = background;
    m_snackBarIcon = icon;
    Q_EMIT snackBarChanged();
    m_snackBarTimer = m_timers.singleShot(durationMs, [this] {
        m_snackBarText.clear();
        m_snackBarColor.clear();
        m_snackBarIcon.clear();
        Q_EMIT snackBarChanged();
    });
}

QCoro::Task<QVariant> Navigator::push(PageRoute route) {
    // Shared between the stack entry and this coroutine, because the entry is gone by the time the
    // result is read.
    auto outcome = std::make_shared<detail::RouteOutcome>();
    if (m_closing) {
        outcome->cancelled = true;
        outcome->done = true;
    } else {
        open(std::move(route), outcome);
    }
    OutcomeAwaiter waiting(outcome);
    co_await waiting;
    if (outcome->cancelled) throw CancelledError();
    QVariant result = outcome->result;
    co_return result;
}

void Navigator::open(PageRoute route, std::shared_ptr<detail::RouteOutcome> outcome) {
    const RouteId id = m_nextId++;
    QVariantMap properties = route.properties;
    // The property holds a bare pointer; the shared pointer in the route's entry is what keeps the
    // object alive. A "viewModel" already among the properties is replaced.
    if (route.viewModel) properties.insert(QStringLiteral("viewModel"), QVariant::fromValue(route.viewModel.get()));
    // Copied out before the route is moved into the stack. The slots of the signals below may also
    // change the stack, which would leave references into it dangling.
    const QUrl component = route.component;
    const QPointer<QObject> componentObject = route.componentObject;
    const bool overlay = route.kind == RouteKind::overlay;
    m_log.debug(QStringLiteral("[nav] push ") + (route.name.isEmpty() ? component.toString() : route.name));
    m_routes.push_back(Entry{id, std::move(route), std::move(outcome), {}, {}});
    routeOpened(id, m_routes.back().route);
    Q_EMIT depthChanged();
    Q_EMIT routePushed(id, component, componentObject.data(), properties, overlay);
    // The view may have closed the route already (a page that could not be built).
    if (const auto index = indexOf(id)) {
        m_routes[*index].focusFrame = m_frames.afterNextFrame([this, id] {
            // Another route may have been opened within that frame; asking for focus then would
            // pull it away from the page on top.
            if (isOnTop(id)) Q_EMIT routeFocusRequested(id);
        });
    }
}

std::optional<std::size_t> Navigator::indexOf(RouteId id) const {
    for (std::size_t i = 0; i < m_routes.size(); ++i)
        if (m_routes[i].id == id) return i;
    return std::nullopt;
}

// The index must be below the depth, since the first closed entry is used without a check. With
// routes 1, 2 and 3 open and index 1, route 2 gets the result, route 3 ends with an invalid
// QVariant, the view is told depth 1, and the waiters of 3 and then 2 resume.
void Navigator::closeFrom(std::size_t index, const QVariant &result) {
    // Take the routes off first, tell the view, then wake the waiters, top first: a waiter that pushes or
    // pops again finds the stack as it now is.
    std::vector<Entry> closed(std::make_move_iterator(m_routes.begin() + qsizetype(index)),
                              std::make_move_iterator(m_routes.end()));
    m_routes.erase(m_routes.begin() + qsizetype(index), m_routes.end());
    closed.front().outcome->result = result;
    for (Entry &entry : closed) {
        m_log.debug(QStringLiteral("[nav] pop ") +
                    (entry.route.name.isEmpty() ? entry.route.component.toString() : entry.route.name));
        entry.outcome->done = true;
    }
    Q_EMIT routesPopped(depth());
    Q_EMIT depthChanged();
    // With a view attached, the models are parked until their page is reported destroyed or the
    // last view detaches. Otherwise they go with the local entries when this function returns.
    if (m_views > 0)
        for (Entry &entry : closed)
            if (entry.route.viewModel) m_retiring.emplace_back(entry.id, std::move(entry.route.viewModel));
    for (auto it = closed.rbegin(); it != closed.rend(); ++it) settle(it->outcome);
}

bool Navigator::maybePop() {
    if (m_routes.empty()) return false;
    const Entry &top = m_routes.back();
    const PopGuard guard = top.route.popGuard;  // the guard may close or replace its route
    if (guard.canPop && !guard.canPop()) {
        if (guard.onRefused) guard.onRefused();
        return false;
    }
    if (auto index = indexOf(top.id)) {
        closeFrom(*index, {});
        return true;
    }
    return false;
}

bool Navigator::pop(const QVariant &result) {
    if (m_routes.empty()) return false;
    closeFrom(m_routes.size() - 1, result);
    return true;
}

bool Navigator::close(RouteId id, const QVariant &result) {
    const auto index = indexOf(id);
    if (!index) return false;
    closeFrom(*index, result);
    return true;
}

bool Navigator::closePage(const QObject *viewModel, const QVariant &result) {
    const auto id = routeOf(viewModel);
    // A null or unknown view model finds no route, so nothing is closed and the answer is false.
    return id && close(*id, result);
}

void Navigator::closeAll() {
    if (!m_routes.empty()) closeFrom(0, {});
}

void Navigator::setPopGuard(RouteId id, PopGuard guard) {
    if (const auto index = indexOf(id)) m_routes[*index].route.popGuard = std::move(guard);
}

std::optional<RouteId> Navigator::topRoute() const {
    if (m_routes.empty()) return std::nullopt;
    return m_routes.back().id;
}

bool Navigator::isOnTop(RouteId id) const { return !m_routes.empty() && m_routes.back().id == id; }

bool Navigator::isOnTop(const QObject *viewModel) const {
    // Null is ruled out first, because a route without a view model holds a null pointer too and
    // would match it.
    return viewModel && !m_routes.empty() && m_routes.back().route.viewModel.get() == viewModel;
}

std::optional<RouteId> Navigator::routeOf(const QObject *viewModel) const {
    if (!viewModel) return std::nullopt;
    for (const Entry &entry : m_routes)
        if (entry.route.viewModel.get() == viewModel) return entry.id;
    return std::nullopt;
}

// The pointer leads into the stack's vector, so it is valid only until the next push or close.
const PageRoute *Navigator::route(RouteId id) const {
    const auto index = indexOf(id);
    return index ? &m_routes[*index].route : nullptr;
}

std::vector<RouteId> Navigator::routeIds() const {
    std::vector<RouteId> ids;
    ids.reserve(m_routes.size());
    for (const Entry &entry : m_routes) ids.push_back(entry.id);
    return ids;
}

namespace {
// A route opened from QML has no waiter: its page answers through its own signals.
QCoro::Task<> unawaited(QCoro::Task<QVariant> route) {
    // Cancellation is the normal end at shutdown, and nobody is there to receive it. Other
    // exceptions are not caught here.
    try {
        co_await std::move(route);
    } catch (const CancelledError &) {
    }
}
} // namespace

qulonglong Navigator::pushQml(const QVariant &component, const QVariantMap &properties, bool overlay,
                              const QString &name) {
    PageRoute route;
    route.name = name;
    if (auto *object = component.value<QObject *>())
        route.componentObject = object;
    else
        route.component = component.toUrl();
    if (route.componentObject.isNull() && !route.component.isValid()) {
        m_log.error(QStringLiteral("[nav] page failed: no component"));
        return 0;
    }
    route.properties = properties;
    route.kind = overlay ? RouteKind::overlay : RouteKind::page;
    // Read before the push, which takes this number for the new route. A QCoro task starts running
    // at once, so the route has been opened, and perhaps closed again by the view, when the call
    // returns. Ids start at 1, which leaves 0 free to mean that nothing is open.
    const RouteId id = m_nextId;
    [[maybe_unused]] auto running = unawaited(push(std::move(route)));
    return hasRoute(id) ? id : 0;
}

QObject *Navigator::pageItem(qulonglong id) const {
    const auto index = indexOf(RouteId(id));
    return index ? m_routes[*index].page.data() : nullptr;
}

void Navigator::pageCreated(qulonglong id, QObject *page) {
    // A route that was closed before its page was reported is no longer found, and the page is
    // then not recorded.
    if (const auto index = indexOf(RouteId(id))) m_routes[*index].page = page;
}

bool Navigator::closeRoute(qulonglong id, const QVariant &result) { return close(RouteId(id), result); }

void Navigator::attachView() { ++m_views; }

void Navigator::detachView() {
    // With the last view gone, no page is left to be reported destroyed, so the models still
    // parked are let go together.
    if (m_views > 0 && --m_views == 0) releaseLater(std::exchange(m_retiring, {}));
}

void Navigator::pageDestroyed(qulonglong id) {
    // Matching models are moved here first, so erasing their entries does not drop the last
    // reference while the page is still being torn down.
    std::vector<std::pair<RouteId, std::shared_ptr<QObject>>> released;
    std::erase_if(m_retiring, [id, &released](auto &parked) {
        if (parked.first != RouteId(id)) return false;
        released.push_back(std::move(parked));
        return true;
    });
    releaseLater(std::move(released));
}

void Navigator::releaseLater(std::vector<std::pair<RouteId, std::shared_ptr<QObject>>> models) {
    if (models.empty()) return;
    // The lambda does nothing when called; its capture is the point. The models live as long as
    // the queued call and are released with it, after the current event has been handled.
    QMetaObject::invokeMethod(this, [keep = std::move(models)] { (void)keep; }, Qt::QueuedConnection);
}

void Navigator::pageFailed(qulonglong id, const QString &error) {
    m_log.error(QStringLiteral("[nav] page failed: ") + error);
    // Closed without a result, so the waiter goes on as if the user had backed out; the failure
    // itself only reaches the log.
    close(RouteId(id));
}

} // namespace tavro::app
