#pragma once
// The active localisation for QML (singleton `L10n`): `L10n.texts.splashTagline` in bindings, so every
// text re-reads when the language changes; the language follows the stored locale code.

#include "ui/l10n/app_localizations.h"

#include <QObject>
#include <QVariantList>
#include <QVariantMap>

namespace tavro::app::ui {

class LocalizationState final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString localeName READ localeName NOTIFY changed)
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY changed)

public:
    explicit LocalizationState(QObject *parent = nullptr);

    const AppLocalizations &current() const { return m_current; }
    QString localeName() const { return m_current.localeName(); }
    QVariantMap texts() const { return m_texts; }

    // Applies the `localeCode` setting; unsupported codes show English.
    Q_INVOKABLE void setLocaleCode(const QString &code);
    // A text with values, by key name; an unknown key yields the key itself so a typo shows on screen.
    Q_INVOKABLE QString format(const QString &key, const QVariantList &values) const;

Q_SIGNALS:
    void changed();

private:
    AppLocalizations m_current;
    QVariantMap m_texts;
};

} // namespace tavro::app::ui
