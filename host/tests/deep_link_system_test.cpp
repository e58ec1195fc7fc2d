// The sign-in deep link end to end: a second start of ostrel_tv opened with "zevozurezuz://auth?token=…"
// hands the link to the running instance over the single-instance socket. With no sign-in waiting the
// product ignores it; with the sign-in screen open (reached from the home with the remote's keys) it signs
// in with it. The account server is a fake on a loopback port, the keyring a private gnome-keyring-daemon;
// afterwards the token is in the keyring and in no file in the clear.

#include "core/accounts/testing/fake_account_server.h"
#include "probe_client.h"
#include "x_session.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>

namespace ostrel::testing {
namespace {

using tavro::app::testing::FakeAccountServer;

const QString kProduct = QStringLiteral(OSTREL_PRODUCT_EXE);
const QString kKeyringLookup = QStringLiteral(OSTREL_KEYRING_LOOKUP);
// The end-to-end tests' state probe, preloaded into the product: it tells what has the focus and what a
// property of an item on screen holds.
const QString kStateProbe = QStringLiteral(OSTREL_STATE_PROBE_LIB);
const QString kToken = QStringLiteral("link-token-5f3a9c2e7b");
const QJsonObject kUser{{"id", "u7"}, {"name", "Ann"}, {"email", "ann@example.com"}};

// A running program's output, read while this process keeps serving the fake account server.
class Output {
public:
    explicit Output(QProcess &process) : m_process(process) {}
    bool waitFor(const QByteArray &text, int timeoutMs = 20000) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            m_process.waitForReadyRead(10);
            m_seen += m_process.readAllStandardOutput();
            m_seen += m_process.readAllStandardError();
            if (m_seen.contains(text)) return true;
            if (m_process.state() == QProcess::NotRunning) return false;
        }
        return false;
    }
    const QByteArray &seen() const { return m_seen; }

private:
    QProcess &m_process;
    QByteArray m_seen;
};

class DeepLinkSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        session = std::make_unique<XSession>();
        ASSERT_TRUE(session->ok()) << session->error().toStdString();
        // An unlocked keyring that lives as long as the session: the password on its standard input.
        QProcess *keyring = session->start(QStringLiteral("gnome-keyring-daemon"),
                                           {QStringLiteral("--unlock"), QStringLiteral("--components=secrets"),
                                            QStringLiteral("--foreground")});
        ASSERT_NE(keyring, nullptr);
        keyring->write("deep-link-test");
        keyring->waitForBytesWritten(5000);
        keyring->closeWriteChannel();
        ASSERT_TRUE(session->waitUntil([&] {
            return session->run(QStringLiteral("dbus-send"),
                                {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                 QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                 QStringLiteral("org.freedesktop.DBus.GetNameOwner"),
                                 QStringLiteral("string:org.freedesktop.secrets")})
                       .exitCode == 0;
        }, 10000)) << keyring->readAllStandardError().toStdString();
        server.addSession(kToken, kUser);
        env.insert(QStringLiteral("TAVRO_ACCOUNT_BASE_URL"), server.origin());
    }
    // Starts `program`, waits for its window, and gives its output reader. With `probed` the state probe
    // answers inside it.
    QProcess *launch(const QString &program, bool probed = false) {
        QProcessEnvironment extra = env;
        if (probed) {
            extra.insert(QStringLiteral("LD_PRELOAD"), kStateProbe);
            extra.insert(QStringLiteral("TAVRO_E2E_PROBE"), probeSocket());
        }
        QProcess *process = session->start(program, {}, extra);
        if (!process) return nullptr;
        if (session->waitForWindow(process->processId()) == 0) return nullptr;
        return process;
    }
    // Presses X keys on the product's window as the remote does, one at a time.
    bool press(QProcess &process, const QStringList &keys, int delayMs = 12) {
        const unsigned long window = session->waitForWindow(process.processId(), 2000);
        if (window == 0) return false;
        QStringList arguments{QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window),
                              QStringLiteral("key"), QStringLiteral("--clearmodifiers"),
                              QStringLiteral("--delay"), QString::number(delayMs)};
        arguments += keys;
        return session->run(QStringLiteral("xdotool"), arguments).exitCode == 0;
    }
    QString probeSocket() const { return session->environment().value(QStringLiteral("HOME")) + QStringLiteral("/e2e-probe.sock"); }
    // The probe's answer to a query ("focus": the focused item and its ancestors, one "<type>\t<label>" a
    // line; "prop <Type> <name>").
    QString probe(const QString &query) const { return tavro::world::testing::askStateProbe(probeSocket(), query); }
    // The focused item's line ("<type>\t<label>") and whether the focus lies inside an item of `type`.
    QString focused() const { return probe(QStringLiteral("focus")).section(QLatin1Char('\n'), 0, 0); }
    bool focusInside(const QString &type) const {
        const QStringList chain = probe(QStringLiteral("focus")).split(QLatin1Char('\n'));
        return std::any_of(chain.begin(), chain.end(), [&](const QString &line) { return line.startsWith(type + QLatin1Char('\t')); });
    }
    // Polls the probe (serving the fake account server meanwhile) until `done` holds.
    bool waitUntil(const std::function<bool()> &done, int timeoutMs = 20000) {
        return session->waitUntil([&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return done();
        }, timeoutMs);
    }
    // One key, counted once the focus has moved.
    bool move(QProcess &process, const QString &key) {
        const QString before = focused();
        return press(process, {key}) && waitUntil([&] { return focused() != before; }, 5000);
    }
    // The window's picture under the build's screenshots/ folder.
    void screenshot(QProcess &process, const QString &name) {
        const unsigned long window = session->waitForWindow(process.processId(), 2000);
        QDir().mkpath(QStringLiteral(OSTREL_SCREENSHOT_DIR));
        session->run(QStringLiteral(OSTREL_GRAB_WINDOW),
                     {QString::number(window), QStringLiteral(OSTREL_SCREENSHOT_DIR "/") + name + QStringLiteral(".png")});
    }
    // A second start with the sign-in link: it hands the link over and ends with 0.
    void secondStartWithLink() {
        const auto second = session->run(kProduct, {QStringLiteral("zevozurezuz://auth/callback?token=") + kToken});
        EXPECT_EQ(second.exitCode, 0);
    }
    QString keyringEntry(const QString &name) {
        return QString::fromUtf8(session->run(kKeyringLookup, {name}).out).trimmed();
    }
    // Every file under the session's home that holds `secret` as it is.
    QStringList filesHolding(const QByteArray &secret) const {
        QStringList found;
        QDirIterator it(session->environment().value(QStringLiteral("HOME")), QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(secret)) found.append(file.fileName());
        }
        return found;
    }
    bool closeAndWait(QProcess &process) {
        const unsigned long window = session->waitForWindow(process.processId(), 2000);
        if (window) session->closeWindow(window);
        return process.waitForFinished(15000);
    }

    std::unique_ptr<XSession> session;
    FakeAccountServer server;
    QProcessEnvironment env;
};

TEST_F(DeepLinkSystemTest, ALinkWithNoSignInWaitingIsIgnored) {
    QProcess *first = launch(kProduct);
    ASSERT_NE(first, nullptr);
    Output output(*first);
    // The account state has settled (and links are listened to) before the link comes.
    ASSERT_TRUE(output.waitFor("[auth] account: signed out")) << output.seen().toStdString();
    secondStartWithLink();
    ASSERT_TRUE(output.waitFor("[auth] ignoring sign-in link zevozurezuz://auth/callback: no sign-in is waiting"))
        << output.seen().toStdString();
    EXPECT_TRUE(server.requestsTo(QStringLiteral("/api/auth/get-session")).isEmpty());
    EXPECT_FALSE(output.seen().contains(kToken.toUtf8()));
    EXPECT_TRUE(closeAndWait(*first));
    EXPECT_EQ(keyringEntry(QStringLiteral("auth_token")), QStringLiteral("none"));
}

TEST_F(DeepLinkSystemTest, ALinkWhileTheSignInScreenIsOpenSignsInAndTheTokenStaysInTheKeyring) {
    QProcess *first = launch(kProduct, true);
    ASSERT_NE(first, nullptr);
    Output output(*first);
    // After the splash a first start asks for a look: Back closes the prompt, and the home's entry of the
    // navigation has the focus.
    ASSERT_TRUE(output.waitFor("[nav] push dialog", 60000)) << output.seen().toStdString();
    ASSERT_TRUE(press(*first, {QStringLiteral("Escape")}));
    ASSERT_TRUE(output.waitFor("[nav] pop dialog")) << output.seen().toStdString();
    ASSERT_TRUE(output.waitFor("[auth] account: signed out")) << output.seen().toStdString();
    ASSERT_TRUE(waitUntil([&] { return focused() == QStringLiteral("TvFocusable\thome"); })) << focused().toStdString();
    // Down the navigation to Settings at its end, one key at a time (each counts once the focus has moved);
    // OK selects it and its content takes the focus: the account card, where OK opens the sign-in screen
    // (which asks the account server for a device code).
    for (int i = 0; i < 14 && focused() != QStringLiteral("TvFocusable\tsettings"); ++i)
        ASSERT_TRUE(move(*first, QStringLiteral("Down"))) << focused().toStdString();
    ASSERT_EQ(focused(), QStringLiteral("TvFocusable\tsettings"));
    ASSERT_TRUE(move(*first, QStringLiteral("Return"))) << focused().toStdString();
    ASSERT_TRUE(waitUntil([&] { return focusInside(QStringLiteral("SettingsCard")); })) << focused().toStdString();
    ASSERT_TRUE(press(*first, {QStringLiteral("Return")}));
    ASSERT_TRUE(output.waitFor("[nav] push auth")) << output.seen().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !server.requestsTo(QStringLiteral("/api/auth/device/code")).isEmpty(); }));
    // The picture once the page has the focus and the page stack's fade-in has ended.
    ASSERT_TRUE(waitUntil([&] {
        return focusInside(QStringLiteral("TvAuthScreen")) &&
               probe(QStringLiteral("prop StackView busy")) == QLatin1String("false");
    })) << focused().toStdString();
    screenshot(*first, QStringLiteral("accounts_product_sign_in"));
    secondStartWithLink();
    ASSERT_TRUE(output.waitFor("[auth] account: signed in")) << output.seen().toStdString();
    const auto sessions = server.requestsTo(QStringLiteral("/api/auth/get-session"));
    ASSERT_FALSE(sessions.isEmpty());
    EXPECT_EQ(sessions.last().header("Authorization"), "Bearer " + kToken.toUtf8());
    // The log names the link, never its token.
    EXPECT_FALSE(output.seen().contains(kToken.toUtf8())) << output.seen().toStdString();
    EXPECT_TRUE(closeAndWait(*first));

    EXPECT_EQ(keyringEntry(QStringLiteral("auth_token")), kToken);
    EXPECT_EQ(filesHolding(kToken.toUtf8()), QStringList());
    const QByteArray utf16(reinterpret_cast<const char *>(kToken.utf16()), kToken.size() * 2);
    EXPECT_EQ(filesHolding(utf16), QStringList());
}

} // namespace
} // namespace ostrel::testing
