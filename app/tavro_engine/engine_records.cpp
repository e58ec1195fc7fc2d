/*
 * Turns engine replies into typed records, and stream variants into request JSON. Each fromJson
 * reads its object key by key through the small readers at the top: the required ones throw
 * EngineFormatError, the optional ones give an absent value that the record keeps or replaces with
 * a default. A throw abandons the record being built, so no half-filled one reaches a caller.
 * Nothing here keeps state between calls.
 */
#include "tavro_engine/engine_records.h"

#include "tavro_engine/tavro_engine_exception.h"

namespace tavro::app {

namespace detail {

namespace {

// Points into the object, so the result is good only while that object lives unchanged. A key
// holding null gives a pointer to that null value, not nullptr, which is why callers still check
// the type.
const EngineJson *member(const EngineJson &object, const char *key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A string is taken without its JSON quotes, anything else as compact JSON: [1, 2] gives [1,2].
QString textOf(const EngineJson &value) {
    if (value.is_string()) return toQString(value.get<std::string>());
    return toQString(value.dump());
}

QString orNull(const std::optional<qint64> &value) {
    return value ? QString::number(*value) : QStringLiteral("null");
}

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

QString requiredString(const EngineJson &object, const char *key) {
    const EngineJson *value = member(object, key);
    if (!value || !value->is_string()) {
        throw EngineFormatError(QStringLiteral("missing or non-string field \"%1\"").arg(QLatin1String(key)));
    }
    return toQString(value->get<std::string>());
}

std::optional<QString> optionalString(const EngineJson &object, const char *key) {
    const EngineJson *value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return toQString(value->get<std::string>());
}

std::optional<qint64> optionalInteger(const EngineJson &object, const char *key) {
    const EngineJson *value = member(object, key);
    if (!value) return std::nullopt;
    // The parser stores non-negative integers as unsigned and negative ones as signed.
    // is_number_integer() holds for both, so the unsigned case must come first to be
    // range-checked.
    if (value->is_number_unsigned()) {
        const auto wide = value->get<std::uint64_t>();
        // One past the maximum, 9223372036854775808, does not fit a qint64 and reads as absent;
        // 9223372036854775807 still passes.
        if (wide > std::uint64_t(std::numeric_limits<qint64>::max())) return std::nullopt;
        return qint64(wide);
    }
    if (value->is_number_integer()) return value->get<qint64>();
    return std::nullopt;
}

bool isTrue(const EngineJson &object, const char *key) {
    const EngineJson *value = member(object, key);
    // The text "true" and the number 1 count as false, as does a missing key.
    return value && value->is_boolean() && value->get<bool>();
}

TextMap textMap(const EngineJson &object, const char *key) {
    TextMap map;
    const EngineJson *value = member(object, key);
    if (!value || !value->is_object()) return map;
    // QMap sorts by key, so the order of the reply is not kept.
    for (const auto &[name, entry] : value->items()) map.insert(toQString(name), textOf(entry));
    return map;
}

} // namespace detail

using namespace detail;

namespace {

// SourceDto's own messages: the engine always writes these members as texts.
QString sourceText(const EngineJson &json, const char *key) {
    const auto value = optionalString(json, key);
    if (!value) throw EngineFormatError(QStringLiteral("SourceDto.%1 must be a string").arg(QLatin1String(key)));
    return *value;
}

} // namespace

SourceDto SourceDto::fromJson(const EngineJson &json) {
    SourceDto s;
    s.id = sourceText(json, "id");
    s.domain = sourceText(json, "domain");
    s.kind = sourceText(json, "kind");
    s.runtime = sourceText(json, "runtime");
    s.version = sourceText(json, "version");
    s.displayName = sourceText(json, "displayName");
    // Checked but not stored: a reply without this text is refused, though the record has no field
    // for it.
    sourceText(json, "description");
    if (const auto it = json.find("mediaTypes"); it != json.end() && it->is_array()) {
        for (const EngineJson &type : *it) {
            // Entries that are not texts are skipped without an error: ["movie", 3] keeps just
            // movie.
            if (type.is_string()) s.mediaTypes.append(toQString(type.get<std::string>()));
        }
    }
    s.priority = optionalInteger(json, "priority").value_or(0);
    s.enabled = isTrue(json, "enabled");
    s.requiredDecoder = optionalString(json, "requiredDecoder");
    return s;
}

QString SourceDto::toString() const {
    return QStringLiteral("SourceDto(id: %1, domain: %2, kind: %3, runtime: %4)").arg(id, domain, kind, runtime);
}

// Hashes the same four fields that operator== compares. The two must change together, or equal
// sources could get different hashes and break lookups in a QSet or QHash.
size_t qHash(const SourceDto &source, size_t seed) {
    return qHashMulti(seed, source.id, source.domain, source.runtime, source.version);
}

PreparedStream PreparedStream::fromJson(const EngineJson &json) {
    PreparedStream p;
    p.sourceId = requiredString(json, "sourceId");
    p.url = requiredString(json, "url");
    // Required in the reply but left out of this record; SelectionOutcome does keep it.
    requiredString(json, "upstreamUrl");
    p.headers = textMap(json, "headers");
    p.sessionId = optionalString(json, "sessionId");
    return p;
}

QString PreparedStream::toString() const {
    return QStringLiteral("PreparedStream(sourceId: %1, url: %2, proxied: %3)")
        .arg(sourceId, url, boolText(sessionId.has_value()));
}

SelectionOutcome SelectionOutcome::fromJson(const EngineJson &json) {
    SelectionOutcome o;
    o.sourceId = requiredString(json, "sourceId");
    o.url = requiredString(json, "url");
    o.upstreamUrl = requiredString(json, "upstreamUrl");
    o.degraded = isTrue(json, "degraded");
    // Takes integers as well as floating-point numbers, unlike height; any other shape leaves the
    // default 0.
    if (const auto it = json.find("bytesPerSec"); it != json.end() && it->is_number()) {
        o.bytesPerSec = it->get<double>();
    }
    o.sessionId = optionalString(json, "sessionId");
    o.height = optionalInteger(json, "height");
    return o;
}

QString SelectionOutcome::toString() const {
    return QStringLiteral("SelectionOutcome(sourceId: %1, url: %2, degraded: %3, proxied: %4)")
        .arg(sourceId, url, boolText(degraded), boolText(sessionId.has_value()));
}

ProxySessionHandle ProxySessionHandle::fromJson(const EngineJson &json) {
    // Braced initialisers run from left to right, so when both keys are missing the error names
    // sessionId.
    return {requiredString(json, "sessionId"), requiredString(json, "localUrl")};
}

QString ProxySessionHandle::toString() const {
    return QStringLiteral("ProxySessionHandle(sessionId: %1, localUrl: %2)").arg(sessionId, localUrl);
}

// Keys go out in the order they are added. An absent optional is left out, not written as null:
// with only height set the order is sourceId, url, headers, height, priorityRank.
EngineJson StreamVariantDto::toJson() const {
    EngineJson headerJson = EngineJson::object();
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) headerJson[toStdString(it.key())] = toStdString(it.value());
    EngineJson json = {{"sourceId", toStdString(sourceId)}, {"url", toStdString(url)}, {"headers", headerJson}};
    if (height) json["height"] = *height;
    if (declaredBandwidthBps) json["declaredBandwidthBps"] = *declaredBandwidthBps;
    json["priorityRank"] = priorityRank;
    if (proxyDecoderId) json["proxyDecoderId"] = toStdString(*proxyDecoderId);
    if (proxyParams) json["proxyParams"] = *proxyParams;
    return json;
}

QString StreamVariantDto::toString() const {
    return QStringLiteral("StreamVariantDto(sourceId: %1, url: %2, height: %3)").arg(sourceId, url, orNull(height));
}

IptvChannelDto IptvChannelDto::fromJson(const EngineJson &json) {
    IptvChannelDto c;
    c.id = requiredString(json, "id");
    c.name = requiredString(json, "name");
    c.streamUrl = requiredString(json, "streamUrl");
    c.logoUrl = optionalString(json, "logoUrl");
    // Only a missing or non-text group gets this name; an empty text stays empty.
    c.group = optionalString(json, "group").value_or(QStringLiteral("Uncategorized"));
    c.channelNumber = optionalString(json, "channelNumber");
    c.headers = textMap(json, "headers");
    return c;
}

QString IptvChannelDto::toString() const {
    return QStringLiteral("IptvChannelDto(id: %1, name: %2, group: %3)").arg(id, name, group);
}

SyncDomainResult SyncDomainResult::fromJson(const EngineJson &json) {
    SyncDomainResult r;
    r.domain = requiredString(json, "domain");
    // A failed domain is data, not an exception: a missing ok reads as false and the other fields
    // are still filled in.
    r.ok = isTrue(json, "ok");
    r.revision = optionalInteger(json, "revision");
    r.error = optionalString(json, "error");
    return r;
}

QString SyncDomainResult::toString() const {
    return QStringLiteral("SyncDomainResult(domain: %1, ok: %2, revision: %3)")
        .arg(domain, boolText(ok), orNull(revision));
}

bool SyncAllResult::hasSuccess() const {
    return std::any_of(domains.cbegin(), domains.cend(), [](const SyncDomainResult &d) { return d.ok; });
}

QString SyncAllResult::toString() const {
    QStringList parts;
    for (const SyncDomainResult &domain : domains) parts.append(domain.toString());
    return QStringLiteral("SyncAllResult(domains: [%1])").arg(parts.join(QStringLiteral(", ")));
}

QString wireName(TavroSelectionSpeed speed) {
    switch (speed) {
    case TavroSelectionSpeed::fast: return QStringLiteral("fast");
    case TavroSelectionSpeed::balanced: return QStringLiteral("balanced");
    case TavroSelectionSpeed::thorough: return QStringLiteral("thorough");
    }
    // Reached only by a value outside the enumerators. With no default label in the switch,
    // compilers can warn when a new enumerator is not handled.
    return QStringLiteral("balanced");
}

} // namespace tavro::app
