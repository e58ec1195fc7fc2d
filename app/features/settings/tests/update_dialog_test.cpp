/*
 * Drives UpdateDialogModel through a download offer, from the texts it shows to the installer
 * start, in a SettingsWorld whose server, launcher and quit counter record what happened. Each
 * dialog test builds a manifest, parks it with holdOffer and hands the result to a model.
 * Downloads and stored writes finish later, so tests that need them call waitFor before they look
 * at the outcome, while checks right after a call pin down what the model does before it returns.
 */
#include "features/update/update_dialog_model.h"

#include "features/settings/tests/settings_fixture.h"

#include <QCryptographicHash>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using testing::SettingsWorld;

// Units step by 1024: 58000000 / 1048576 is 55.31, shown as 55.3 MB. GB is the largest unit, so 5
// << 40 reads 5120.0 GB, and zero or a negative count reads "0 B" without a decimal.
TEST(UpdateDialog, FileSizes) {
    const std::pair<qint64, const char *> cases[] = {
        {0, "0 B"},          {-5, "0 B"},          {500, "500.0 B"},         {1023, "1023.0 B"},
        {1024, "1.0 KB"},    {1536, "1.5 KB"},     {58000000, "55.3 MB"},    {qint64(5) << 40, "5120.0 GB"},
    };
    // The streamed byte count names the failing row, since all rows share this one line.
    for (const auto &[bytes, text] : cases) EXPECT_EQ(formatFileSize(bytes), QString::fromLatin1(text)) << bytes;
}

std::string digestOf(const std::string &body) {
    return QCryptographicHash::hash(QByteArray::fromStdString(body), QCryptographicHash::Sha256).toHex().toStdString();
}

// The URL starts with the world's own origin, so a route registered for /pkg/setup.exe answers it.
// The default size is the one the tests expect to see as 55.3 MB.
UpdateManifest manifest(SettingsWorld &world, const std::string &digest, qint64 size = 58000000,
                        const QString &changelog = QStringLiteral("New look")) {
    UpdateManifest m;
    m.version = QStringLiteral("1.7.0");
    m.buildNumber = 16;
    m.changelog = changelog;
    UpdatePlatformInfo info;
    info.url = world.origin() + QStringLiteral("/pkg/setup.exe");
    info.sha256 = QString::fromStdString(digest);
    info.size = size;
    info.filename = QStringLiteral("setup.exe");
    m.platforms.insert(QStringLiteral("windows"), info);
    return m;
}

TEST(UpdateDialog, ShowsTheOffer) {
    SettingsWorld world;
    UpdateDialogModel dialog(*world.services, world.services->holdOffer(manifest(world, "")));
    EXPECT_EQ(dialog.versionText(), QStringLiteral("Version 1.7.0"));
    EXPECT_EQ(dialog.sizeText(), QStringLiteral("Size: 55.3 MB"));
    EXPECT_EQ(dialog.changelog(), QStringLiteral("New look"));
    EXPECT_EQ(dialog.mainButtonText(), QStringLiteral("Update Now"));
    EXPECT_EQ(dialog.stateName(), QStringLiteral("idle"));

    // A size of 0 hides the size line instead of showing "0 B", and an empty changelog is replaced
    // by a stock sentence.
    UpdateDialogModel bare(*world.services, world.services->holdOffer(manifest(world, "", 0, QString())));
    EXPECT_TRUE(bare.sizeText().isEmpty());
    EXPECT_EQ(bare.changelog(), QStringLiteral("Performance improvements and bug fixes."));

    // No entry for this platform: the failure text names it, and nothing is downloaded.
    UpdateManifest none = manifest(world, "");
    none.platforms.clear();
    UpdateDialogModel missing(*world.services, world.services->holdOffer(none));
    EXPECT_TRUE(missing.sizeText().isEmpty());
    // No wait follows, so the failure has to be in place by the time updateNow returns.
    missing.updateNow();
    EXPECT_EQ(missing.errorText(), QStringLiteral("No download package available for windows."));
    EXPECT_EQ(missing.mainButtonText(), QStringLiteral("Retry"));
    EXPECT_EQ(missing.stateName(), QStringLiteral("failed"));
    EXPECT_TRUE(world.server->requests().empty());
}

TEST(UpdateDialog, DownloadsVerifiesAndInstalls) {
    SettingsWorld world;
    const std::string body(200000, 'u');
    world.server->route("/pkg/setup.exe", test_net::respond(200, body));
    UpdateDialogModel dialog(*world.services, world.services->holdOffer(manifest(world, digestOf(body))));
    QStringList states;
    // `changed` can fire several times within one state, so a name is added only when it differs
    // from the last. The list then holds the order of states, not the number of signals.
    QObject::connect(&dialog, &UpdateDialogModel::changed, [&] {
        if (states.isEmpty() || states.last() != dialog.stateName()) states.append(dialog.stateName());
    });
    QList<QString> statuses;
    QObject::connect(&dialog, &UpdateDialogModel::changed, [&] {
        if (statuses.isEmpty() || statuses.last() != dialog.statusText()) statuses.append(dialog.statusText());
    });
    dialog.updateNow();
    // These two checks run before any wait, so they hold updateNow to entering the download state
    // at 0% by itself.
    EXPECT_TRUE(dialog.downloading());
    EXPECT_EQ(dialog.statusText(), QStringLiteral("Downloading... 0%"));
    // The quit request marks the end of the whole run, so the recorded lists are complete once it
    // has been counted.
    ASSERT_TRUE(world.waitFor([&] { return world.quits == 1; }));
    EXPECT_EQ(states, (QStringList{QStringLiteral("downloading"), QStringLiteral("verifying"), QStringLiteral("installing")}));
    // Only the presence of 100% is checked, because the percentages before it depend on how the
    // body arrives.
    EXPECT_TRUE(statuses.contains(QStringLiteral("Downloading... 100%")));
    EXPECT_EQ(statuses.last(), QStringLiteral("Installing update..."));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Verifying package integrity...")));
    // ASSERT stops the test here if the count is wrong, which keeps the index below in range.
    ASSERT_EQ(world.launcher->started.size(), 1);
    EXPECT_TRUE(world.launcher->started[0].endsWith(QStringLiteral("/setup.exe")));
}

TEST(UpdateDialog, DigestMismatchFailsAndRetryDownloadsAgain) {
    SettingsWorld world;
    world.server->route("/pkg/setup.exe", test_net::respond(200, "tampered"));
    UpdateDialogModel dialog(*world.services, world.services->holdOffer(manifest(world, digestOf("genuine"))));
    dialog.updateNow();
    // The error text is read straight after this wait, so it must be set by the time downloading()
    // turns false.
    ASSERT_TRUE(world.waitFor([&] { return !dialog.downloading(); }));
    EXPECT_EQ(dialog.errorText(), QStringLiteral("Package integrity verification failed (SHA-256 mismatch)."));
    EXPECT_EQ(dialog.mainButtonText(), QStringLiteral("Retry"));
    EXPECT_TRUE(world.launcher->started.isEmpty());
    // Retry is the same call as the first attempt. It clears the old error before returning, and
    // the two requests counted below show that the rejected file is fetched anew.
    dialog.updateNow();
    EXPECT_TRUE(dialog.errorText().isEmpty());
    ASSERT_TRUE(world.waitFor([&] { return !dialog.downloading(); }));
    EXPECT_EQ(world.server->requests().size(), 2u);
    EXPECT_EQ(world.quits, 0);

    // A manifest without a digest is never installed.
    world.server->route("/pkg/setup.exe", test_net::respond(200, "genuine"));
    UpdateDialogModel unsigned_(*world.services, world.services->holdOffer(manifest(world, "")));
    unsigned_.updateNow();
    ASSERT_TRUE(world.waitFor([&] { return !unsigned_.downloading(); }));
    EXPECT_EQ(unsigned_.errorText(), QStringLiteral("Package integrity verification failed (SHA-256 mismatch)."));
    EXPECT_TRUE(world.launcher->started.isEmpty());
}

TEST(UpdateDialog, GoingAwayCancelsTheDownloadSilently) {
    SettingsWorld world;
    auto gate = std::make_shared<test_net::Gate>();
    // The handler owns a share of the gate, so the test and the held response use the same one.
    world.server->route("/pkg/setup.exe", [gate](const test_net::FixtureRequest &) {
        test_net::FixtureResponse response{200, {}, std::string(100000, 'x')};
        response.hold = gate;
        return response;
    });
    auto dialog = std::make_unique<UpdateDialogModel>(*world.services, world.services->holdOffer(manifest(world, "ab")));
    QSignalSpy changes(dialog.get(), &UpdateDialogModel::changed);
    dialog->updateNow();
    // Once a response is held, the request has arrived but its body has not been released, so the
    // dismissal falls in the middle of the download.
    ASSERT_TRUE(world.waitFor([&] { return world.server->held() == 1; }));
    dialog->dismissed();
    // Counted after dismissed(), so a signal sent by the dismissal itself is allowed and only
    // later ones fail the test.
    const qsizetype seen = changes.size();
    gate->open();
    // Silence has no condition to wait for, so events run for a fixed spell to give a late signal
    // its chance.
    testing::spinEvents(100);
    EXPECT_EQ(changes.size(), seen);  // nothing more is shown
    EXPECT_TRUE(dialog->errorText().isEmpty());
    EXPECT_TRUE(world.launcher->started.isEmpty());
}

TEST(UpdateDialog, SkipStoresTheVersionAndCloses) {
    SettingsWorld world;
    UpdateDialogModel dialog(*world.services, world.services->holdOffer(manifest(world, "")));
    QSignalSpy closes(&dialog, &UpdateDialogModel::closeRequested);
    dialog.skip();
    // skip() closes only after its write, hence the wait and the stored version read next. later()
    // stores nothing that is checked here and must close before it returns.
    ASSERT_TRUE(world.waitFor([&] { return closes.size() == 1; }));
    EXPECT_EQ(world.notifier->state().skippedUpdateVersion, QStringLiteral("1.7.0"));
    dialog.later();
    EXPECT_EQ(closes.size(), 2);
}

} // namespace
} // namespace tavro::app
