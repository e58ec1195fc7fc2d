#include "plugins/host_plugins.h"

#include <QDesktopServices>

#include <qt6keychain/keychain.h>

namespace ostrel {

void PluginRegistrar::publish(QObject *service) {
    service->setParent(&m_engine);
    m_engine.setProperty(("ostrel.plugin." + m_name).toUtf8().constData(), QVariant::fromValue(service));
    QStringList registered = m_engine.property("ostrel.plugins").toStringList();
    registered.append(m_name);
    m_engine.setProperty("ostrel.plugins", registered);
}

DeepLinkPlugin::DeepLinkPlugin(const QStringList &arguments) {
    if (arguments.isEmpty()) return;
    const QUrl url(arguments.first(), QUrl::StrictMode);
    if (url.isValid() && url.scheme() == QLatin1String(kDeepLinkScheme)) m_initialLink = url;
}

int SecureStoragePlugin::read(const QString &key) {
    const int id = m_nextId++;
    auto *job = new QKeychain::ReadPasswordJob(m_service, this);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    connect(job, &QKeychain::Job::finished, this, [this, id, job] {
        if (job->error() == QKeychain::EntryNotFound) {
            Q_EMIT readFinished(id, false, QString(), QString());
        } else if (job->error() != QKeychain::NoError) {
            Q_EMIT readFinished(id, false, QString(), job->errorString());
        } else {
            Q_EMIT readFinished(id, true, job->textData(), QString());
        }
    });
    job->start();
    return id;
}

int SecureStoragePlugin::write(const QString &key, const QString &value) {
    const int id = m_nextId++;
    auto *job = new QKeychain::WritePasswordJob(m_service, this);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->setTextData(value);
    connect(job, &QKeychain::Job::finished, this, [this, id, job] {
        Q_EMIT writeFinished(id, job->error() == QKeychain::NoError ? QString() : job->errorString());
    });
    job->start();
    return id;
}

int SecureStoragePlugin::remove(const QString &key) {
    const int id = m_nextId++;
    auto *job = new QKeychain::DeletePasswordJob(m_service, this);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    connect(job, &QKeychain::Job::finished, this, [this, id, job] {
        const bool ok = job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
        Q_EMIT removeFinished(id, ok ? QString() : job->errorString());
    });
    job->start();
    return id;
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

bool UrlLauncherPlugin::launch(const QUrl &url) { return canLaunch(url) && m_opener(url); }

void registerHostPlugins(QQmlEngine &engine, const QStringList &entryArguments) {
    PluginRegistrar(engine, QStringLiteral("deep_links")).publish(new DeepLinkPlugin(entryArguments));
    PluginRegistrar(engine, QStringLiteral("secure_storage")).publish(new SecureStoragePlugin(QStringLiteral("TavroTV")));
    PluginRegistrar(engine, QStringLiteral("url_launcher")).publish(new UrlLauncherPlugin());
}

} // namespace ostrel
