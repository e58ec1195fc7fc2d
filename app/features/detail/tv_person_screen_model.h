#pragma once
// The person page (`TvPersonScreen`): one member of a title's cast with picture, badges, biography and
// the credits as a grid that can be sorted ("newest" first when it opens) and opened. The QML
// (TvPersonScreen.qml) draws what this says.

#include "core/app_container.h"
#include "features/common/media_item_model.h"
#include "features/detail/detail_ports.h"
#include "features/detail/detail_providers.h"
#include "ui/l10n/localization_state.h"

#include <QObject>
#include <QVariantList>

namespace tavro::app {

struct PersonScreenServices {
    DetailProviders &detail;
    ui::LocalizationState &l10n;
    DetailNavigation &navigation;
};

class TvPersonScreenModel final : public QObject {
    Q_OBJECT
    // "loading", "content" or "error".
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString profileUrl READ profileUrl NOTIFY changed)
    // {text, accent}
    Q_PROPERTY(QVariantList badges READ badges NOTIFY textsChanged)
    Q_PROPERTY(QString biography READ biography NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    // {code, label}
    Q_PROPERTY(QVariantList sortOptions READ sortOptions NOTIFY textsChanged)
    Q_PROPERTY(QString sortCode READ sortCode NOTIFY changed)
    Q_PROPERTY(bool hasCredits READ hasCredits NOTIFY changed)
    Q_PROPERTY(QObject *credits READ creditsObject CONSTANT)
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY textsChanged)

public:
    TvPersonScreenModel(AppContainer &container, PersonScreenServices services, qint64 personId, QString name,
                        QString profileUrl, QObject *parent = nullptr);

    qint64 personId() const { return m_personId; }
    QString phase() const;
    QString errorText() const;
    QString name() const;
    QString profileUrl() const;
    QVariantList badges() const;
    QString biography() const;
    QString countText() const;
    QVariantList sortOptions() const;
    QString sortCode() const { return m_sortCode; }
    bool hasCredits() const { return !credits().isEmpty(); }
    QObject *creditsObject() { return &m_credits; }
    const MediaItemListModel &creditModel() const { return m_credits; }
    QVariantMap texts() const;
    // How many times the credits were sorted (rebuilds reuse the last sort).
    int sortRuns() const { return m_sortRuns; }

    Q_INVOKABLE void setSortCode(const QString &code);
    Q_INVOKABLE void openCredit(int index);
    Q_INVOKABLE void close();

Q_SIGNALS:
    void changed();
    // The language or the person changed: the badges, the sort chips and the fixed texts.
    void textsChanged();

private:
    std::optional<PersonDetails> person() const;
    QList<MediaItem> credits() const;
    const QList<MediaItem> &sortedCredits(const QList<MediaItem> &credits);
    void rebuild();
    const ui::AppLocalizations &l10n() const { return m_services.l10n.current(); }

    AppContainer &m_container;
    PersonScreenServices m_services;
    qint64 m_personId;
    QString m_name;
    QString m_profileUrl;
    QString m_sortCode = QStringLiteral("newest");
    // The last sort: the list it was made from (by its data), the code, and the result.
    const MediaItem *m_memoSource = nullptr;
    qsizetype m_memoSize = -1;
    QString m_memoCode;
    QList<MediaItem> m_memo;
    int m_sortRuns = 0;
    MediaItemListModel m_credits;
    DetailProviders::PersonDetailsHandle m_person;
    Subscription m_personWatch;
};

} // namespace tavro::app
