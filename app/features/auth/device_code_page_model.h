#pragma once
// What the sign-in and AniList link screens share: a device code asked of the account server (loading,
// then the code or the failure text), shown as a QR code of the complete verification address and as
// the typed code, and a poll on the container's timers at the code's period. The poll stops while
// another route covers the page and for good when the page has gone; what a tick does is the page's.

#include "core/app_container.h"
#include "features/auth/account_page_model.h"

#include <QCoroTask>

#include <optional>

namespace tavro::app {

// One device-code grant, as either server hands it out.
struct DeviceGrant {
    QString deviceCode;
    QString userCode;
    QString verificationUri;
    QString verificationUriComplete;
    int interval = 3;

    template <typename Code>
    static DeviceGrant of(const Code &code) {
        return {code.deviceCode, code.userCode, code.verificationUri, code.verificationUriComplete, code.interval};
    }
};

class DeviceCodePageModel : public AccountPageModel {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // Why no code could be had; empty otherwise.
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool hasCode READ hasCode NOTIFY changed)
    // What the QR code encodes: the complete verification address.
    Q_PROPERTY(QString qrText READ qrText NOTIFY changed)
    Q_PROPERTY(QString verificationUri READ verificationUri NOTIFY changed)
    Q_PROPERTY(QString userCode READ userCode NOTIFY changed)
    Q_PROPERTY(bool polling READ polling NOTIFY changed)

public:
    using PollPeriod = int (*)(int intervalSeconds);
    // How long the pages' snack bars show.
    static constexpr int kSnackBarMs = 3000;

    bool loading() const { return m_loading; }
    QString error() const { return m_error.value_or(QString()); }
    bool hasCode() const { return m_grant.has_value(); }
    QString qrText() const { return m_grant ? m_grant->verificationUriComplete : QString(); }
    QString verificationUri() const { return m_grant ? m_grant->verificationUri : QString(); }
    QString userCode() const { return m_grant ? shownUserCode(m_grant->userCode) : QString(); }
    bool polling() const { return m_pollTimer.isActive(); }
    const std::optional<DeviceGrant> &grant() const { return m_grant; }
    // The period of the running poll in ms; 0 when none runs.
    int pollPeriodMs() const { return m_pollTimer.isActive() ? m_pollPeriodMs : 0; }

Q_SIGNALS:
    void changed();

protected:
    DeviceCodePageModel(AppContainer &container, PollPeriod period, QObject *parent);

    // Asks for a code with `request` (nothing: it failed): loading meanwhile, then the code and its poll,
    // or `failure` as the error. An answer for an earlier request, or one that comes after the page
    // closed, changes nothing.
    QCoro::Task<> requestCode(QCoro::Task<std::optional<DeviceGrant>> request, QString failure);
    void stopPolling();
    // A tick of the running poll.
    virtual void tick() = 0;
    // Whether the page still wants to poll (not once it has its answer).
    virtual bool wantsPolling() const = 0;
    virtual QString shownUserCode(const QString &userCode) const { return userCode; }

    void onCoveredChanged(bool covered) override;
    void onClosed() override;

    AppContainer &m_container;

private:
    void resumePolling();

    PollPeriod m_period;
    std::optional<DeviceGrant> m_grant;
    bool m_loading = true;
    std::optional<QString> m_error;
    TimerHandle m_pollTimer;
    int m_pollPeriodMs = 0;
    // Each code request takes a number; an answer for an older request is dropped.
    quint64 m_codeRequest = 0;
};

} // namespace tavro::app
