#include "content/common/sports_labels.h"

#include <QRegularExpression>

namespace tavro::app {

QString sportsQualityLabel(const QString &quality) {
    // Anchored with \A and \z: in QRegularExpression (PCRE) "$" also matches before a final newline, and
    // the text is already trimmed, but the whole text has to be one of the names.
    static const QRegularExpression known(QStringLiteral("\\A(?:4k|2160p|fhd|1080p|720p|hd|540p|sd)\\z"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QString trimmed = quality.trimmed();
    return known.match(trimmed).hasMatch() ? trimmed : QStringLiteral("HD");
}

QString sportsProviderAlias(const QString &providerLabel) {
    struct Alias {
        const char16_t *fragment;
        const char16_t *name;
    };
    // First fragment contained in the label wins: "bintv" has to come before "ntv".
    static constexpr Alias table[] = {
        {u"streamfree", u"Montu"},   {u"timstreams", u"Thoth"},   {u"tim-streams", u"Thoth"},
        {u"score808", u"Ptah"},      {u"score-808", u"Ptah"},     {u"aurasports", u"Ptah"},
        {u"sportsindx", u"Horus"},   {u"daddylive", u"Anubis"},   {u"thedaddy", u"Anubis"},
        {u"vipleague", u"Osiris"},   {u"bintv", u"Ra"},           {u"futbol-x", u"Sobek"},
        {u"futbolx", u"Sobek"},      {u"onhockey", u"Khonsu"},    {u"pitsport", u"Sekhmet"},
        {u"roxiestreams", u"Bastet"}, {u"thetvapp", u"Isis"},     {u"watchsports", u"Geb"},
        {u"ppv", u"Shu"},            {u"ntv", u"Anhur"},          {u"sportsbite", u"Khepri"},
        {u"reedstreams", u"Hathor"}, {u"cinevid", u"Neith"},      {u"racinglap", u"Amun"},
        {u"guidetv", u"Nephthys"},   {u"streamup", u"Qebui"},     {u"ondemand", u"Qebui"},
        {u"104game", u"Serqet"},     {u"game104", u"Serqet"},     {u"wikisport", u"Maat"},
        {u"totalsportek", u"Atum"},
    };
    const QString label = providerLabel.toLower();
    for (const auto &alias : table) {
        if (label.contains(QStringView(alias.fragment))) return QString::fromUtf16(alias.name);
    }
    return QStringLiteral("Olympian");
}

} // namespace tavro::app
