// Start-up: copying the built-in catalogue to disk (first run, unchanged manifest, changed manifest),
// the folders and request handed to the engine, and the run without an engine after one log line.

#include "core/testing/fake_app.h"
#include "tavro_engine/engine_startup.h"
#include "tavro_engine/tests/stub_engine_control.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

namespace tavro::app {
namespace {

using testing::FakeApp;
using testing::StubEngine;

// Serves assets from memory. QMap keeps its keys sorted, so keys() lists a folder's manifest
// before its recipes, an order the interrupted-copy test relies on.
class MapAssetBundle final : public AssetBundle {
public:
    QMap<QString, QByteArray> assets;
    // Counts calls to load(), also those that throw or find nothing, as it goes up before either
    // check. It is mutable because load() is const.
    mutable int loads = 0;
    // Reading this asset fails, as a copy cut short would (a crash, a full disk).
    QString failing;
    std::optional<QByteArray> load(const QString &key) const override {
        ++loads;
        // Checked before the lookup, so the named asset fails even though the map holds it.
        // Clearing the name lets the same bundle work again for the retry.
        if (key == failing) throw std::runtime_error("cut short");
        // A missing key gives nullopt, which keeps an absent asset apart from one that is present
        // but empty.
        if (!assets.contains(key)) return std::nullopt;
        return assets.value(key);
    }
    QStringList keys() const override { return assets.keys(); }
};

// A file that can't be opened reads as a marker text, so a comparison fails with a readable value
// and a missing file is not taken for an empty one.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Replaces the whole file. A failed ASSERT_TRUE returns from this helper only, with the failure
// recorded, and the calling test carries on.
void write(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

TEST(BundledAssets, AnInterruptedCopyIsRepairedByTheNextStart) {
    QTemporaryDir support;
    MapAssetBundle bundle;
    // The manifest sorts before the recipe whose copy breaks off.
    bundle.assets = {{QStringLiteral("assets/resolvers/v3/vod/manifest.json"), "m1"},
                     {QStringLiteral("assets/resolvers/v3/vod/recipes/aa.json"), "r1"},
                     {QStringLiteral("assets/resolvers/v3/vod/recipes/bb.json"), "r2"}};
    const QString bundled = support.path() + QStringLiteral("/tavro_engine/bundled");
    // The first cut comes before any recipe is written, the second once aa.json can already be on
    // disk.
    for (const char *cutAt : {"assets/resolvers/v3/vod/recipes/aa.json", "assets/resolvers/v3/vod/recipes/bb.json"}) {
        SCOPED_TRACE(cutAt);
        // Each round starts from nothing, so files from the first cut can't help the second. The
        // support folder itself goes too, so the copy has to create the whole path.
        QDir(support.path()).removeRecursively();
        bundle.failing = QString::fromLatin1(cutAt);
        EXPECT_THROW(materializeBundledAssets(support.path(), bundle), std::runtime_error);
        // The manifest on disk marks a finished copy, so it must be absent after a cut. Were it
        // written in key order, before the recipes, the next start would find it equal to the
        // built-in one and skip the missing files.
        EXPECT_FALSE(QFile::exists(bundled + QStringLiteral("/vod/manifest.json")));
        bundle.failing.clear();
        materializeBundledAssets(support.path(), bundle);
        EXPECT_EQ(readAll(bundled + QStringLiteral("/vod/recipes/aa.json")), "r1");
        EXPECT_EQ(readAll(bundled + QStringLiteral("/vod/recipes/bb.json")), "r2");
        EXPECT_EQ(readAll(bundled + QStringLiteral("/vod/manifest.json")), "m1");
    }
}

TEST(BundledAssets, CopiedOnFirstRunAndAgainOnlyWhenTheVodManifestChanges) {
    QTemporaryDir support;
    MapAssetBundle bundle;
    bundle.assets = {{QStringLiteral("assets/resolvers/v3/vod/manifest.json"), "m1"},
                     {QStringLiteral("assets/resolvers/v3/vod/recipes/aa.json"), "r1"},
                     {QStringLiteral("assets/resolvers/v3/sports/manifest.json"), "s1"},
                     {QStringLiteral("assets/fonts/x.ttf"), "font"}};
    const QString bundled = support.path() + QStringLiteral("/tavro_engine/bundled");

    // The return value is the folder that holds the copies, the same path the engine later gets as
    // bundledDir.
    EXPECT_EQ(materializeBundledAssets(support.path(), bundle), bundled);
    EXPECT_EQ(readAll(bundled + QStringLiteral("/vod/manifest.json")), "m1");
    EXPECT_EQ(readAll(bundled + QStringLiteral("/vod/recipes/aa.json")), "r1");
    EXPECT_EQ(readAll(bundled + QStringLiteral("/sports/manifest.json")), "s1");
    // Assets outside the resolver prefix are left out, and the prefix is cut from the rest:
    // assets/resolvers/v3/vod/manifest.json lands in bundled/vod/manifest.json, with no assets
    // folder in between.
    EXPECT_FALSE(QFile::exists(bundled + QStringLiteral("/fonts/x.ttf")));
    EXPECT_FALSE(QFile::exists(support.path() + QStringLiteral("/tavro_engine/bundled/assets")));

    // Same manifest: nothing is copied, even though another asset changed.
    bundle.assets[QStringLiteral("assets/resolvers/v3/vod/recipes/aa.json")] = "r2";
    // This edit is a probe: a copy of any kind would put "s1" back in its place.
    write(bundled + QStringLiteral("/sports/manifest.json"), "edited");
    // Drops the loads of the first run, so the count below belongs to the second run alone.
    bundle.loads = 0;
    materializeBundledAssets(support.path(), bundle);
    EXPECT_EQ(bundle.loads, 1);  // the manifest comparison only
    EXPECT_EQ(readAll(bundled + QStringLiteral("/vod/recipes/aa.json")), "r1");
    EXPECT_EQ(readAll(bundled + QStringLiteral("/sports/manifest.json")), "edited");

    // A new manifest: everything is copied over the old files; files no longer shipped stay.
    write(bundled + QStringLiteral("/vod/recipes/old.json"), "old");
    bundle.assets[QStringLiteral("assets/resolvers/v3/vod/manifest.json")] = "m2";
    materializeBundledAssets(support.path(), bundle);
    EXPECT_EQ(readAll(bundled + QStringLiteral("/vod/manifest.json")), "m2");
    EXPECT_EQ(readAll(bundled + QStringLiteral("/vod/recipes/aa.json")), "r2");
    // The sports manifest did not change in the bundle, yet the edited file is reset. The vod
    // manifest alone decides, and its change renews every shipped file.
    EXPECT_EQ(readAll(bundled + QStringLiteral("/sports/manifest.json")), "s1");
    EXPECT_EQ(readAll(bundled + QStringLiteral("/vod/recipes/old.json")), "old");

    // A manifest shorter than the copy is a change too.
    bundle.assets[QStringLiteral("assets/resolvers/v3/vod/manifest.json")] = "m";
    materializeBundledAssets(support.path(), bundle);
    // The old file held "m2". Writing "m" over it without truncating would leave "m2" behind, and
    // a comparison by prefix would not have copied at all.
    EXPECT_EQ(readAll(bundled + QStringLiteral("/vod/manifest.json")), "m");
}

// Uses the resources linked into the test program instead of the in-memory bundle, so it fails
// when the catalogue is not built in or sits under another prefix.
TEST(BundledAssets, TheBuiltInCatalogueShipsAsResources) {
    ResourceAssetBundle resources;
    const QStringList keys = resources.keys();
    EXPECT_TRUE(keys.contains(QString::fromLatin1(kBundledManifestAsset))) << keys.join(u' ').toStdString();
    for (const QString &key : keys) EXPECT_TRUE(key.startsWith(QLatin1String(kResolverAssetPrefix))) << key.toStdString();
    EXPECT_TRUE(resources.load(QString::fromLatin1(kBundledManifestAsset))->startsWith("{\"envelopeVersion\":1,"));
}

TEST(EngineStartup, InitialisesTheEngineWithTheBundledAndCacheFolders) {
    StubEngine stub;
    FakeApp app;
    QTemporaryDir support;
    auto bundle = std::make_shared<MapAssetBundle>();
    bundle->assets = {{QStringLiteral("assets/resolvers/v3/vod/manifest.json"), "m"}};
    EngineStartupSettings settings{support.path(), bundle};
    // The stub's path takes the place of the library name, so the client loads the stub and its
    // requests can be read back.
    settings.engine.libraryName = stub.path();
    settings.engine.edgeBaseUrl = QString();

    const auto client = initTavroEngine(app.container.log(), settings);
    ASSERT_NE(client, nullptr);
    // Success is silent: a log line appears only when the start fails.
    EXPECT_TRUE(app.log->lines().isEmpty());
    EXPECT_TRUE(QDir(support.path() + QStringLiteral("/tavro_engine/cache")).exists());
    // The stub keeps the JSON it was given for each entry point. Reading it back shows what
    // crossed the library boundary, not just what the settings held.
    const EngineJson request = EngineJson::parse(stub.request("tavro_engine_init"));
    EXPECT_EQ(request["cacheDir"], (support.path() + QStringLiteral("/tavro_engine/cache")).toStdString());
    EXPECT_EQ(request["bundledDir"], (support.path() + QStringLiteral("/tavro_engine/bundled")).toStdString());
    // A null QString arrives as an empty JSON string, so the key is still present.
    EXPECT_EQ(request["edgeBaseUrl"], "");
}

TEST(EngineStartup, EveryFailureLeavesTheRunWithoutAnEngineAfterOneLine) {
    StubEngine stub;
    QTemporaryDir support;
    auto withManifest = std::make_shared<MapAssetBundle>();
    withManifest->assets = {{QStringLiteral("assets/resolvers/v3/vod/manifest.json"), "m"}};
    struct Case {
        QByteArray library;
        std::shared_ptr<MapAssetBundle> assets;
        std::int32_t initStatus;
        QString logged;  // after the fixed prefix; a trailing "…" means "starts with"
    };
    // The cases fail at different stages: loading the library, copying the assets, and the
    // engine's own init call. The second must fail even if an earlier case left a copy in the
    // support folder they share.
    const std::vector<Case> cases = {
        {"libtavro_ffi_absent.so", withManifest, 0, QStringLiteral("TavroEngineException: failed to load libtavro_ffi: …")},
        {stub.path(), std::make_shared<MapAssetBundle>(), 0,
         QStringLiteral("missing built-in asset assets/resolvers/v3/vod/manifest.json")},
        {stub.path(), withManifest, -2, QStringLiteral("TavroEngineException(-2): native engine init failed")},
    };
    for (const Case &c : cases) {
        // A new app for each case starts with an empty log, so the count of one below covers this
        // case alone.
        FakeApp app;
        stub.status("tavro_engine_init", c.initStatus);
        EngineStartupSettings settings{support.path(), c.assets};
        settings.engine.libraryName = c.library;
        EXPECT_EQ(initTavroEngine(app.container.log(), settings), nullptr);
        const QStringList lines = app.log->lines();
        // Fatal on purpose, as lines[0] is read next.
        ASSERT_EQ(lines.size(), 1);
        const QString expected = QStringLiteral("[tavro_engine] init failed, engine-backed paths unavailable: ") + c.logged;
        // U+2026 is the ellipsis that ends the first case. chopped(1) removes it and the rest is
        // compared as a prefix, because the text after it comes from the system's library loader
        // and differs between platforms.
        if (expected.endsWith(QChar(0x2026))) {
            EXPECT_TRUE(lines[0].startsWith(expected.chopped(1))) << lines[0].toStdString();
        } else {
            EXPECT_EQ(lines[0], expected);
        }
    }
}

} // namespace
} // namespace tavro::app
