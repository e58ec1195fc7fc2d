#pragma once
// Records built from engine replies, and the request form of a selection candidate. Replies are read
// field by field with fixed defaults: a required text that is missing or not a text is an
// EngineFormatError naming its key, optional fields of the wrong shape read as absent.

#include "tavro_engine/engine_json.h"

#include <QHashFunctions>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavro::app {

using TextMap = QMap<QString, QString>;

struct SourceDto {
    QString id;
    QString domain;
    QString kind;
    QString runtime;
    QString version;
    QString displayName;
    QStringList mediaTypes;
    qint64 priority = 0;
    bool enabled = false;
    std::optional<QString> requiredDecoder;

    static SourceDto fromJson(const EngineJson &json);
    QString toString() const;
    // One source is one catalogue entry in one version, however it is described.
    friend bool operator==(const SourceDto &a, const SourceDto &b) {
        return a.id == b.id && a.domain == b.domain && a.runtime == b.runtime && a.version == b.version;
    }
};
size_t qHash(const SourceDto &source, size_t seed = 0);

struct PreparedStream {
    QString sourceId;
    QString url;
    TextMap headers;
    std::optional<QString> sessionId;

    static PreparedStream fromJson(const EngineJson &json);
    QString toString() const;
    friend bool operator==(const PreparedStream &, const PreparedStream &) = default;
};

struct SelectionOutcome {
    QString sourceId;
    QString url;
    QString upstreamUrl;
    bool degraded = false;
    double bytesPerSec = 0;
    std::optional<QString> sessionId;
    std::optional<qint64> height;

    static SelectionOutcome fromJson(const EngineJson &json);
    QString toString() const;
    friend bool operator==(const SelectionOutcome &, const SelectionOutcome &) = default;
};

struct ProxySessionHandle {
    QString sessionId;
    QString localUrl;

    static ProxySessionHandle fromJson(const EngineJson &json);
    QString toString() const;
    friend bool operator==(const ProxySessionHandle &, const ProxySessionHandle &) = default;
};

struct StreamVariantDto {
    QString sourceId;
    QString url;
    TextMap headers;
    std::optional<qint64> height;
    std::optional<qint64> declaredBandwidthBps;
    qint64 priorityRank = 0;
    std::optional<QString> proxyDecoderId;
    std::optional<EngineJson> proxyParams;

    EngineJson toJson() const;
    QString toString() const;
    friend bool operator==(const StreamVariantDto &, const StreamVariantDto &) = default;
};

struct IptvChannelDto {
    QString id;
    QString name;
    QString streamUrl;
    std::optional<QString> logoUrl;
    QString group;
    std::optional<QString> channelNumber;
    TextMap headers;

    static IptvChannelDto fromJson(const EngineJson &json);
    QString toString() const;
    friend bool operator==(const IptvChannelDto &a, const IptvChannelDto &b) {
        return a.id == b.id && a.streamUrl == b.streamUrl;
    }
};

struct SyncDomainResult {
    QString domain;
    bool ok = false;
    std::optional<qint64> revision;
    std::optional<QString> error;

    static SyncDomainResult fromJson(const EngineJson &json);
    QString toString() const;
    friend bool operator==(const SyncDomainResult &, const SyncDomainResult &) = default;
};

struct SyncAllResult {
    QList<SyncDomainResult> domains;

    bool hasSuccess() const;
    QString toString() const;
    friend bool operator==(const SyncAllResult &, const SyncAllResult &) = default;
};

// The stream-selection speed as the engine's request names it.
enum class TavroSelectionSpeed { fast, balanced, thorough };
QString wireName(TavroSelectionSpeed speed);

namespace detail {
QString requiredString(const EngineJson &object, const char *key);
std::optional<QString> optionalString(const EngineJson &object, const char *key);
std::optional<qint64> optionalInteger(const EngineJson &object, const char *key);
bool isTrue(const EngineJson &object, const char *key);
// Every key and value of an object member as text ("5" for the number 5, "null" for null); empty when
// the member is not an object.
TextMap textMap(const EngineJson &object, const char *key);
} // namespace detail

} // namespace tavro::app
