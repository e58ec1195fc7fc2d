#pragma once
// The native plug-ins the host registers with the UI engine once the application has started, in this
// order: deep-link reception, URL launching. (The OS secure store is the application's own: its stores
// reach the keyring themselves, so the host offers no second way to it.) Each is handed the engine's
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

// Deep-link reception: the link the program was started with, when its first argument is one, and the
// links later starts hand over (linkReceived). Links that arrive while nobody listens yet wait, a few at
// most, and reach the first listener to connect.
class DeepLinkPlugin final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUrl initialLink READ initialLink CONSTANT)
public:
    static constexpr int kMaxWaitingLinks = 8;

    explicit DeepLinkPlugin(const QStringList &arguments);
    QUrl initialLink() const { return m_initialLink; }
    // The deep link among the arguments: the first one, when it is a valid URI of the scheme.
    static QUrl linkIn(const QStringList &arguments);
    // Hands a link received while the program runs to the listeners.
    void deliver(const QUrl &link);

Q_SIGNALS:
    void linkReceived(const QUrl &link);

protected:
    void connectNotify(const QMetaMethod &signal) override;

private:
    void flush();

    QUrl m_initialLink;
    QList<QUrl> m_waiting;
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

// Registers the plug-ins in their order; gives the deep-link plug-in (owned by the engine).
DeepLinkPlugin *registerHostPlugins(QQmlEngine &engine, const QStringList &entryArguments);

} // namespace ostrel
