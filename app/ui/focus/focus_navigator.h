#pragma once
// Directional focus among items (singleton `TvFocus`). Qt Quick moves focus only by tab order, so arrow keys
// move it here: from the focused item to the nearest focusable in the direction, within the nearest
// enclosing focus group (an item with `tvFocusGroup: true`, else the whole window). A move that finds
// nothing reports failure, so the caller can run its escape (back to the navigation, say).

#include "core/input/key_map.h"
#include "ui/focus/focus_geometry.h"

#include <QJSValue>
#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class QQuickItem;

namespace tavro::app::ui {

class UiRuntime;

class FocusNavigator final : public QObject {
    Q_OBJECT
public:
    enum Direction { Up, Down, Left, Right };
    Q_ENUM(Direction)

    explicit FocusNavigator(UiRuntime &runtime, QObject *parent = nullptr) : QObject(parent), m_runtime(runtime) {}

    // Moves the active focus from `from` one step in `direction`; false when nothing lies that way.
    Q_INVOKABLE bool moveFocus(QQuickItem *from, int direction);
    // The arrow fallback around all content. A key-down arrow moves focus and runs `onEscape` when the
    // move fails; a held arrow's repeats move focus but never escape (holding an arrow must not leave the
    // screen). Answers whether the key was handled: every arrow is, other keys and key-ups are not.
    Q_INVOKABLE bool handleDpadArrow(QQuickItem *scope, int qtKey, bool autoRepeat, const QJSValue &onEscape);
    bool handleDpadArrow(QQuickItem *focused, LogicalKey key, KeyPhase phase, const std::function<void()> &onEscape);
    // From a hub's tab bar into its section: a move down from `segment`, else the first focusable control
    // inside `content` in tree order; false when neither finds anything.
    Q_INVOKABLE bool focusTvHubContent(QQuickItem *segment, QQuickItem *content);
    // The process-wide back debounce.
    Q_INVOKABLE bool tryHandleBack();

    // The focus group `item` belongs to, and the focusables in it (visible, enabled, not `item`).
    static QQuickItem *focusGroupOf(QQuickItem *item);
    static std::vector<QQuickItem *> focusablesIn(QQuickItem *group, const QQuickItem *except);
    static bool isFocusable(const QQuickItem *item);

private:
    UiRuntime &m_runtime;
};

} // namespace tavro::app::ui
