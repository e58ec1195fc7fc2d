/*
 * Reads typed fields from one JSON object and converts between JSON values and text. The strict
 * readers treat an absent key and null alike and send a wrong type to one shared throwing
 * function, while the loose readers return nothing for whatever they cannot convert. Both kinds of
 * integer reader share one range-checked truncation. The object is held by reference, so it must
 * outlive its reader.
 */
#include "content/common/json_fields.h"

#include <QJsonDocument>
#include <QLocale>

#include <cmath>

namespace tavro::app {

namespace {
// Both ends of qint64 that a double can hold exactly; a value beyond them does not fit.
constexpr double kMinInt64AsDouble = -9223372036854775808.0;
constexpr double kMaxInt64Bound = 9223372036854775808.0;  // 2^63, itself out of range

// Drops the fraction towards zero, so -3.7 gives -3. The range is checked before the cast, because
// casting a double that does not fit is undefined behaviour.
std::optional<qint64> truncated(double number) {
    if (!std::isfinite(number)) return std::nullopt;
    const double whole = std::trunc(number);
    // The lower bound is itself a valid qint64, the upper one is not, hence "<" on one side and
    // ">=" on the other.
    if (whole < kMinInt64AsDouble || whole >= kMaxInt64Bound) return std::nullopt;
    return static_cast<qint64>(whole);
}
} // namespace

// Never returns, so callers go on as if the type check had passed.
void JsonFields::fail(const QString &key, const char *expected) const {
    throw ResponseFormatError(QStringLiteral("%1: field \"%2\" must be %3")
                                  .arg(QString::fromUtf8(m_record), key, QString::fromUtf8(expected)));
}

std::optional<QString> JsonFields::optText(const QString &key) const {
    const QJsonValue v = m_object.value(key);
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isString()) fail(key, "text");
    return v.toString();
}

std::optional<QString> JsonFields::optAnyAsText(const QString &key) const {
    const QJsonValue v = m_object.value(key);
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    return jsonValueAsText(v);
}

std::optional<qint64> JsonFields::optTruncatedNumber(const QString &key) const {
    const QJsonValue v = m_object.value(key);
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isDouble()) fail(key, "a number");
    const auto number = truncated(v.toDouble());
    // Here a number that does not fit is an error; looseInteger returns nothing for the same
    // input.
    if (!number) fail(key, "a number within the 64-bit range");
    return number;
}

// The two forms differ on fractions: the number 12.5 gives 12, but the text "12.5" is not an
// integer and gives nothing.
std::optional<qint64> JsonFields::looseInteger(const QString &key) const {
    const QJsonValue v = m_object.value(key);
    if (v.isDouble()) return truncated(v.toDouble());
    if (v.isString()) {
        bool ok = false;
        const qint64 parsed = v.toString().trimmed().toLongLong(&ok);
        if (ok) return parsed;
    }
    return std::nullopt;
}

std::optional<double> JsonFields::looseReal(const QString &key) const {
    const QJsonValue v = m_object.value(key);
    if (v.isDouble()) return v.toDouble();
    if (v.isString()) {
        bool ok = false;
        const double parsed = v.toString().trimmed().toDouble(&ok);
        if (ok) return parsed;
    }
    return std::nullopt;
}

std::optional<bool> JsonFields::optBool(const QString &key) const {
    const QJsonValue v = m_object.value(key);
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isBool()) fail(key, "a boolean");
    return v.toBool();
}

// An absent field and an empty array look the same to the caller.
QJsonArray JsonFields::arrayOrEmpty(const QString &key) const {
    const QJsonValue v = m_object.value(key);
    if (v.isUndefined() || v.isNull()) return {};
    if (!v.isArray()) fail(key, "an array");
    return v.toArray();
}

QString jsonValueAsText(const QJsonValue &value) {
    switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // Whole numbers are printed as integers, because the 'g' format may switch to an exponent
        // for large ones. Converting back and comparing detects a fraction: 5.0 prints as "5",
        // while 2.5 truncates to 2, differs, and falls through to the shortest form.
        if (const auto whole = truncated(number); whole && double(*whole) == number) return QString::number(*whole);
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    // Null and undefined end here as empty text; optAnyAsText filters both out beforehand, so its
    // callers can tell them from an empty string.
    default: return QString();
    }
}

QJsonValue parseJsonValue(const QByteArray &body) {
    // QJsonDocument takes only an array or an object at the top; wrapping the body in one more array
    // reads a bare scalar too, and a body that is not one JSON value still fails (two values, or none,
    // give the wrapper the wrong length).
    QByteArray wrapped;
    // Room for the two brackets, so the appends need no further allocation.
    wrapped.reserve(body.size() + 2);
    wrapped.append('[').append(body).append(']');
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
    // A body of "7" becomes "[7]" with length 1 and passes; "1,2" gives length 2 and an empty body
    // length 0, and both throw.
    if (error.error != QJsonParseError::NoError || document.array().size() != 1) {
        throw ResponseFormatError(QStringLiteral("response is not JSON: %1").arg(
            error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not one value")));
    }
    return document.array().at(0);
}

} // namespace tavro::app
