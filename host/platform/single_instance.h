#pragma once
// One running instance per user. The first instance holds an exclusive lock on a per-user lock file for
// its whole life (the kernel releases it when the process ends, however it ends) and listens on a local
// socket beside it. A later start finds the lock taken, asks the first instance through the socket to
// bring its window to the front, and ends; none of its arguments are passed on.
//
// Both files live in a directory only the user can enter ($XDG_RUNTIME_DIR, else a private folder under
// the temporary directory whose owner and mode are checked). The first instance accepts exactly one
// request, "raise", from peers of the same user, and ignores anything else.

#include <QLocalServer>
#include <QObject>
#include <QString>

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
    // Second instance: asks the first to come to the front. True when the request was delivered.
    bool requestActivation(int timeoutMs);

    QString lockPath() const;
    QString socketPath() const;

Q_SIGNALS:
    void activationRequested();

private:
    void onConnection();

    QString m_directory;
    QString m_name;
    int m_lockFd = -1;
    QLocalServer m_server;
};

} // namespace ostrel::platform
