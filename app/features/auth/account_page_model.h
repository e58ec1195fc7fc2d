#pragma once
// What the view models of the account pages share: a page closes itself once, through the page stack,
// and knows whether another route covers it (its poll timers stop while it is covered and when it has
// gone). A page that the user backed out of counts as closed from then on, even while its exit
// transition still shows it.

#include "core/navigation/navigator.h"

#include <QObject>
#include <QPointer>
#include <QVariant>

namespace tavro::app {

class AccountPageModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool closed READ closed NOTIFY closedChanged)
    Q_PROPERTY(bool covered READ covered NOTIFY coveredChanged)

public:
    explicit AccountPageModel(Navigator &navigator, QObject *parent = nullptr);

    bool closed() const { return m_closed; }
    bool covered() const { return m_covered; }

    // Closes the page without a result (Cancel).
    Q_INVOKABLE void cancel() { closePage(); }
    // Reads the stack once (after the page was pushed); later changes are followed by themselves.
    void followStack();

Q_SIGNALS:
    void closedChanged();
    void coveredChanged();

protected:
    // Closes the page with `result`, once; later calls do nothing.
    void closePage(const QVariant &result = {});
    // The page has been covered (true) or shown again (false).
    virtual void onCoveredChanged(bool /*covered*/) {}
    // The page has closed, whichever way: stop everything that runs.
    virtual void onClosed() {}

    Navigator &navigator() const { return m_navigator; }

    // The check after a wait: the model still exists and its page is still open.
    class Guard {
    public:
        explicit Guard(const AccountPageModel *page) : m_page(page) {}
        explicit operator bool() const { return m_page && !m_page->m_closed; }

    private:
        QPointer<const AccountPageModel> m_page;
    };
    Guard guard() const { return Guard(this); }

private:
    void markClosed();

    Navigator &m_navigator;
    bool m_closed = false;
    bool m_covered = false;
    bool m_seenOnStack = false;
};

} // namespace tavro::app
