#pragma once
// The behaviour behind `TvFocusable` (QML type `TvFocusableBase`): activation and edge keys, focus and
// hover state, and scrolling itself into view when it gains focus. The look (scale, border, glow) is the
// QML component's.
//
// Keys: only key-downs count. OK, Enter, Space and numeric-pad Enter emit `pressed` and are consumed even
// when nothing listens, so an ancestor never sees OK on a control that does nothing. An arrow is consumed
// only when its signal has a handler (`onArrowLeft: …`); otherwise it travels on to the directional focus
// move. Repeats and releases always travel on.

#include <QPointer>
#include <QQuickItem>

namespace tavro::app::ui {

// `autofocus`: the control is the first focus of its region (the focus scopes around it that nothing else
// holds focus in); it takes the active focus at once only when such a scope has it (as a new entry of a
// focused navigation does), and otherwise when its region gets it.
class TvFocusableItem : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(bool autofocus READ autofocus WRITE setAutofocus NOTIFY autofocusChanged)
    Q_PROPERTY(bool revealOnFocus READ revealOnFocus WRITE setRevealOnFocus NOTIFY revealOnFocusChanged)
    Q_PROPERTY(QQuickItem *revealContext READ revealContext WRITE setRevealContext NOTIFY revealContextChanged)
    Q_PROPERTY(bool focused READ focused NOTIFY focusedChanged)
    Q_PROPERTY(bool hovered READ hovered NOTIFY hoveredChanged)
    Q_PROPERTY(bool clickable READ clickable NOTIFY clickableChanged)

public:
    static constexpr int kRevealMs = 240;

    explicit TvFocusableItem(QQuickItem *parent = nullptr);

    bool autofocus() const { return m_autofocus; }
    void setAutofocus(bool on);
    bool revealOnFocus() const { return m_revealOnFocus; }
    void setRevealOnFocus(bool on);
    QQuickItem *revealContext() const { return m_revealContext; }
    void setRevealContext(QQuickItem *item);
    bool focused() const { return m_focused; }
    bool hovered() const { return m_hovered; }
    bool clickable() const { return m_clickable; }

    // Scrolls `item` to the centre of every flickable around it (animated unless motion is reduced).
    static void revealInScrollables(QQuickItem *item, int durationMs);

Q_SIGNALS:
    void pressed();
    void focusChange(bool focused);
    void arrowLeft();
    void arrowRight();
    void arrowUp();
    void arrowDown();
    void autofocusChanged();
    void revealOnFocusChanged();
    void revealContextChanged();
    void focusedChanged();
    void hoveredChanged();
    void clickableChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void hoverEnterEvent(QHoverEvent *event) override;
    void hoverLeaveEvent(QHoverEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

private:
    void takeAutofocus();
    void setHovered(bool on);
    void updateClickable();
    int revealDurationMs() const;

    bool m_autofocus = false;
    bool m_revealOnFocus = true;
    QPointer<QQuickItem> m_revealContext;
    bool m_focused = false;
    bool m_hovered = false;
    bool m_clickable = false;
};

} // namespace tavro::app::ui
