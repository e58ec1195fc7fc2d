/*
 * Turns loosely typed maps into checked C++ values and builds the image addresses the records
 * show. The FieldReader getters look a key up in the map, treat an absent or null value as
 * missing, and hand a value of the wrong type to fail(), which throws; the require and Or forms
 * add what happens to a missing one. The image functions share two base addresses behind one
 * mutex, which use() replaces and the host getters copy out. toFixed() depends on neither half.
 */
#include "core/models/field_reader.h"

#include <QMutex>

#include <cmath>
#include <cstdio>
#include <limits>

namespace tavro::app {

// Unsigned 64-bit values count only up to the largest qint64, because callers go on to
// toLongLong(): 9223372036854775807 passes, 9223372036854775808 does not.
bool isIntegerValue(const QVariant &value) {
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort: return true;
    case QMetaType::ULong:
    case QMetaType::ULongLong: return value.toULongLong() <= qulonglong(std::numeric_limits<qint64>::max());
    default: return false;
    }
}

bool isNumberValue(const QVariant &value) {
    const int type = value.metaType().id();
    return isIntegerValue(value) || type == QMetaType::Double || type == QMetaType::Float;
}

// Looks the value up again to name its type, so a text under "id" gives: MediaItem: field "id"
// must be an integer, but it is a QString. It never returns, which is why callers may dereference
// an optional right after the check that calls it.
void FieldReader::fail(const QString &key, const char *expected) const {
    const QVariant v = m_map.value(key);
    throw ModelError(std::string(m_record) + ": field \"" + key.toStdString() + "\" must be " + expected +
                     (isMissing(v) ? ", but it is missing" : std::string(", but it is a ") + v.typeName()));
}

qint64 FieldReader::requireInt(const QString &key) const {
    auto v = optInt(key);
    if (!v) fail(key, "an integer");
    return *v;
}

std::optional<qint64> FieldReader::optInt(const QString &key) const {
    const QVariant v = m_map.value(key);
    if (isMissing(v)) return std::nullopt;
    // The type is tested before converting, since QVariant would turn the text "5" or the double
    // 5.7 into a number without complaint. Even 5.0 is refused here.
    if (!isIntegerValue(v)) fail(key, "an integer");
    return v.toLongLong();
}

std::optional<int> FieldReader::optInt32(const QString &key) const {
    auto v = optInt(key);
    if (!v) return std::nullopt;
    // The range is checked on the 64-bit value, before the cast can lose bits: 2147483647 passes
    // and 2147483648 throws.
    if (*v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) fail(key, "a 32-bit integer");
    return int(*v);
}

QString FieldReader::requireString(const QString &key) const {
    auto v = optString(key);
    if (!v) fail(key, "a text");
    return *v;
}

std::optional<QString> FieldReader::optString(const QString &key) const {
    const QVariant v = m_map.value(key);
    if (isMissing(v)) return std::nullopt;
    if (v.metaType().id() != QMetaType::QString) fail(key, "a text");
    return v.toString();
}

double FieldReader::doubleOr(const QString &key, double fallback) const {
    const QVariant v = m_map.value(key);
    if (isMissing(v)) return fallback;
    if (!isNumberValue(v)) fail(key, "a number");
    return v.toDouble();
}

QVariantList FieldReader::list(const QString &key) const {
    const QVariant v = m_map.value(key);
    if (isMissing(v)) return {};
    // Both list types are accepted because code-built maps may hold a QStringList; toList() then
    // gives the element-wise readers one shape to walk.
    if (v.metaType().id() != QMetaType::QVariantList && v.metaType().id() != QMetaType::QStringList) fail(key, "a list");
    return v.toList();
}

QList<qint64> FieldReader::intList(const QString &key) const {
    QList<qint64> out;
    for (const auto &element : list(key)) {
        // One bad element, a null included, fails the whole field; nothing is skipped. The message
        // gives the type of the field, not of the element, because fail() looks up the key.
        if (!isIntegerValue(element)) fail(key, "a list of integers");
        out.append(element.toLongLong());
    }
    return out;
}

QStringList FieldReader::stringList(const QString &key) const {
    QStringList out;
    for (const auto &element : list(key)) {
        if (element.metaType().id() != QMetaType::QString) fail(key, "a list of texts");
        out.append(element.toString());
    }
    return out;
}

void FieldReader::expectBoolOrMissing(const QString &key) const {
    const QVariant v = m_map.value(key);
    if (!isMissing(v) && v.metaType().id() != QMetaType::Bool) fail(key, "a boolean");
}

namespace {
struct ImageBases {
    QMutex mutex;
    QString image;
    QString placeholder;
};

ImageBases &imageBases() {
    // Built once, on first use, even when threads arrive together. The lambda's result is
    // constructed directly in the static, which matters because a QMutex can be neither copied nor
    // moved. A first call from use() also passes through here, so the built-in values are set
    // before being replaced.
    static ImageBases bases = [] {
        const AppConfig config = AppConfig::builtIn();
        return ImageBases{{}, config.tmdbImageBaseUrl, config.placeholderImageBaseUrl};
    }();
    return bases;
}

bool isAbsolute(const QString &path) {
    return path.startsWith(QLatin1String("http://")) || path.startsWith(QLatin1String("https://"));
}
// A base that is not configured gives no address at all rather than a relative one.
QString under(const QString &base, const QString &rest) { return base.isEmpty() ? QString() : base + rest; }

// With size "/t/p/w500", the path "/abc.jpg" becomes the image base followed by
// "/t/p/w500/abc.jpg". Nothing is inserted between the parts, so the path must bring its own
// leading slash. A missing or empty path gives the placeholder instead.
QString image(const std::optional<QString> &path, QLatin1StringView size, QLatin1StringView placeholder,
              bool keepAbsolute) {
    if (!path || path->isEmpty()) return under(TmdbConfig::placeholderHost(), QString(placeholder));
    if (keepAbsolute && isAbsolute(*path)) return *path;
    return under(TmdbConfig::imageHost(), QString(size + *path));
}
} // namespace

QString TmdbConfig::imageHost() {
    ImageBases &bases = imageBases();
    // The copy to return is made before the lock is released, so a concurrent use() cannot change
    // the string while it is being read.
    QMutexLocker lock(&bases.mutex);
    return bases.image;
}

QString TmdbConfig::placeholderHost() {
    ImageBases &bases = imageBases();
    QMutexLocker lock(&bases.mutex);
    return bases.placeholder;
}

void TmdbConfig::use(const AppConfig &config) {
    ImageBases &bases = imageBases();
    // Both bases change under one lock. Addresses already handed out are plain strings and keep
    // the old base.
    QMutexLocker lock(&bases.mutex);
    bases.image = config.tmdbImageBaseUrl;
    bases.placeholder = config.placeholderImageBaseUrl;
}

QString TmdbConfig::posterUrl(const std::optional<QString> &path) {
    return image(path, QLatin1StringView("/t/p/w500"), QLatin1StringView("/500x750/141414/808080?text=No+Poster"), true);
}
QString TmdbConfig::backdropUrl(const std::optional<QString> &path) {
    return image(path, QLatin1StringView("/t/p/original"), QLatin1StringView("/1280x720/141414/808080?text=No+Backdrop"), true);
}
QString TmdbConfig::stillUrl(const std::optional<QString> &path) {
    return image(path, QLatin1StringView("/t/p/w500"), QLatin1StringView("/500x280/1E1E1E/808080?text=No+Preview"), true);
}
QString TmdbConfig::profileUrl(const std::optional<QString> &path) {
    return image(path, QLatin1StringView("/t/p/w500"), QLatin1StringView("/300x450/1E1E1E/808080?text=No+Photo"), false);
}

// Works on the decimal text of the absolute value: cut after the kept digits, round by the first
// dropped digit, then put the sign back. For 7.25 and one digit the text is cut to "7.2", the next
// digit is 5, and the result is "7.3". 1.005 with two digits gives "1.00", because the stored
// double lies just below the tie.
QString toFixed(double value, int digits) {
    if (!std::isfinite(value)) return QString::number(value);
    // printf gives the exact decimal expansion of the binary value at this length, so the tie test
    // below sees the real digits; the rounding is then done by hand, half away from zero.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.*f", digits + 80, std::fabs(value));
    QByteArray text(buffer);
    const qsizetype point = text.indexOf('.');
    QByteArray kept = text.left(point + 1 + digits);
    const char next = text.at(point + 1 + digits);
    if (next >= '5') {
        // add one unit in the last kept place
        qsizetype i = kept.size() - 1;
        // Carries leftwards through nines and steps over the point: 9.96 to one digit starts as
        // "9.9", turns into "0.0", and running off the front adds the 1 for "10.0".
        for (;; --i) {
            if (i < 0) {
                kept.prepend('1');
                break;
            }
            if (kept[i] == '.') continue;
            if (kept[i] == '9') {
                kept[i] = '0';
                continue;
            }
            kept[i] = char(kept[i] + 1);
            break;
        }
    }
    // With no decimals the cut still ends in the point, as in "8.", so it is removed.
    if (digits == 0) kept.chop(1);
    bool allZero = true;
    // A negative value that rounds to zero loses its sign: -0.04 to one digit gives "0.0".
    for (char c : kept) allZero = allZero && (c == '0' || c == '.');
    if (value < 0 && !allZero) kept.prepend('-');
    return QString::fromLatin1(kept);
}

} // namespace tavro::app
