/*
 * Derives two states from the page stack's depth signal: covered, which can flip back and forth,
 * and closed, which is final.
 */
#include "features/auth/account_page_model.h"

namespace tavro::app {

AccountPageModel::AccountPageModel(Navigator &navigator, QObject *parent) : QObject(parent), m_navigator(navigator) {
    connect(&m_navigator, &Navigator::depthChanged, this, &AccountPageModel::followStack);
}

void AccountPageModel::followStack() {
    if (m_closed) return;
    const bool onStack = m_navigator.routeOf(this).has_value();
    if (onStack) {
        // Before this is set, absence from the stack means not yet pushed, not closed.
        m_seenOnStack = true;
    } else if (m_seenOnStack) {
        // Backed out (or closed from elsewhere).
        markClosed();
        return;
    }
    const bool covered = onStack && !m_navigator.isOnTop(this);
    if (covered == m_covered) return;
    m_covered = covered;
    Q_EMIT coveredChanged();
    onCoveredChanged(covered);
}

void AccountPageModel::closePage(const QVariant &result) {
    if (m_closed) return;
    // Marked before the navigator acts, so a depth change it raises returns early in followStack
    // and onClosed runs once.
    markClosed();
    m_navigator.closePage(this, result);
}

void AccountPageModel::markClosed() {
    m_closed = true;
    Q_EMIT closedChanged();
    onClosed();
}

} // namespace tavro::app
