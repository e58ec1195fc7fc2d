// System tests of ostrel_tv: the real program in a private X session (Xvfb + openbox + D-Bus), driven and
// inspected from outside with the standard X11 tools. The probe product is the same program with a test
// build of the application module that reports what it receives.

#include "test_fonts.h"
#include "x_session.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QImage>

#include <optional>

namespace ostrel::testing {
namespace {

// Runs the host as separate processes and judges it by its output lines, exit codes and X11 window
// state. A test calls startSession with the options it needs, starts kProbe, and waits for lines
// such as "args" (the entry point has been reached) or "frame" before it looks at the window. That
// order keeps the checks from racing the start-up. Geometry and theme cases share the same fixture
// through parameterised subclasses, while small parsers turn the probe's text lines back into
// values.
const QString kProduct = QStringLiteral(OSTREL_PRODUCT_EXE);
const QString kProbe = QStringLiteral(OSTREL_PROBE_EXE);
const QString kNoModule = QStringLiteral(OSTREL_NO_MODULE_EXE);
const QString kFakePortal = QStringLiteral(OSTREL_FAKE_PORTAL);

// Fields 0 and 1 are the word "args" and the count, so decoding starts at 2. For example "args 2
// x61 x" gives "a" and an empty string. The count itself is not compared here; callers check it or
// the size of the list.
QStringList decodedArguments(const QByteArray &line) {
    // "args <n> x<hex> x<hex>...": the x keeps an empty argument visible.
    QList<QByteArray> fields = line.split(' ');
    QStringList out;
    // mid(1) drops the x. fromHex skips characters that are not hex digits, so a line end left on
    // the last field does no harm.
    for (qsizetype i = 2; i < fields.size(); ++i) out.append(QString::fromUtf8(QByteArray::fromHex(fields[i].mid(1))));
    return out;
}

// GoogleTest builds a new fixture object for each test, so no session, and none of the programs'
// state in it, carries over from one test to the next.
class HostSystemTest : public ::testing::Test {
protected:
    // Called by the tests rather than from SetUp because they differ in DPI, window manager and
    // session bus. Until it has run, m_session is null and session() must not be used.
    void startSession(SessionOptions options = {}) {
        m_session = std::make_unique<XSession>(options);
        ASSERT_TRUE(m_session->ok()) << m_session->error().toStdString();
    }
    XSession &session() { return *m_session; }
    std::unique_ptr<XSession> m_session;
};

// The first window is minimised so that the effect of the second start shows as a change of state,
// from Iconic back to Normal, and not as something that was already true.
TEST_F(HostSystemTest, SecondLaunchRestoresTheMinimisedFirstWindowAndExitsZero) {
    startSession();
    QProcess *first = session().start(kProbe, {QStringLiteral("first")});
    ASSERT_NE(first, nullptr);
    ASSERT_FALSE(waitForLine(*first, "frame").isEmpty());
    const unsigned long window = session().waitForWindow(first->processId());
    ASSERT_NE(window, 0u);
    session().run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QStringLiteral("--sync"), QString::number(window)});
    // Without this wait the later check for Normal could pass on the state from before the
    // minimising, and prove nothing.
    ASSERT_TRUE(session().waitUntil([&] { return session().wmState(window) == QLatin1String("Iconic"); }, 60000));

    QProcess *second = session().start(kProbe, {QStringLiteral("second"), QStringLiteral("zevozurezuz://auth?token=x")});
    ASSERT_NE(second, nullptr);
    // The second start hands over and ends; the limit only bounds a hang (its speed is no part of a test).
    ASSERT_TRUE(second->waitForFinished(60000));
    // An exit code only has a meaning after a normal exit, so the way the process ended is checked
    // along with it.
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    // The second start never loaded the application, and its arguments reached nobody.
    EXPECT_FALSE(second->readAllStandardOutput().contains("args"));

    EXPECT_TRUE(session().waitUntil([&] {
        return session().wmState(window) == QLatin1String("Normal") && session().mapState(window) == QLatin1String("IsViewable");
    }, 60000));
    // Raising and activating are separate things in X11: a window can be on top without having the
    // focus, so both are required.
    EXPECT_TRUE(session().waitUntil([&] { return session().topOfStack() == window && session().activeWindow() == window; }, 60000));
    // Gives output that the hand-over might wrongly cause a moment to arrive. The check below
    // relies on the first start's own "args" line having been consumed while waiting for "frame".
    first->waitForReadyRead(300);
    EXPECT_FALSE(first->readAllStandardOutput().contains("args"));
    EXPECT_EQ(first->state(), QProcess::Running);
}

// Sends six arguments, each for one rule: plain text, non-ASCII text, an empty argument, one over
// the length limit, one whose cut falls inside a surrogate pair, and one that is not valid UTF-8.
TEST_F(HostSystemTest, EntryPointReceivesTheArgumentsAsUtf8) {
    startSession({.windowManager = false, .sessionBus = false});
    const QString longAscii(40000, QLatin1Char('a'));
    // 32,766 units and then a pair of surrogates that the cut at 32,767 would split.
    const QString splitPair = QString(32766, QLatin1Char('b')) + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("tail");
    // The shell passes bytes that are not UTF-8 as the last argument.
    QProcess *probe = session().start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\" \"$(printf '\\377\\376abc')\""), kProbe,
         QStringLiteral("plain"), QString::fromUtf8("F\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC.mkv"), QString(),
         longAscii, splitPair});
    ASSERT_NE(probe, nullptr);
    const QByteArray line = waitForLine(*probe, "args ");
    ASSERT_FALSE(line.isEmpty());
    EXPECT_TRUE(line.startsWith("args 6 "));
    const QStringList received = decodedArguments(line);
    ASSERT_EQ(received.size(), 6);
    EXPECT_EQ(received[0], QStringLiteral("plain"));
    EXPECT_EQ(received[1], QString::fromUtf8("F\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC.mkv"));
    // QString compares null and empty as equal, so this asks only that the empty argument kept its
    // place in the list.
    EXPECT_EQ(received[2], QString());
    // Of the 40,000 characters the first 32,767 remain; the rest is cut off without an error.
    EXPECT_EQ(received[3], longAscii.left(32767));
    // A plain cut at 32,767 units would keep the 32,766 letters and half of the emoji. The whole
    // pair has to go, which leaves one unit less than the limit.
    EXPECT_EQ(received[4], QString(32766, QLatin1Char('b')));
    // Bytes that cannot be decoded give an empty argument instead of dropping it, so the count
    // stays at six and positions do not shift.
    EXPECT_EQ(received[5], QString());
}

// These are options that Qt applications normally take out of argv for themselves. They must reach
// the entry point unchanged and in order, and must have no effect on Qt.
TEST_F(HostSystemTest, QtTakesNoneOfTheProgramsArguments) {
    startSession({.windowManager = false, .sessionBus = false});
    const QStringList given{QStringLiteral("-platform"), QStringLiteral("bogus"), QStringLiteral("-style"),
                            QStringLiteral("x"), QStringLiteral("-reverse"), QStringLiteral("--geometry=1x1")};
    QProcess *probe = session().start(kProbe, given);
    ASSERT_NE(probe, nullptr);
    const QByteArray line = waitForLine(*probe, "args ");
    ASSERT_FALSE(line.isEmpty()) << probe->readAllStandardError().toStdString();
    EXPECT_EQ(decodedArguments(line), given);
    // If Qt had acted on "-platform bogus" the program could not have started its GUI, so a drawn
    // frame shows that the option was not obeyed.
    EXPECT_FALSE(waitForLine(*probe, "frame").isEmpty());
    EXPECT_EQ(probe->state(), QProcess::Running);
}

TEST_F(HostSystemTest, WithoutADisplayItSaysSoAndEndsWithOne) {
    startSession({.windowManager = false, .sessionBus = false});
    struct Case {
        const char *name;
        QString display, platform;
    };
    // An empty field means that the variable stays unset. The second case relies on no X server
    // running as display 93.
    for (const Case &c : {Case{"no DISPLAY", QString(), QString()},
                          Case{"a display nobody serves", QStringLiteral(":93"), QString()},
                          Case{"a platform Qt does not have", QString(), QStringLiteral("bogus")}}) {
        SCOPED_TRACE(c.name);
        QProcess p;
        QProcessEnvironment env = session().environment();
        // Both variables are taken out first; otherwise the session's working display would be
        // inherited and the cases would not fail.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (!c.display.isEmpty()) env.insert(QStringLiteral("DISPLAY"), c.display);
        if (!c.platform.isEmpty()) env.insert(QStringLiteral("QT_QPA_PLATFORM"), c.platform);
        p.setProcessEnvironment(env);
        p.start(kProbe, {});
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 1);
        const QByteArray err = p.readAllStandardError();
        // The message has to name the program and mention the display in all three cases,
        // including the one where only the platform name is wrong.
        EXPECT_TRUE(err.contains("ostrel_tv: ") && err.contains("display")) << err.toStdString();
        EXPECT_FALSE(p.readAllStandardOutput().contains("args"));
    }
}

// Covers the time between the first start's entry into the application and its first frame: the
// second start must already find an instance to hand over to.
TEST_F(HostSystemTest, ASecondLaunchDuringStartUpIsHeardAndTheWindowComesUpInFront) {
    startSession({.windowManager = true, .sessionBus = false});
    QProcessEnvironment slow;
    // Holds the first start in its entry point for 2.5 seconds, to leave room for the second start
    // to run meanwhile.
    slow.insert(QStringLiteral("PROBE_ENTRY_DELAY_MS"), QStringLiteral("2500"));
    QProcess *first = session().start(kProbe, {}, slow);
    ASSERT_NE(first, nullptr);
    ASSERT_FALSE(waitForLine(*first, "args").isEmpty());  // the application is starting

    QProcess *second = session().start(kProbe, {QStringLiteral("second")});
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(second->waitForFinished(5000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(second->readAllStandardError().contains("asked to come to the front"));

    ASSERT_FALSE(waitForLine(*first, "frame").isEmpty());
    const unsigned long window = session().waitForWindow(first->processId());
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(session().waitUntil([&] { return session().activeWindow() == window; }));
    EXPECT_EQ(first->state(), QProcess::Running);
}

struct GeometryCase {
    int dpi;
    XSession::Geometry expected;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter in its
// messages, so it has to stay in the namespace of GeometryCase.
void PrintTo(const GeometryCase &c, std::ostream *os) { *os << c.dpi << " DPI"; }

class HostGeometryTest : public HostSystemTest, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(HostGeometryTest, WindowGeometryScalesWithTheScreenDpi) {
    startSession({.dpi = GetParam().dpi, .windowManager = true, .sessionBus = false});
    QProcess *probe = session().start(kProbe, {});
    ASSERT_NE(probe, nullptr);
    ASSERT_FALSE(waitForLine(*probe, "frame").isEmpty());
    const unsigned long window = session().waitForWindow(probe->processId());
    ASSERT_NE(window, 0u);
    // The window manager places the window after it is mapped (reparenting moves it): wait for the
    // placement to settle at the expected geometry, and report the last one seen if it never does.
    const auto e = GetParam().expected;
    XSession::Geometry g{};
    // The result is left unchecked on purpose: g keeps the last geometry read, and the four
    // expectations below then tell which value is off.
    session().waitUntil([&] {
        g = session().geometry(window);
        return g.x == e.x && g.y == e.y && g.width == e.width && g.height == e.height;
    }, 60000);
    EXPECT_EQ(g.x, e.x);
    EXPECT_EQ(g.y, e.y);
    EXPECT_EQ(g.width, e.width);
    EXPECT_EQ(g.height, e.height);
}

// The expected values are the 96 DPI ones times dpi / 96. At 120 DPI the factor is 1.25: 1280x720
// becomes 1600x900, and the position 12.5 becomes 12. At 144 DPI it is 1.5, giving 15 and
// 1920x1080.
INSTANTIATE_TEST_SUITE_P(Dpi, HostGeometryTest,
                         ::testing::Values(GeometryCase{96, {10, 10, 1280, 720}}, GeometryCase{120, {12, 12, 1600, 900}},
                                           GeometryCase{144, {15, 15, 1920, 1080}}),
                         [](const auto &info) { return std::to_string(info.param.dpi); });

struct ThemeCase {
    // Also becomes the end of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char *name;
    std::optional<int> portalScheme;  // nullopt: no portal on the bus
    // nullopt means that the window must not carry the property at all, which differs from an
    // empty value.
    std::optional<QByteArray> expected;
};

void PrintTo(const ThemeCase &c, std::ostream *os) { *os << c.name; }

class HostThemeTest : public HostSystemTest, public ::testing::WithParamInterface<ThemeCase> {};

TEST_P(HostThemeTest, TitleBarVariantFollowsTheColourScheme) {
    startSession({.windowManager = false, .sessionBus = true});
    // The portal has to be on the bus before the probe starts, so that a preference read at
    // start-up finds it; hence the wait for "ready".
    if (GetParam().portalScheme) {
        QProcess *portal = session().start(kFakePortal, {QString::number(*GetParam().portalScheme)});
        ASSERT_NE(portal, nullptr);
        ASSERT_FALSE(waitForLine(*portal, "ready").isEmpty());
    }
    QProcess *probe = session().start(kProbe, {});
    ASSERT_NE(probe, nullptr);
    ASSERT_FALSE(waitForLine(*probe, "frame").isEmpty());
    const unsigned long window = session().waitForWindow(probe->processId());
    ASSERT_NE(window, 0u);
    const QString property = QStringLiteral("_GTK_THEME_VARIANT");
    if (GetParam().expected) {
        // The variant may be set some time after the first frame, so it is polled for.
        EXPECT_TRUE(session().waitUntil([&] { return session().stringProperty(window, property) == GetParam().expected; }));
    } else {
        QThread::msleep(500);  // the portal read has long failed by now
        EXPECT_EQ(session().stringProperty(window, property), std::nullopt);
    }
}

// A preference of 0 gives light just as 2 does. The value 7 is answered by the portal but leaves
// the property unset, the same result as having no portal.
INSTANTIATE_TEST_SUITE_P(Schemes, HostThemeTest,
                         ::testing::Values(ThemeCase{"PreferDark", 1, QByteArray("dark")},
                                           ThemeCase{"PreferLight", 2, QByteArray("light")},
                                           ThemeCase{"NoPreference", 0, QByteArray("light")},
                                           ThemeCase{"NoPortal", std::nullopt, std::nullopt},
                                           ThemeCase{"UnknownValue", 7, std::nullopt}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(HostSystemTest, TitleBarVariantFollowsAThemeChangeWhileRunning) {
    startSession({.windowManager = false, .sessionBus = true});
    QProcess *portal = session().start(kFakePortal, {QStringLiteral("1")});
    ASSERT_NE(portal, nullptr);
    ASSERT_FALSE(waitForLine(*portal, "ready").isEmpty());
    QProcess *probe = session().start(kProbe, {});
    ASSERT_FALSE(waitForLine(*probe, "frame").isEmpty());
    const unsigned long window = session().waitForWindow(probe->processId());
    const QString property = QStringLiteral("_GTK_THEME_VARIANT");
    // Establishes dark as the starting point, so the first change below, to light, is a real one.
    ASSERT_TRUE(session().waitUntil([&] { return session().stringProperty(window, property) == QByteArray("dark"); }));
    // Each step asks for the opposite of the current variant, so a wait cannot succeed on the
    // value left by the step before.
    for (const auto &[scheme, expected] : {std::pair{2, "light"}, std::pair{1, "dark"}}) {
        // With --print-reply dbus-send waits for the answer, so exit code 0 means that the portal
        // has handled the call, and with it emitted SettingChanged.
        const auto sent = session().run(QStringLiteral("dbus-send"),
                                        {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                         QStringLiteral("--dest=org.freedesktop.portal.Desktop"),
                                         QStringLiteral("/org/freedesktop/portal/desktop"),
                                         QStringLiteral("org.tavro.test.PortalControl.SetColorScheme"),
                                         QStringLiteral("uint32:%1").arg(scheme)});
        ASSERT_EQ(sent.exitCode, 0);
        EXPECT_TRUE(session().waitUntil([&] { return session().stringProperty(window, property) == QByteArray(expected); }))
            << expected;
    }
}

TEST_F(HostSystemTest, WindowIsNotMappedBeforeTheApplicationIsReady) {
    startSession({.windowManager = true, .sessionBus = false});
    QProcessEnvironment slow;
    slow.insert(QStringLiteral("PROBE_ENTRY_DELAY_MS"), QStringLiteral("1500"));
    QProcess *probe = session().start(kProbe, {}, slow);
    ASSERT_NE(probe, nullptr);
    ASSERT_FALSE(waitForLine(*probe, "args").isEmpty());  // the entry point is running (and sleeping)
    const unsigned long window = session().waitForWindow(probe->processId(), 1000);
    ASSERT_NE(window, 0u);  // the window exists ...
    EXPECT_EQ(session().mapState(window), QStringLiteral("IsUnMapped"));  // ... but nobody sees it yet
    ASSERT_FALSE(waitForLine(*probe, "frame").isEmpty());
    // Read once, without polling: by the time the probe reports a frame the window must already be
    // viewable.
    EXPECT_EQ(session().mapState(window), QStringLiteral("IsViewable"));
}

TEST_F(HostSystemTest, ExitCodes) {
    startSession({.windowManager = true, .sessionBus = false});
    // Without the application module, or when it refuses to start: exit 1.
    QProcess *missing = session().start(kNoModule, {});
    ASSERT_TRUE(missing->waitForFinished(10000));
    EXPECT_EQ(missing->exitCode(), 1);
    // Here the module is present but its entry point reports failure, a different path from the
    // missing module with the same exit code.
    QProcessEnvironment failing;
    failing.insert(QStringLiteral("PROBE_FAIL"), QStringLiteral("1"));
    QProcess *refused = session().start(kProbe, {}, failing);
    ASSERT_TRUE(refused->waitForFinished(10000));
    EXPECT_EQ(refused->exitCode(), 1);

    // A normal run registers the plug-ins in their order; closing the window ends it with 0.
    QProcess *probe = session().start(kProbe, {});
    ASSERT_FALSE(waitForLine(*probe, "frame").isEmpty());
    EXPECT_EQ(waitForLine(*probe, "plugins"), QByteArray("plugins deep_links,url_launcher"));
    const unsigned long window = session().waitForWindow(probe->processId());
    ASSERT_TRUE(session().closeWindow(window));
    ASSERT_TRUE(probe->waitForFinished(10000));
    EXPECT_EQ(probe->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe->exitCode(), 0);
}

struct FontLine {
    double width = 0;
    QString family;
};

// For "font 120.5 Some Sans" the first five characters go, the next space ends the width 120.5,
// and everything after it is the family. An empty line gives width 0 and an empty family, which
// the caller can test for.
FontLine fontLine(const QByteArray &line) {
    // "font <width> <family, may hold spaces>"
    const QByteArray rest = line.mid(5);
    const qsizetype space = rest.indexOf(' ');
    return {rest.left(space).toDouble(), QString::fromUtf8(rest.mid(space + 1))};
}

TEST_F(HostSystemTest, AFontInstalledWhileRunningReachesTheApplication) {
    startSession({.windowManager = false, .sessionBus = false});
    // The user's font folder, and the data folder it lies in, do not exist when the program starts.
    const QString dataHome = session().environment().value(QStringLiteral("HOME")) + QStringLiteral("/data");
    QProcessEnvironment env;
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    env.insert(QStringLiteral("PROBE_FONT_FAMILY"), kUninstalledFamily);
    QProcess *probe = session().start(kProbe, {}, env);
    ASSERT_NE(probe, nullptr);
    const FontLine before = fontLine(waitForLine(*probe, "font "));
    ASSERT_FALSE(before.family.isEmpty());
    // Also guards the test's premise: were the family already installed, the later change could
    // not be told from the starting state.
    ASSERT_NE(before.family, kUninstalledFamily);  // drawn in the fallback

    ASSERT_TRUE(writeUninstalledFamilyFont(dataHome + QStringLiteral("/fonts/zqxjkv/ZqxjkvSansMono.ttf")));
    // The text is laid out again in the new family (monospaced, so of another width) and drawn.
    std::optional<FontLine> after;
    QDeadlineTimer deadline(15000);
    // Each pass waits only for the time that is left, so lines still drawn in the fallback are
    // skipped without stretching the total beyond 15 seconds.
    while (!deadline.hasExpired()) {
        const QByteArray line = waitForLine(*probe, "font ", int(deadline.remainingTime()));
        if (line.isEmpty()) break;
        const FontLine seen = fontLine(line);
        // The family alone is not enough: a changed width shows that the text was measured again
        // and not just drawn with the old layout.
        if (seen.family == kUninstalledFamily && seen.width != before.width) {
            after = seen;
            break;
        }
    }
    EXPECT_TRUE(after.has_value()) << "the application never drew the new family";
    EXPECT_EQ(probe->state(), QProcess::Running);
}

} // namespace
} // namespace ostrel::testing
