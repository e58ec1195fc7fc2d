#pragma once
// The state of a grouped hub (Catalog, Library, Live): which tab is shown, which tabs have been built
// (a tab is built the first time its segment is chosen and then kept, with its data, scroll position and
// selection), and the focus hand-over from the segment bar into the shown tab after the frame that
// builds it. "Mounted" is the time between attach() and detach(); the hand-over re-checks it.

#include "core/app_container.h"

#include <QObject>
#include <QSet>
#include <QVariantList>

namespace tavro::app {

class TvHubModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count READ count CONSTANT)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY changed)
    // One flag per tab: built (and kept).
    Q_PROPERTY(QVariantList builtTabs READ builtTabs NOTIFY changed)

public:
    TvHubModel(AppContainer &container, int count, QObject *parent = nullptr);

    int count() const { return m_count; }
    int selectedIndex() const { return m_selectedIndex; }
    QVariantList builtTabs() const;
    bool isBuilt(int index) const { return m_built.contains(index); }

    Q_INVOKABLE void attach() { m_mounted = true; }
    Q_INVOKABLE void detach();
    // A segment was pressed: show its tab (built now if it was not). Focus does not move.
    Q_INVOKABLE void selectSegment(int index);
    // Down on the bar: after the frame, the shown tab's content is asked to take the focus.
    Q_INVOKABLE void focusActiveContent();

Q_SIGNALS:
    void changed();
    // Move the focus from the selected segment into tab `index`.
    void contentFocusRequested(int index);

private:
    AppContainer &m_container;
    int m_count;
    int m_selectedIndex = 0;
    QSet<int> m_built{0};
    bool m_mounted = false;
    TimerHandle m_focusFrame;
};

} // namespace tavro::app
