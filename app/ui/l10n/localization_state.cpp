/*
 * Holds the current language with a prebuilt map of its texts, and replaces both when a locale
 * code resolves to another language.
 */
#include "ui/l10n/localization_state.h"

namespace tavro::app::ui {

namespace {
QVariantMap textsOf(const AppLocalizations &l10n) {
    QVariantMap map;
    for (const auto &row : kTextRows)
        map.insert(QString::fromLatin1(row.name.data(), qsizetype(row.name.size())), l10n.text(row.key));
    return map;
}
} // namespace

// m_texts is built from m_current, so m_current must stay declared before it.
LocalizationState::LocalizationState(QObject *parent) : QObject(parent), m_texts(textsOf(m_current)) {}

void LocalizationState::setLocaleCode(const QString &code) {
    const AppLocalizations next = resolveAppLocalizations(code);
    // Compares resolved languages, so going from "en" to "fr" emits nothing.
    if (next == m_current) return;
    m_current = next;
    m_texts = textsOf(m_current);
    // Emitted last, so listeners read the new map.
    Q_EMIT changed();
}

QString LocalizationState::format(const QString &key, const QVariantList &values) const {
    const TextRow *row = findTextRow(key.toStdString());
    if (!row) return key;
    QStringList strings;
    for (const auto &v : values) strings.append(v.toString());
    return m_current.text(row->key, strings);
}

} // namespace tavro::app::ui
