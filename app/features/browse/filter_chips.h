#pragma once
// The rows of filter chips on the catalogue screen, as QML reads them. A row keeps its chip model for
// its whole life and updates it in place, so chips keep their delegates (and the focus) when the
// selection or the language changes.

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QString>

namespace tavro::app {

struct FilterChipSpec {
    QString label;
    bool selected = false;
    bool operator==(const FilterChipSpec &) const = default;
};

class FilterChipListModel final : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { LabelRole = Qt::UserRole + 1, SelectedRole };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_chips.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_chips.size()); }
    const QList<FilterChipSpec> &chips() const { return m_chips; }
    // Changed chips are updated in place; a different number of chips resets the model.
    void setChips(const QList<FilterChipSpec> &chips);

Q_SIGNALS:
    void countChanged();

private:
    QList<FilterChipSpec> m_chips;
};

class FilterRowModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString rowId READ rowId CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    // Right on the last chip keeps the focus there.
    Q_PROPERTY(bool holdRight READ holdRight CONSTANT)
    Q_PROPERTY(QObject *chips READ chipsObject CONSTANT)

public:
    FilterRowModel(QString rowId, bool holdRight, QObject *parent);
    QString rowId() const { return m_rowId; }
    QString title() const { return m_title; }
    bool shown() const { return m_shown; }
    bool holdRight() const { return m_holdRight; }
    FilterChipListModel &chips() { return *m_chips; }
    const FilterChipListModel &chips() const { return *m_chips; }
    QObject *chipsObject() { return m_chips; }
    void set(const QString &title, bool shown, const QList<FilterChipSpec> &chips);

Q_SIGNALS:
    void changed();

private:
    QString m_rowId;
    bool m_holdRight;
    QString m_title;
    bool m_shown = true;
    FilterChipListModel *m_chips;
};

} // namespace tavro::app
