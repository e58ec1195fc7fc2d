#include "ui/focus/tv_focusable_item.h"

#include "core/input/key_map.h"
#include "ui/focus/focus_geometry.h"
#include "ui/motion/curves.h"
#include "ui/ui_runtime.h"

#include <QCursor>
#include <QEasingCurve>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QPropertyAnimation>

namespace tavro::app::ui {

TvFocusableItem::TvFocusableItem(QQuickItem *parent) : QQuickItem(parent) {
    setFlag(ItemIsFocusScope, false);
    setActiveFocusOnTab(true);
    setAcceptHoverEvents(true);
    setAcceptedMouseButtons(Qt::LeftButton);
}

void TvFocusableItem::setAutofocus(bool on) {
    if (m_autofocus == on) return;
    m_autofocus = on;
    Q_EMIT autofocusChanged();
}

void TvFocusableItem::setRevealOnFocus(bool on) {
    if (m_revealOnFocus == on) return;
    m_revealOnFocus = on;
    Q_EMIT revealOnFocusChanged();
}

void TvFocusableItem::setRevealContext(QQuickItem *item) {
    if (m_revealContext == item) return;
    m_revealContext = item;
    Q_EMIT revealContextChanged();
}

void TvFocusableItem::componentComplete() {
    QQuickItem::componentComplete();
    updateClickable();
    if (m_autofocus) takeAutofocus();
}

void TvFocusableItem::takeAutofocus() {
    // The first focus of its region: up through the focus scopes around it, each of which nothing else holds
    // focus in yet, it becomes the focused one. It takes the keys now only when such a scope has them
    // already (a focused navigation rebuilt with new entries); a scope where another control holds the
    // focus ends the walk, so a region rebuilt elsewhere (the navigation after a change of language, layout
    // or theme while the user is in a hub) never pulls the keys out of where they are.
    QQuickItem *node = this;
    for (QQuickItem *scope = parentItem(); scope; scope = scope->parentItem()) {
        if (!scope->isFocusScope()) continue;
        QQuickItem *held = scope->scopedFocusItem();
        if (held && held != node && !held->isAncestorOf(node)) return;
        node->setFocus(true, Qt::OtherFocusReason);
        if (scope->hasActiveFocus()) return;
        node = scope;
    }
}

void TvFocusableItem::itemChange(ItemChange change, const ItemChangeData &value) {
    QQuickItem::itemChange(change, value);
    if (change != ItemActiveFocusHasChanged) return;
    const bool now = hasActiveFocus();
    if (now == m_focused) return;
    m_focused = now;
    Q_EMIT focusedChanged();
    if (now && m_revealOnFocus) {
        const int ms = revealDurationMs();
        revealInScrollables(this, ms);
        if (m_revealContext) revealInScrollables(m_revealContext, ms);
    }
    Q_EMIT focusChange(now);
}

int TvFocusableItem::revealDurationMs() const {
    const UiRuntime *runtime = UiRuntime::of(this);
    return runtime ? runtime->container().motion().durationMs(kRevealMs) : kRevealMs;
}

void TvFocusableItem::keyPressEvent(QKeyEvent *event) {
    event->ignore();
    if (event->isAutoRepeat()) return;
    const LogicalKey key = logicalKeyFor(event->key(), event->modifiers().testFlag(Qt::KeypadModifier));
    if (isActivationKey(key)) {
        event->accept();
        Q_EMIT pressed();
        return;
    }
    struct ArrowRow {
        LogicalKey key;
        void (TvFocusableItem::*signal)();
    };
    static constexpr ArrowRow kArrows[] = {{LogicalKey::ArrowRight, &TvFocusableItem::arrowRight},
                                           {LogicalKey::ArrowLeft, &TvFocusableItem::arrowLeft},
                                           {LogicalKey::ArrowUp, &TvFocusableItem::arrowUp},
                                           {LogicalKey::ArrowDown, &TvFocusableItem::arrowDown}};
    for (const auto &row : kArrows) {
        if (row.key != key) continue;
        if (isSignalConnected(QMetaMethod::fromSignal(row.signal))) {
            event->accept();
            (this->*row.signal)();
        }
        return;
    }
}

void TvFocusableItem::keyReleaseEvent(QKeyEvent *event) { event->ignore(); }

void TvFocusableItem::hoverEnterEvent(QHoverEvent *) { setHovered(true); }
void TvFocusableItem::hoverLeaveEvent(QHoverEvent *) { setHovered(false); }

void TvFocusableItem::setHovered(bool on) {
    if (m_hovered == on) return;
    m_hovered = on;
    Q_EMIT hoveredChanged();
}

void TvFocusableItem::mousePressEvent(QMouseEvent *event) { event->accept(); }

void TvFocusableItem::mouseReleaseEvent(QMouseEvent *event) {
    event->accept();
    if (contains(event->position())) Q_EMIT pressed();
}

void TvFocusableItem::connectNotify(const QMetaMethod &signal) {
    QQuickItem::connectNotify(signal);
    if (signal == QMetaMethod::fromSignal(&TvFocusableItem::pressed)) updateClickable();
}

void TvFocusableItem::disconnectNotify(const QMetaMethod &signal) {
    QQuickItem::disconnectNotify(signal);
    if (signal == QMetaMethod::fromSignal(&TvFocusableItem::pressed)) updateClickable();
}

void TvFocusableItem::updateClickable() {
    const bool now = isSignalConnected(QMetaMethod::fromSignal(&TvFocusableItem::pressed));
    if (now != m_clickable) {
        m_clickable = now;
        Q_EMIT clickableChanged();
    }
    if (now)
        setCursor(QCursor(Qt::PointingHandCursor));
    else
        unsetCursor();
}

void TvFocusableItem::revealInScrollables(QQuickItem *item, int durationMs) {
    QEasingCurve easing(QEasingCurve::BezierSpline);
    easing.addCubicBezierSegment(QPointF(curves::easeOutCubic.x1, curves::easeOutCubic.y1),
                                 QPointF(curves::easeOutCubic.x2, curves::easeOutCubic.y2), QPointF(1, 1));
    for (QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
        if (!p->inherits("QQuickFlickable")) continue;
        auto *content = p->property("contentItem").value<QQuickItem *>();
        if (!content) continue;
        const QRectF r = item->mapRectToItem(content, item->boundingRect());
        struct Axis {
            const char *position, *origin, *size, *contentSize, *startMargin, *endMargin;
            double start, length, viewport;
        };
        const Axis axes[] = {
            {"contentX", "originX", "width", "contentWidth", "leftMargin", "rightMargin", r.x(), r.width(), p->width()},
            {"contentY", "originY", "height", "contentHeight", "topMargin", "bottomMargin", r.y(), r.height(), p->height()}};
        for (const auto &axis : axes) {
            // The margins belong to what may be scrolled to: a list's first card keeps its inset.
            const double before = p->property(axis.startMargin).toDouble();
            const double after = p->property(axis.endMargin).toDouble();
            const double contentSize = p->property(axis.contentSize).toDouble() + before + after;
            // A scrollable not laid out yet (no size) has nothing to reveal into: scrolling toward a bound
            // worked out from it would leave the content shifted once the scrollable has its size.
            if (axis.viewport <= 0 || contentSize <= axis.viewport) continue;
            const double origin = p->property(axis.origin).toDouble() - before;
            const double target = origin + revealOffset(axis.viewport, contentSize, axis.start - origin, axis.length);
            if (qFuzzyCompare(p->property(axis.position).toDouble() + 1, target + 1)) continue;
            if (durationMs <= 0) {
                p->setProperty(axis.position, target);
                continue;
            }
            // A newer reveal replaces one still running on the same axis, so quick moves never fight.
            const QString name = QStringLiteral("tvReveal_") + QLatin1String(axis.position);
            if (auto *running = p->findChild<QPropertyAnimation *>(name, Qt::FindDirectChildrenOnly)) {
                running->setObjectName(QString());
                running->stop();
            }
            auto *animation = new QPropertyAnimation(p, axis.position, p);
            animation->setObjectName(name);
            animation->setDuration(durationMs);
            animation->setEasingCurve(easing);
            animation->setEndValue(target);
            animation->start(QAbstractAnimation::DeleteWhenStopped);
        }
    }
}

} // namespace tavro::app::ui
