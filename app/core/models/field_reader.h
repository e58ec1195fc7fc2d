#pragma once
// Strict reading of records from maps: the metadata service's JSON (as QVariantMap, which keeps integers
// and floating-point numbers apart) and the storage maps the boxes keep. A value of the wrong type fails
// the whole conversion with ModelError; an absent or null optional value takes its default.

#include "core/app_config.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

namespace tavro::app {

class ModelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// True for the integer types a map may hold (not booleans, not floating-point numbers).
bool isIntegerValue(const QVariant &value);
bool isNumberValue(const QVariant &value);
// Absent keys and null values both count as missing.
inline bool isMissing(const QVariant &value) { return !value.isValid() || value.isNull(); }

class FieldReader {
public:
    FieldReader(const QVariantMap &map, const char *record) : m_map(map), m_record(record) {}

    bool has(const QString &key) const { return !isMissing(m_map.value(key)); }
    const QVariant value(const QString &key) const { return m_map.value(key); }

    qint64 requireInt(const QString &key) const;
    std::optional<qint64> optInt(const QString &key) const;
    qint64 intOr(const QString &key, qint64 fallback) const { return optInt(key).value_or(fallback); }
    // An integer field that must fit 32 bits (counts, numbers of seasons and episodes, minutes).
    std::optional<int> optInt32(const QString &key) const;
    int int32Or(const QString &key, int fallback) const { return optInt32(key).value_or(fallback); }

    QString requireString(const QString &key) const;
    std::optional<QString> optString(const QString &key) const;
    QString stringOr(const QString &key, const QString &fallback) const { return optString(key).value_or(fallback); }

    // Integers and floating-point numbers both read as a double.
    double doubleOr(const QString &key, double fallback) const;

    QList<qint64> intList(const QString &key) const;
    QStringList stringList(const QString &key) const;
    QVariantList list(const QString &key) const;

    // Checks the type of a value that is read only to be validated.
    void expectIntOrMissing(const QString &key) const { (void)optInt(key); }
    void expectStringOrMissing(const QString &key) const { (void)optString(key); }
    void expectBoolOrMissing(const QString &key) const;

    [[noreturn]] void fail(const QString &key, const char *expected) const;

private:
    const QVariantMap &m_map;
    const char *m_record;
};

// Image addresses of the metadata service and of the placeholder-image service. The records' image
// getters read them, so they are the run's values for the whole process: the build's defaults until
// start-up applies the run's configuration with use(). Safe to read from any thread. An address whose
// base is not configured is empty (no image).
struct TmdbConfig {
    static QString imageHost();
    static QString placeholderHost();
    // Takes AppConfig::tmdbImageBaseUrl and placeholderImageBaseUrl.
    static void use(const AppConfig &config);

    static QString posterUrl(const std::optional<QString> &path);
    static QString backdropUrl(const std::optional<QString> &path);
    static QString stillUrl(const std::optional<QString> &path);
    static QString profileUrl(const std::optional<QString> &path);
};

// `value` with `digits` decimals, a tie rounded away from zero (7.25 gives "7.3").
QString toFixed(double value, int digits);

} // namespace tavro::app
