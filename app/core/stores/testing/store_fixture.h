#pragma once
// A storage service over a private folder, a fake secure store and the fake clock, for tests of the
// stores and the notifiers built on them.

#include "core/stores/hive_storage_service.h"
#include "core/stores/testing/fake_secure_store.h"
#include "core/stores/testing/store_test_support.h"
#include "core/testing/fake_app.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavro::app::testing {

class StoreFixture : public ::testing::Test {
protected:
    static constexpr qint64 day = 86400000;

    // A service whose boxes are not opened yet.
    HiveStorageService &create() {
        service = std::make_unique<HiveStorageService>(
            app.container.log(), app.container.clock(), app.container.workers(), secure,
            HiveStorageService::Options{dir.path(), QStringLiteral("https://accounts.example")});
        return *service;
    }
    // A service after a successful init.
    HiveStorageService &start() {
        create();
        run(service->init());
        return *service;
    }
    HiveStorageService &restart() {
        service.reset();
        return start();
    }
    QStringList storageLog() const { return app.log->linesStartingWith(QStringLiteral("[HiveStorage] ")); }
    QByteArray settingsFileBytes() const { return boxFileBytes(dir.path(), HiveStorageService::settingsBoxName); }
    Box &settingsBox() const { return *service->settingsListenable(); }

    FakeApp app;
    std::shared_ptr<FakeSecureStore> secure = std::make_shared<FakeSecureStore>();
    QTemporaryDir dir;
    std::unique_ptr<HiveStorageService> service;
};

} // namespace tavro::app::testing
