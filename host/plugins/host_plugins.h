#pragma once
// The native plug-ins the host registers with the UI engine once the application has started, in this
// order: deep-link reception, the OS-protected secure storage, URL launching. Each is handed the engine's
// registrar for its own name; a registrar publishes the plug-in's service object on the engine, where the
// application finds it as the engine property "ostrel.plugin.<name>". The engine property
// "ostrel.plugins" lists the registered names in registration order.

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace ostrel {

class PluginRegistrar {
public:
    PluginRegistrar(QQmlEngine &engine, QString name) : m_engine(engine), m_name(std::move(name)) {}
    // Makes `service` (owned by the engine from now on) available to the application.
    void publish(QObject *service);
    const QString &name() const { return m_name; }

private:
    QQmlEngine &m_engine;
    QString m_name;
};

// The scheme of the application's deep links.
inline constexpr char kDeepLinkScheme[] = "zevozurezuz";

// Deep-link reception: the link the program was started with, when its first argument is one.
class DeepLinkPlugin final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUrl initialLink READ initialLink CONSTANT)
public:
    explicit DeepLinkPlugin(const QStringList &arguments);
    QUrl initialLink() const { return m_initialLink; }

Q_SIGNALS:
    void linkReceived(const QUrl &link);

private:
    QUrl m_initialLink;
};

// Secure storage in the desktop's secret service (never a plain file: there is no insecure fallback).
// Results arrive through the signals with the request id the call returned.
class SecureStoragePlugin final : public QObject {
    Q_OBJECT
public:
    explicit SecureStoragePlugin(QString service) : m_service(std::move(service)) {}
    Q_INVOKABLE int read(const QString &key);
    Q_INVOKABLE int write(const QString &key, const QString &value);
    Q_INVOKABLE int remove(const QString &key);

Q_SIGNALS:
    // `found` is false when the key holds nothing; `error` is empty on success.
    void readFinished(int id, bool found, const QString &value, const QString &error);
    void writeFinished(int id, const QString &error);
    void removeFinished(int id, const QString &error);

private:
    QString m_service;
    int m_nextId = 1;
};

// URL launching: hands web and mail links to the desktop; any other scheme is refused, so text from
// outside can never start an arbitrary handler.
class UrlLauncherPlugin final : public QObject {
    Q_OBJECT
public:
    using Opener = std::function<bool(const QUrl &)>;
    explicit UrlLauncherPlugin(Opener opener = {});
    Q_INVOKABLE static bool canLaunch(const QUrl &url);
    Q_INVOKABLE bool launch(const QUrl &url);

private:
    Opener m_opener;
};

// Registers the three plug-ins in their order.
void registerHostPlugins(QQmlEngine &engine, const QStringList &entryArguments);

} // namespace ostrel
