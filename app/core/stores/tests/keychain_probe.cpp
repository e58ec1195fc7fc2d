// Exercises the real secure store (the keyring over the Secret Service) through the storage service.
// run_with_keyring.sh runs it twice, in two processes, against a private unlocked keyring:
//   keychain_secure_store_probe <folder> first    the key is created, stored and read back; a token is
//                                                 written to the encrypted settings box
//   keychain_secure_store_probe <folder> second   the key survived the process: the box opens with it
// Prints what it checks; exits 0 when everything holds.

#include "core/stores/hive_storage_service.h"
#include "core/stores/testing/store_test_support.h"
#include "core/testing/fake_time.h"

#include <QCoreApplication>

#include <cstdio>

using namespace tavro::app;

namespace {

int failures = 0;

void check(bool ok, const char *what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++failures;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const bool first = QByteArray(argv[2]) == "first";
    const QString token = QStringLiteral("keyring-probe-token-0c9e");

    auto store = std::make_shared<KeychainSecureStore>(QStringLiteral("TavroTV keyring test"));
    auto sink = std::make_shared<TestLogSink>();
    testing::FakeTime clock;
    QThreadPool workers;
    {
        HiveStorageService storage(Logger(sink), clock, workers, store, {folder, QStringLiteral("https://accounts.example")});
        testing::run(storage.init());
        const auto key = testing::run(store->read(HiveStorageService::settingsKeyEntry));
        check(key.has_value(), "the settings key is in the keyring");
        check(key && QByteArray::fromBase64(key->toLatin1()).size() == 32, "it is 32 bytes in base64");
        check(storage.isSettingsBoxEncrypted(), "the settings box is encrypted");
        check(sink->lines().isEmpty(), "nothing was logged");
        for (const auto &line : sink->lines()) std::printf("  log: %s\n", qPrintable(line));
        if (first) {
            testing::run(storage.setAuthToken(token));
        } else {
            check(storage.getAuthToken() == token, "the box written by the first process opens with the stored key");
        }
    }
    check(!testing::boxFileBytes(folder, HiveStorageService::settingsBoxName).contains(token.toUtf8()),
          "the settings file holds no plaintext token");
    if (!first) {
        // Leave the test keyring as it was found.
        testing::run(store->remove(HiveStorageService::settingsKeyEntry));
        check(!testing::run(store->read(HiveStorageService::settingsKeyEntry)), "the entry can be removed");
    }
    return failures == 0 ? 0 : 1;
}
