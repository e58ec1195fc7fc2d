#pragma once
// One running instance per user. The first instance holds an exclusive lock on a per-user lock file for
// its whole life (the kernel releases it when the process ends, however it ends) and listens on a local
// socket beside it. A later start finds the lock taken, asks the first instance through the socket to
// bring its window to the front, and ends. Of its arguments only an application deep link is passed on
// (a sign-in or link callback opened from a browser); nothing else is.
//
// Both files live in a directory only the user can enter ($XDG_RUNTIME_DIR, else a private folder under
// the temporary directory whose owner and mode are checked). The first instance accepts one request per
// connection from peers of the same user: "raise\n", or "link <URI>\n" with an ASCII URI of the deep-link
// scheme (at most kMaxLinkBytes), which also raises the window. Anything else is ignored.

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QUrl>

namespace ostrel::platform {

class SingleInstance final : public QObject {
    Q_OBJECT
public:
    enum class Role {
        First,       // holds the lock and listens
        Second,      // another instance holds the lock
        Unguarded,   // the lock could not be created: run as a first instance without the guarantee
    };

    // The per-user directory for the lock and the socket; empty when no safe one can be had.
    static QString defaultDirectory();

    SingleInstance(QString directory, QString name, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock. Call startListening() once the application object exists.
    Role acquire();
    void startListening();
    static constexpr qsizetype kMaxLinkBytes = 8192;

    // Second instance: asks the first to come to the front, handing it `link` when one is given (a link
    // of another scheme, or a longer one, is not sent). True when the request was delivered.
    bool requestActivation(int timeoutMs, const QUrl &link = {});
    // The scheme whose links the first instance takes.
    void setLinkScheme(QString scheme) { m_linkScheme = std::move(scheme); }

    QString lockPath() const;
    QString socketPath() const;

Q_SIGNALS:
    void activationRequested();
    // A later start was opened with this deep link.
    void linkReceived(const QUrl &link);

private:
    void onConnection();
    void onRequest(const QByteArray &line);

    QString m_directory;
    QString m_name;
    int m_lockFd = -1;
    QLocalServer m_server;
    QString m_linkScheme = QStringLiteral("zevozurezuz");
};

} // namespace ostrel::platform
