// Renders the settings hub per section, the theme prompt with its five miniatures, the update dialog in
// each state and the share and community dialogs, dark and light, English and Vietnamese, to PNG files
// in the build folder (`make screenshots`), for a look at them by eye.

#include "features/settings/tests/settings_scene.h"
#include "ui/fonts/app_fonts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using testing::SettingsScene;

struct Look {
    bool dark;
    const char *locale;
    QString suffix() const {
        return QStringLiteral("%1_%2").arg(QLatin1String(dark ? "dark" : "light"), QLatin1String(locale));
    }
    AppSettings settings() const { return AppSettings{}.withIsDarkMode(dark).withLocaleCode(QString::fromLatin1(locale)); }
};
constexpr Look kLooks[] = {{true, "en"}, {false, "vi"}, {false, "en"}, {true, "vi"}};

class SettingsScreenshots : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        testing::FakeApp app;
        ui::registerAppFonts(QStringLiteral(TAVRO_FONTS_DIR), app.container.log());
        QDir().mkpath(dir());
    }
    static QString dir() { return QStringLiteral(TAVRO_SCREENSHOT_DIR); }
    static void save(SettingsScene &s, const QString &name) {
        s.frame();
        const QImage image = s.scene->window().grabWindow();
        ASSERT_FALSE(image.isNull());
        const QString file = dir() + QStringLiteral("/settings_") + name + QStringLiteral(".png");
        ASSERT_TRUE(image.save(file));
        std::printf("screenshot: %s\n", qPrintable(file));
    }
    static void scrollTo(SettingsScene &s, const char *card) {
        QQuickItem *item = s.item(QString::fromLatin1(card));
        ASSERT_TRUE(item) << card;
        item->forceActiveFocus();
        // Jump, not animate: the reveal scrolls the list to the focused card.
        QQuickItem *list = s.item(QStringLiteral("settings-list"));
        const QPointF at = item->mapToItem(list->childItems().value(0), QPointF(0, 0));
        const double max = std::max(0.0, list->property("contentHeight").toDouble() - list->height());
        list->setProperty("contentY", std::clamp(at.y() - 80, 0.0, max));
        s.frame();
    }
};

TEST_F(SettingsScreenshots, ScreenPerSection) {
    for (const Look &look : kLooks) {
        SettingsScene s(look.settings());
        s.openSettings();
        save(s, QStringLiteral("account_") + look.suffix());
        scrollTo(s, "settings-theme-0");
        save(s, QStringLiteral("appearance_") + look.suffix());
        scrollTo(s, "settings-card-preferredServer");
        save(s, QStringLiteral("playback_") + look.suffix());
        scrollTo(s, "settings-card-checkUpdates");
        save(s, QStringLiteral("updates_") + look.suffix());
    }
    // Signed in and linked, with a message bar.
    SettingsAccountState account;
    account.signedIn = true;
    account.userName = QStringLiteral("Ana Lima");
    account.userEmail = QStringLiteral("ana@example.com");
    account.lastSyncedAt = QDateTime(QDate(2026, 3, 1), QTime(9, 5)).toMSecsSinceEpoch();
    account.anilistLinked = true;
    account.anilistViewerName = QStringLiteral("kuro");
    SettingsScene s(kLooks[0].settings().withAutoSelectFastestStream(false));
    s.world.account.holder.set(account);
    s.openSettings();
    save(s, QStringLiteral("account_signed_in_dark_en"));
    s.world.serveManifest(R"({"version": "1.6.1", "buildNumber": 15})");
    scrollTo(s, "settings-card-checkUpdates");
    s.press(Qt::Key_Return);
    ASSERT_TRUE(s.world.waitFor([&] { return !s.item(QStringLiteral("settings-message"))->property("text").toString().isEmpty(); }));
    save(s, QStringLiteral("updates_up_to_date_dark_en"));
}

TEST_F(SettingsScreenshots, ThemePromptWithFiveMiniatures) {
    for (const Look &look : kLooks) {
        SettingsScene s(look.settings());
        s.world.services->requestThemePrompt();
        s.press(Qt::Key_Right);
        s.press(Qt::Key_Right);
        s.press(Qt::Key_Return);  // Broadcast Deck selected
        s.press(Qt::Key_Right);   // Ambient Stage previewed
        save(s, QStringLiteral("theme_prompt_") + look.suffix());
    }
}

TEST_F(SettingsScreenshots, ShareAndCommunityDialogs) {
    for (const Look &look : kLooks) {
        SettingsScene s(look.settings());
        s.openSettings();
        s.item(QStringLiteral("settings-card-shareApp"))->forceActiveFocus();
        s.press(Qt::Key_Return);
        save(s, QStringLiteral("share_") + look.suffix());
        s.world.app.time->advance(1000);
        s.press(Qt::Key_Escape);
        s.item(QStringLiteral("settings-card-community"))->forceActiveFocus();
        s.press(Qt::Key_Return);
        save(s, QStringLiteral("community_") + look.suffix());
        s.world.app.time->advance(1000);
        s.press(Qt::Key_Escape);
        s.item(QStringLiteral("settings-card-preferredQuality"))->forceActiveFocus();
        s.press(Qt::Key_Return);
        save(s, QStringLiteral("quality_") + look.suffix());
    }
}

TEST_F(SettingsScreenshots, UpdateDialogStates) {
    for (const Look &look : {kLooks[0], kLooks[1]}) {
        SettingsScene s(look.settings());
        auto gate = std::make_shared<test_net::Gate>();
        const std::string body(400000, 'p');
        s.world.server->route("/pkg/setup.exe", [gate, body](const test_net::FixtureRequest &) {
            test_net::FixtureResponse response{200, {}, body};
            response.pace_bytes = 100000;
            response.pace_every = std::chrono::milliseconds(20);
            response.hold = gate;
            return response;
        });
        UpdateManifest manifest;
        manifest.version = QStringLiteral("1.7.0");
        manifest.buildNumber = 16;
        manifest.changelog = QStringLiteral("• New Kinetic Hub theme\n• Faster stream race\n• Subtitles keep their delay per title");
        UpdatePlatformInfo info;
        info.url = s.world.origin() + QStringLiteral("/pkg/setup.exe");
        info.sha256 = QStringLiteral("00");  // never matches: the failed state follows
        info.size = 58000000;
        info.filename = QStringLiteral("setup.exe");
        manifest.platforms.insert(QStringLiteral("windows"), info);
        QObject *host = s.modalHost();
        QQmlComponent component(qmlEngine(s.scene->root()));
        component.setData("import Tavro.Settings\nUpdateDialog {}", QUrl(QStringLiteral("qrc:/update.qml")));
        QVariant item;
        const QVariant componentArg = QVariant::fromValue<QObject *>(&component);
        QVariantMap properties;
        properties.insert(QStringLiteral("services"), QVariant::fromValue<QObject *>(s.world.services.get()));
        properties.insert(QStringLiteral("offer"), s.world.services->holdOffer(manifest));
        const QVariant propertiesArg = properties;
        QMetaObject::invokeMethod(host, "open", Q_RETURN_ARG(QVariant, item), Q_ARG(QVariant, componentArg),
                                  Q_ARG(QVariant, propertiesArg));
        save(s, QStringLiteral("update_idle_") + look.suffix());
        s.press(Qt::Key_Return);
        save(s, QStringLiteral("update_downloading_indeterminate_") + look.suffix());
        gate->open();
        QObject *dialog = item.value<QObject *>();
        QObject *model = dialog->property("model").value<QObject *>();
        ASSERT_TRUE(s.world.waitFor([&] { return model->property("progress").toDouble() > 0.2; }));
        save(s, QStringLiteral("update_downloading_") + look.suffix());
        ASSERT_TRUE(s.world.waitFor([&] { return model->property("state").toString() == QLatin1String("failed"); }));
        save(s, QStringLiteral("update_failed_") + look.suffix());
        // A package whose digest matches: verified and handed to the (recording) installer.
        s.world.app.time->advance(1000);
        s.press(Qt::Key_Escape);
        const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(body), QCryptographicHash::Sha256).toHex();
        manifest.platforms[QStringLiteral("windows")].sha256 = QString::fromLatin1(digest);
        properties.insert(QStringLiteral("offer"), s.world.services->holdOffer(manifest));
        const QVariant secondArg = properties;
        QMetaObject::invokeMethod(host, "open", Q_RETURN_ARG(QVariant, item), Q_ARG(QVariant, componentArg),
                                  Q_ARG(QVariant, secondArg));
        QObject *installing = item.value<QObject *>()->property("model").value<QObject *>();
        s.frame();  // drawn: the dialog takes the focus
        s.press(Qt::Key_Return);
        ASSERT_TRUE(s.world.waitFor([&] { return installing->property("state").toString() == QLatin1String("installing"); }));
        save(s, QStringLiteral("update_installing_") + look.suffix());
        EXPECT_EQ(s.world.launcher->started.size(), 1);
    }
}

} // namespace
} // namespace tavro::app
