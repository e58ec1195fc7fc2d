#include "ui/focus/focus_navigator.h"

#include "ui/focus/tv_focusable_item.h"
#include "ui/ui_runtime.h"

#include <QMetaMethod>
#include <QQuickItem>
#include <QQuickWindow>

#include <optional>

namespace tavro::app::ui {

namespace {

std::optional<FocusDirection> directionFor(LogicalKey key) {
    switch (key) {
    case LogicalKey::ArrowUp: return FocusDirection::up;
    case LogicalKey::ArrowDown: return FocusDirection::down;
    case LogicalKey::ArrowLeft: return FocusDirection::left;
    case LogicalKey::ArrowRight: return FocusDirection::right;
    default: return std::nullopt;
    }
}

// Reads QQuickItem::isComponentComplete, which is protected, for any item.
struct CompletionPeek : QQuickItem {
    static bool complete(const QQuickItem *item) { return (item->*(&CompletionPeek::isComponentComplete))(); }
};

// A view (list or grid) builds the items it keeps ahead of the screen between frames: such an item sits in
// the view's content from the start of its build, unplaced at the content's origin and not yet drawn, and
// gets its place only when its build is over. Neither it nor anything in it may take focus before then.

// The list or grid view whose content `item` is, with the two questions asked of it.
struct ContentView {
    QQuickItem *view = nullptr;
    QMetaMethod indexAt, itemAtIndex;
};
std::optional<ContentView> viewOfContent(const QQuickItem *item) {
    QQuickItem *view = item->parentItem();
    if (!view || !view->inherits("QQuickItemView") || view->property("contentItem").value<QQuickItem *>() != item) return {};
    const QMetaObject *meta = view->metaObject();
    ContentView out{view, meta->method(meta->indexOfMethod("indexAt(qreal,qreal)")),
                    meta->method(meta->indexOfMethod("itemAtIndex(int)"))};
    if (!out.indexAt.isValid() || !out.itemAtIndex.isValid()) return {};
    return out;
}

// Whether the view shows `child` (one of its content's items) where it is: the view's item under the
// child's centre is the child itself. Items outside the view's items (a header, a footer) count as shown.
bool shownWhereItIs(const ContentView &view, const QQuickItem *content, const QQuickItem *child) {
    if (child->width() <= 0 || child->height() <= 0) return true;
    const QPointF centre = child->mapToItem(content, QPointF(child->width() / 2, child->height() / 2));
    int index = -1;
    view.indexAt.invoke(view.view, Qt::DirectConnection, Q_RETURN_ARG(int, index), Q_ARG(qreal, centre.x()),
                        Q_ARG(qreal, centre.y()));
    if (index < 0) return true;
    QQuickItem *shown = nullptr;
    view.itemAtIndex.invoke(view.view, Qt::DirectConnection, Q_RETURN_ARG(QQuickItem *, shown), Q_ARG(int, index));
    return shown == child;
}

// Views and positioners place their children when the window polishes them before its next frame, so a
// key that arrives between a change (a row refreshed, a header grown) and that frame would be measured on
// the old places: each item is brought up to date before its children are read. Items still being built
// are left out.
void collect(QQuickItem *item, const QQuickItem *except, std::vector<QQuickItem *> &out) {
    item->ensurePolished();
    const auto view = viewOfContent(item);
    for (QQuickItem *child : item->childItems()) {
        if (!child->isVisible() || !child->isEnabled() || !CompletionPeek::complete(child)) continue;
        if (view && !shownWhereItIs(*view, item, child)) continue;
        if (child != except && FocusNavigator::isFocusable(child)) out.push_back(child);
        collect(child, except, out);
    }
}

} // namespace

bool FocusNavigator::isFocusable(const QQuickItem *item) {
    return qobject_cast<const TvFocusableItem *>(item) != nullptr || item->activeFocusOnTab();
}

QQuickItem *FocusNavigator::focusGroupOf(QQuickItem *item) {
    for (QQuickItem *p = item ? item->parentItem() : nullptr; p; p = p->parentItem()) {
        if (p->property("tvFocusGroup").toBool()) return p;
        if (!p->parentItem()) return p;
    }
    return item;
}

std::vector<QQuickItem *> FocusNavigator::focusablesIn(QQuickItem *group, const QQuickItem *except) {
    std::vector<QQuickItem *> out;
    if (group) collect(group, except, out);
    return out;
}

bool FocusNavigator::moveFocus(QQuickItem *from, int direction) {
    if (!from || direction < Up || direction > Right) return false;
    static constexpr FocusDirection kDirections[] = {FocusDirection::up, FocusDirection::down, FocusDirection::left,
                                                     FocusDirection::right};
    QQuickItem *group = focusGroupOf(from);
    const auto items = focusablesIn(group, from);
    std::vector<QRectF> rects;
    rects.reserve(items.size());
    for (QQuickItem *item : items) rects.push_back(item->mapRectToItem(group, item->boundingRect()));
    const QRectF fromRect = from->mapRectToItem(group, from->boundingRect());
    const auto pick = pickInDirection(fromRect, rects, kDirections[direction]);
    if (!pick) return false;
    items[*pick]->forceActiveFocus(Qt::OtherFocusReason);
    return true;
}

bool FocusNavigator::handleDpadArrow(QQuickItem *focused, LogicalKey key, KeyPhase phase,
                                     const std::function<void()> &onEscape) {
    if (phase == KeyPhase::Up) return false;
    const auto direction = directionFor(key);
    if (!direction || !focused) return false;
    const bool moved = moveFocus(focused, int(*direction));
    if (!moved && phase == KeyPhase::Down && onEscape) onEscape();
    return true;
}

bool FocusNavigator::handleDpadArrow(QQuickItem *scope, int qtKey, bool autoRepeat, const QJSValue &onEscape) {
    QQuickItem *focused = scope && scope->window() ? scope->window()->activeFocusItem() : nullptr;
    return handleDpadArrow(focused, logicalKeyFor(qtKey, false), autoRepeat ? KeyPhase::Repeat : KeyPhase::Down,
                           [&onEscape] {
                               if (onEscape.isCallable()) onEscape.call();
                           });
}

bool FocusNavigator::focusTvHubContent(QQuickItem *segment, QQuickItem *content) {
    if (moveFocus(segment, Down)) return true;
    if (!content || !content->isVisible() || !content->isEnabled()) return false;
    const auto items = focusablesIn(content, nullptr);
    if (items.empty()) return false;
    items.front()->forceActiveFocus(Qt::OtherFocusReason);
    return true;
}

bool FocusNavigator::tryHandleBack() { return m_runtime.backGate().tryHandle(); }

} // namespace tavro::app::ui
