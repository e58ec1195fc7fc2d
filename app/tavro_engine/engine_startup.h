#pragma once
// Engine start-up: the resolver catalogue built into the application is copied to disk (where the
// engine reads its bundled catalogue), the cache folder is created, and the engine is initialised.
// The result decides for the whole run whether the engine-backed paths exist.

#include "core/logger.h"
#include "tavro_engine/tavro_engine.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tavro::app {

// The application's built-in assets: bytes by key, and every key.
class AssetBundle {
public:
    virtual ~AssetBundle() = default;
    virtual std::optional<QByteArray> load(const QString &key) const = 0;
    virtual QStringList keys() const = 0;
};

// Assets compiled into the application as Qt resources: key "assets/x/y" is ":/assets/x/y".
class ResourceAssetBundle final : public AssetBundle {
public:
    std::optional<QByteArray> load(const QString &key) const override;
    QStringList keys() const override;
};

inline constexpr char kBundledManifestAsset[] = "assets/resolvers/v3/vod/manifest.json";
inline constexpr char kResolverAssetPrefix[] = "assets/resolvers/v3/";

// Copies every resolver asset below <supportDir>/tavro_engine/bundled unless the copy's vod manifest is
// byte-identical to the built-in one; returns that folder. Throws std::runtime_error when the built-in
// manifest is missing or a file cannot be written.
QString materializeBundledAssets(const QString &supportDir, const AssetBundle &assets);

struct EngineStartupSettings {
    // Empty: the platform's application-data folder.
    QString supportDir;
    // Null: the resources compiled into the application.
    std::shared_ptr<const AssetBundle> assets;
    // Start-up fills in the edge server from the run's configuration (AppConfig::edgeBaseUrl).
    TavroEngineOptions engine;
};

// The engine client, or nothing after one log line
// ("[tavro_engine] init failed, engine-backed paths unavailable: <error>"). Never throws.
std::shared_ptr<TavroEngineClient> initTavroEngine(const Logger &log, const EngineStartupSettings &settings = {});

} // namespace tavro::app
