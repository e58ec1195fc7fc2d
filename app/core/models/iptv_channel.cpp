/*
 * Converts a channel between its fields, its JSON map and a readable text. Reading is lenient:
 * fromJson() passes each value through asText(), so numbers, booleans and even nested lists become
 * text instead of raising an error. toJson() writes absent optional fields as null values, which
 * fromJson() reads back as absent. Identity and full comparison are separate: qHash() follows the
 * equality operator, while sameFields() looks at everything.
 */
#include "core/models/iptv_channel.h"

#include "core/models/field_reader.h"

#include <QLocale>
#include <QStringList>

#include <cmath>

namespace tavro::app {

namespace {

// The text a value shows as: texts unchanged, integers in decimal, doubles with a fraction part
// ("1.0"), booleans as true/false, lists and maps in brackets and braces.
QString asText(const QVariant &value) {
    switch (value.metaType().id()) {
    case QMetaType::QString: return value.toString();
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // The shortest form that reads back as the same double drops a zero fraction, so 1.0
        // arrives as "1" and gets its ".0" again below. Exponent forms such as "1e+20", infinities
        // and NaN are left as they are.
        QString text = QString::number(d, 'g', QLocale::FloatingPointShortest);
        if (std::isfinite(d) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) text += QStringLiteral(".0");
        return text;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QStringList parts;
        for (const auto &element : value.toList()) parts.append(asText(element));
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case QMetaType::QVariantMap: {
        QStringList parts;
        const QVariantMap map = value.toMap();
        // A QVariantMap iterates in key order, so equal maps give equal text. Nested values go
        // through the same rules, and a null inside shows as "null".
        for (auto it = map.begin(); it != map.end(); ++it) parts.append(it.key() + QStringLiteral(": ") + asText(it.value()));
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    default:
        // Tested before the integer case, since a null value would otherwise be converted to 0. An
        // unsigned value too large for qint64 fails the integer test and reaches toString() below,
        // which keeps its digits.
        if (isMissing(value)) return QStringLiteral("null");
        if (isIntegerValue(value)) return QString::number(value.toLongLong());
        return value.toString();
    }
}

std::optional<QString> optionalText(const QVariant &value) {
    // Keeps a missing value apart from text; asText() alone would turn it into the word "null".
    if (isMissing(value)) return std::nullopt;
    return asText(value);
}

QString orNull(const std::optional<QString> &value) { return value ? *value : QStringLiteral("null"); }

} // namespace

bool IptvChannel::sameFields(const IptvChannel &o) const {
    // A field added to the struct has to be added here as well, or a change to it goes unnoticed
    // by this comparison.
    return id == o.id && name == o.name && streamUrl == o.streamUrl && logoUrl == o.logoUrl && group == o.group &&
           channelNumber == o.channelNumber && headers == o.headers;
}

QVariantMap IptvChannel::toJson() const {
    // The headers are copied into a QVariantMap because that is the one type fromJson() accepts
    // for them.
    QVariantMap headerMap;
    for (auto it = headers.begin(); it != headers.end(); ++it) headerMap.insert(it.key(), it.value());
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("streamUrl"), streamUrl},
        {QStringLiteral("logoUrl"), logoUrl ? QVariant(*logoUrl) : QVariant()},
        {QStringLiteral("group"), group},
        {QStringLiteral("channelNumber"), channelNumber ? QVariant(*channelNumber) : QVariant()},
        {QStringLiteral("headers"), headerMap},
    };
}

IptvChannel IptvChannel::fromJson(const QVariantMap &json) {
    IptvChannel c;
    c.id = optionalText(json.value(QStringLiteral("id"))).value_or(QString());
    c.name = optionalText(json.value(QStringLiteral("name"))).value_or(QString());
    c.streamUrl = optionalText(json.value(QStringLiteral("streamUrl"))).value_or(QString());
    c.logoUrl = optionalText(json.value(QStringLiteral("logoUrl")));
    c.channelNumber = optionalText(json.value(QStringLiteral("channelNumber")));
    const QString group = optionalText(json.value(QStringLiteral("group"))).value_or(QString());
    // An empty group is treated like a missing one, so a channel written with an empty group comes
    // back as "Uncategorized".
    c.group = group.isEmpty() ? QStringLiteral("Uncategorized") : group;
    const QVariant headers = json.value(QStringLiteral("headers"));
    // Headers of another type are ignored and leave the map empty. Within the map, entries with an
    // empty name or a null value are dropped; a number such as 5 is kept as "5".
    if (headers.metaType().id() == QMetaType::QVariantMap) {
        const QVariantMap map = headers.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (it.key().isEmpty() || isMissing(it.value())) continue;
            c.headers.insert(it.key(), asText(it.value()));
        }
    }
    return c;
}

QString IptvChannel::toString() const {
    QStringList parts;
    for (auto it = headers.begin(); it != headers.end(); ++it) parts.append(it.key() + QStringLiteral(": ") + it.value());
    const QString headerText = QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    return QStringLiteral("IptvChannel(id: ") + id + QStringLiteral(", name: ") + name + QStringLiteral(", streamUrl: ") +
           streamUrl + QStringLiteral(", logoUrl: ") + orNull(logoUrl) + QStringLiteral(", group: ") + group +
           QStringLiteral(", channelNumber: ") + orNull(channelNumber) + QStringLiteral(", headers: ") + headerText +
           QLatin1Char(')');
}

size_t qHash(const IptvChannel &channel, size_t seed) noexcept {
    // Hashes the same two fields that equality compares. Adding the name, say, would give equal
    // channels different hashes and break lookups in a QHash or QSet after a rename.
    return qHashMulti(seed, channel.id, channel.streamUrl);
}

} // namespace tavro::app
