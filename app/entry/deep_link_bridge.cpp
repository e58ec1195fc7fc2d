/*
 * Passes links from a plug-in object, found through an engine property, to the link stream;
 * attach() sends the starting link down the same receive() path as later ones.
 */
#include "entry/deep_link_bridge.h"

#include <QQmlEngine>

namespace tavro::app {

DeepLinkBridge::DeepLinkBridge(QQmlEngine &engine, DeepLinkStream &stream, Logger log, QObject *parent)
    : QObject(parent), m_engine(&engine), m_stream(stream), m_log(std::move(log)) {}

bool DeepLinkBridge::attach() {
    if (m_attached) return true;
    QObject *plugin = m_engine ? m_engine->property(kPluginProperty).value<QObject *>() : nullptr;
    if (!plugin || !connect(plugin, SIGNAL(linkReceived(QUrl)), this, SLOT(receive(QUrl)))) {
        m_log.debug(QStringLiteral("[main] the host offers no deep links; sign-in links will not arrive"));
        return false;
    }
    // Set only once the connection exists, so a failed call can be repeated, while a call after
    // success neither connects twice nor delivers the starting link again.
    m_attached = true;
    const QUrl initial = plugin->property("initialLink").toUrl();
    if (initial.isValid() && !initial.isEmpty()) receive(initial);
    return true;
}

void DeepLinkBridge::receive(const QUrl &link) {
    m_log.debug(QStringLiteral("[main] deep link received: ") + describeDeepLink(link));
    m_stream.deliver(link);
}

} // namespace tavro::app
