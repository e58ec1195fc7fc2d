#pragma once
// Brings the host's deep links into the application: the link the program was started with and those that
// later starts of the program hand over, delivered to the accounts' link stream. The host registers its
// deep-link plug-in after the entry point returned, so the bridge looks for it on a later turn of the event
// loop (attach). Without the plug-in (a host that offers none) the application receives no links.

#include "core/auth/deep_links.h"
#include "core/logger.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

class QQmlEngine;

namespace tavro::app {

class DeepLinkBridge final : public QObject {
    Q_OBJECT
public:
    // The engine property under which the host publishes its deep-link plug-in.
    static constexpr char kPluginProperty[] = "ostrel.plugin.deep_links";

    DeepLinkBridge(QQmlEngine &engine, DeepLinkStream &stream, Logger log, QObject *parent = nullptr);
    // Connects to the host's plug-in and hands on the link the program was started with. False when the
    // host published none.
    bool attach();

public Q_SLOTS:
    void receive(const QUrl &link);

private:
    QPointer<QQmlEngine> m_engine;
    DeepLinkStream &m_stream;
    Logger m_log;
    bool m_attached = false;
};

} // namespace tavro::app
