/*
 * Makes host services available to QML by storing them as dynamic properties on the engine, beside
 * a list of their names. registerHostPlugins() is the entry point: it builds the two services and
 * returns the deep-link one, so that links arriving later can be given to deliver(). Links that
 * come before anyone listens wait in a queue, which the first connection to the signal empties.
 */
#include "plugins/host_plugins.h"

#include <QDesktopServices>
#include <QMetaMethod>

namespace ostrel {

void PluginRegistrar::publish(QObject *service) {
    // The engine becomes the owner and deletes the service with itself.
    service->setParent(&m_engine);
    m_engine.setProperty(("ostrel.plugin." + m_name).toUtf8().constData(), QVariant::fromValue(service));
    // property() returns a copy, so the extended list has to be written back.
    QStringList registered = m_engine.property("ostrel.plugins").toStringList();
    registered.append(m_name);
    m_engine.setProperty("ostrel.plugins", registered);
}

DeepLinkPlugin::DeepLinkPlugin(const QStringList &arguments) : m_initialLink(linkIn(arguments)) {}

QUrl DeepLinkPlugin::linkIn(const QStringList &arguments) {
    if (arguments.isEmpty()) return {};
    // Only the first argument is looked at; a link further along is ignored.
    const QUrl url(arguments.first(), QUrl::StrictMode);
    if (url.isValid() && url.scheme() == QLatin1String(kDeepLinkScheme)) return url;
    return {};
}

void DeepLinkPlugin::deliver(const QUrl &link) {
    if (isSignalConnected(QMetaMethod::fromSignal(&DeepLinkPlugin::linkReceived))) {
        Q_EMIT linkReceived(link);
        return;
    }
    // Once the queue is full, the newest link is dropped and the older ones are kept.
    if (m_waiting.size() < kMaxWaitingLinks) m_waiting.append(link);
}

void DeepLinkPlugin::connectNotify(const QMetaMethod &signal) {
    // After the connection is made: the new listener gets what waited.
    if (signal == QMetaMethod::fromSignal(&DeepLinkPlugin::linkReceived) && !m_waiting.isEmpty()) {
        QMetaObject::invokeMethod(this, &DeepLinkPlugin::flush, Qt::QueuedConnection);
    }
}

void DeepLinkPlugin::flush() {
    // The queue is emptied before emitting, so a second flush queued by another connection does
    // not deliver the same links twice.
    const QList<QUrl> waiting = std::exchange(m_waiting, {});
    for (const QUrl &link : waiting) Q_EMIT linkReceived(link);
}

UrlLauncherPlugin::UrlLauncherPlugin(Opener opener) : m_opener(std::move(opener)) {
    if (!m_opener) m_opener = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
}

bool UrlLauncherPlugin::canLaunch(const QUrl &url) {
    const QString scheme = url.scheme();
    if (!url.isValid()) return false;
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) return !url.host().isEmpty();
    return scheme == QLatin1String("mailto");
}

// The check comes first, so the opener is not called for a refused address.
bool UrlLauncherPlugin::launch(const QUrl &url) { return canLaunch(url) && m_opener(url); }

DeepLinkPlugin *registerHostPlugins(QQmlEngine &engine, const QStringList &entryArguments) {
    auto *links = new DeepLinkPlugin(entryArguments);
    PluginRegistrar(engine, QStringLiteral("deep_links")).publish(links);
    PluginRegistrar(engine, QStringLiteral("url_launcher")).publish(new UrlLauncherPlugin());
    return links;
}

} // namespace ostrel
