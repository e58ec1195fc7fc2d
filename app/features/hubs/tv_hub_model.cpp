/*
 * Keeps which tab is shown and which tabs have been built; QML reads both again on changed(), and
 * focus moves a frame later.
 */
#include "features/hubs/tv_hub_model.h"

namespace tavro::app {

// A count of 0 or less becomes 1, so the initial selection 0 is always in range.
TvHubModel::TvHubModel(AppContainer &container, int count, QObject *parent)
    : QObject(parent), m_container(container), m_count(std::max(1, count)) {}

QVariantList TvHubModel::builtTabs() const {
    QVariantList flags;
    for (int i = 0; i < m_count; ++i) flags.append(m_built.contains(i));
    return flags;
}

void TvHubModel::detach() {
    m_mounted = false;
    m_focusFrame.cancel();
}

void TvHubModel::selectSegment(int index) {
    if (index < 0 || index >= m_count) return;
    // Both tests are needed: a selected tab that is not yet built must still be built.
    if (index == m_selectedIndex && m_built.contains(index)) return;
    m_selectedIndex = index;
    m_built.insert(index);
    Q_EMIT changed();
}

void TvHubModel::focusActiveContent() {
    m_focusFrame = m_container.frames().afterNextFrame([this] {
        if (m_mounted) Q_EMIT contentFocusRequested(m_selectedIndex);
    });
}

} // namespace tavro::app
