// The product starts with every kind of keyring trouble a desktop can have: a locked login collection, no
// login collection (the keyring asks for a password to create one), no keyring service on the bus, and
// no session bus at all. The keyring's prompts wait for an answer a remote cannot give (forever); the window
// must still come up, the settings working in plain. How fast it comes up is no part of this test: the
// secure store's own time limit is tested with fake time, and the limit here only bounds a hang.

#include "x_session.h"

#include <gtest/gtest.h>

#include <QDir>

namespace ostrel::testing {
namespace {

const QString kProduct = QStringLiteral(OSTREL_PRODUCT_EXE);
constexpr int kHangLimitMs = 60000;

enum class Keyring { Locked, MissingCollection, NoService, NoBus };

struct KeyringCase {
    const char *name;
    Keyring keyring;
};

void PrintTo(const KeyringCase &c, std::ostream *os) { *os << c.name; }

class KeyringStartTest : public ::testing::TestWithParam<KeyringCase> {
protected:
    // Starts the keyring daemon of the session in the state of the case; false when it cannot be had.
    bool prepareKeyring(XSession &session, Keyring keyring) {
        if (keyring == Keyring::Locked) {
            // A login collection made and unlocked once with a password, then a fresh daemon in its place
            // that has not been given the password: the collection is there, locked.
            const auto made = session.run(QStringLiteral("sh"),
                                          {QStringLiteral("-c"),
                                           QStringLiteral("printf secret | gnome-keyring-daemon --unlock "
                                                          "--components=secrets --daemonize")});
            if (made.exitCode != 0) return false;
            const QString keyrings = session.environment().value(QStringLiteral("HOME")) +
                                     QStringLiteral("/.local/share/keyrings/login.keyring");
            if (!session.waitUntil([&] { return QFile::exists(keyrings); }, kHangLimitMs)) return false;
        }
        if (keyring == Keyring::Locked || keyring == Keyring::MissingCollection) {
            QProcess *daemon = session.start(QStringLiteral("gnome-keyring-daemon"),
                                             {QStringLiteral("--replace"), QStringLiteral("--components=secrets"),
                                              QStringLiteral("--foreground")});
            if (!daemon) return false;
            // Ready once it owns the Secret Service name.
            return session.waitUntil([&] {
                return session.run(QStringLiteral("dbus-send"),
                                   {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                    QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                    QStringLiteral("org.freedesktop.DBus.GetNameOwner"),
                                    QStringLiteral("string:org.freedesktop.secrets")})
                           .exitCode == 0;
            }, kHangLimitMs);
        }
        return true;
    }
};

TEST_P(KeyringStartTest, TheWindowComesUpWhateverTheKeyring) {
    const KeyringCase c = GetParam();
    SessionOptions options;
    options.sessionBus = c.keyring != Keyring::NoBus;
    options.busActivation = c.keyring != Keyring::NoService;
    options.leaveBusAddressUnset = c.keyring == Keyring::NoBus;
    XSession session(options);
    ASSERT_TRUE(session.ok()) << session.error().toStdString();
    ASSERT_TRUE(prepareKeyring(session, c.keyring));

    QProcess *product = session.start(kProduct, {});
    ASSERT_NE(product, nullptr);
    const unsigned long window = session.waitForWindow(product->processId(), kHangLimitMs);
    ASSERT_NE(window, 0u) << product->readAllStandardError().toStdString();
    ASSERT_TRUE(session.waitUntil([&] { return session.mapState(window) == QLatin1String("IsViewable"); }, kHangLimitMs));
    EXPECT_EQ(product->state(), QProcess::Running);

    // The settings work this run, in plain: the box exists beside the others.
    const QString settings = session.environment().value(QStringLiteral("HOME")) +
                             QStringLiteral("/Documents/vantora_settings.sqlite");
    EXPECT_TRUE(QFile::exists(settings));
    QByteArray log;
    session.waitUntil([&] {
        product->waitForReadyRead(50);
        log += product->readAllStandardError();
        return log.contains("[HiveStorage] secure storage unavailable");
    }, kHangLimitMs);
    EXPECT_TRUE(log.contains("[HiveStorage] secure storage unavailable")) << log.toStdString();
    // (The keyring's prompt may hold the keyboard, so the session's end stops the program.)
}

INSTANTIATE_TEST_SUITE_P(Keyrings, KeyringStartTest,
                         ::testing::Values(KeyringCase{"LockedCollection", Keyring::Locked},
                                           KeyringCase{"MissingCollection", Keyring::MissingCollection},
                                           KeyringCase{"NoKeyringService", Keyring::NoService},
                                           KeyringCase{"NoSessionBus", Keyring::NoBus}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace ostrel::testing
