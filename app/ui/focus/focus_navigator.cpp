#include "ui/focus/focus_navigator.h"

#include "ui/focus/tv_focusable_item.h"
#include "ui/ui_runtime.h"

#include <QQuickItem>
#include <QQuickWindow>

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

void collect(QQuickItem *item, const QQuickItem *except, std::vector<QQuickItem *> &out) {
    for (QQuickItem *child : item->childItems()) {
        if (!child->isVisible() || !child->isEnabled()) continue;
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
