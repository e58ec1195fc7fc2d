#pragma once
// Strict reading of one JSON object of an outside feed. A value of the wrong JSON type throws
// ResponseFormatError naming the record and the key, so one bad field fails the whole document instead of
// turning into a silent default; absent keys and null values take the field's default.

#include "core/net/http_client.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace tavro::app {

class JsonFields {
public:
    JsonFields(const QJsonObject &object, const char *record) : m_object(object), m_record(record) {}

    const QJsonValue value(const QString &key) const { return m_object.value(key); }

    // Text or null/absent.
    std::optional<QString> optText(const QString &key) const;
    QString textOr(const QString &key, const QString &fallback) const { return optText(key).value_or(fallback); }
    // Any JSON value as text (numbers in their shortest form, booleans as true/false, arrays and objects
    // as compact JSON); null or absent gives nothing.
    std::optional<QString> optAnyAsText(const QString &key) const;
    // A JSON number, truncated towards zero; absent or null gives nothing, another type fails. Numbers
    // outside the 64-bit range (or not finite) fail too: they cannot be an id or a count.
    std::optional<qint64> optTruncatedNumber(const QString &key) const;
    // A number (truncated) or a text holding an integer; anything else reads as absent.
    std::optional<qint64> looseInteger(const QString &key) const;
    // A number or a text holding a real number; anything else reads as absent.
    std::optional<double> looseReal(const QString &key) const;
    // A boolean or null/absent.
    std::optional<bool> optBool(const QString &key) const;
    // An array or null/absent (empty then).
    QJsonArray arrayOrEmpty(const QString &key) const;

    [[noreturn]] void fail(const QString &key, const char *expected) const;

private:
    const QJsonObject &m_object;
    const char *m_record;
};

// Any JSON value as text, the way optAnyAsText reads it.
QString jsonValueAsText(const QJsonValue &value);

// Parses a whole body as one JSON value of any kind (an array, an object or a bare scalar); throws
// ResponseFormatError when it is not JSON.
QJsonValue parseJsonValue(const QByteArray &body);

} // namespace tavro::app
