/*
 * Feeds the person page from one provider state. The constructor takes the handle for the person's
 * details and listens to it. Each change runs rebuild(), which sorts the credits into the grid
 * model and sends changed(). The text getters hold nothing of their own: they read the state again
 * on each call, and name and picture fall back on what the caller passed in until the details are
 * there.
 */
#include "features/detail/tv_person_screen_model.h"

#include "features/detail/person_credit_sort.h"

namespace tavro::app {

using ui::TextKey;

TvPersonScreenModel::TvPersonScreenModel(AppContainer &container, PersonScreenServices services, qint64 personId,
                                         QString name, QString profileUrl, QObject *parent)
    : QObject(parent), m_container(container), m_services(services), m_personId(personId), m_name(std::move(name)),
      m_profileUrl(std::move(profileUrl)) {
    m_person = m_services.detail.personDetails(m_personId);
    // rebuild() sends changed(), but the badges notify through textsChanged(), so a newly loaded
    // person has to send both.
    m_personWatch = m_person->state().listen([this](const auto &, const auto &) {
        rebuild();
        Q_EMIT textsChanged();
    });
    // A new language alters texts only, so the getters are read again and the credits are not
    // sorted again.
    connect(&m_services.l10n, &ui::LocalizationState::changed, this, [this] {
        Q_EMIT changed();
        Q_EMIT textsChanged();
    });
    rebuild();
}

// The state wraps two optionals: the outer one is empty without a result, the inner one when the
// result holds no person. Both come out as nullopt here.
std::optional<PersonDetails> TvPersonScreenModel::person() const {
    const PersonDetailsValue &value = m_person->state().value();
    return value.value ? *value.value : std::nullopt;
}

QList<MediaItem> TvPersonScreenModel::credits() const {
    const auto p = person();
    return p ? p->credits : QList<MediaItem>{};
}

// Loading is tested first and so wins over an old value or error. A finished load without a person
// counts as an error, for which errorText() gives the "not found" text.
QString TvPersonScreenModel::phase() const {
    const PersonDetailsValue &value = m_person->state().value();
    if (value.loading) return QStringLiteral("loading");
    if (value.error || !person()) return QStringLiteral("error");
    return QStringLiteral("content");
}

QString TvPersonScreenModel::errorText() const {
    const PersonDetailsValue &value = m_person->state().value();
    if (value.error) return *value.error;
    return l10n().text(TextKey::personNotFound);
}

QString TvPersonScreenModel::name() const {
    const auto p = person();
    return p ? p->name : m_name;
}

QString TvPersonScreenModel::profileUrl() const {
    const auto p = person();
    return p ? p->profileUrl() : m_profileUrl;
}

QVariantList TvPersonScreenModel::badges() const {
    QVariantList out;
    const auto p = person();
    if (!p) return out;
    // The test is on the raw field, not on the shown text: the "born" sentence would be non-empty
    // even without a birthday.
    auto add = [&out](const std::optional<QString> &text, bool accent, const QString &shown) {
        if (text && !text->isEmpty()) out.append(QVariantMap{{QStringLiteral("text"), shown}, {QStringLiteral("accent"), accent}});
    };
    add(p->knownForDepartment, true, p->knownForDepartment.value_or(QString()));
    add(p->birthday, false, l10n().text(TextKey::personBorn, {p->birthday.value_or(QString())}));
    add(p->placeOfBirth, false, p->placeOfBirth.value_or(QString()));
    return out;
}

QString TvPersonScreenModel::biography() const {
    const auto p = person();
    return p ? p->biography : QString();
}

QString TvPersonScreenModel::countText() const {
    const auto n = credits().size();
    // English has a singular; the other two languages say it the same way for every count.
    return l10n().text(n == 1 ? TextKey::personTitleCountOne : TextKey::personTitleCountOther, {QString::number(n)});
}

QVariantList TvPersonScreenModel::sortOptions() const {
    QVariantList out;
    for (const PersonSortOption &option : personSortOptions(l10n()))
        out.append(QVariantMap{{QStringLiteral("code"), option.code}, {QStringLiteral("label"), option.label}});
    return out;
}

QVariantMap TvPersonScreenModel::texts() const {
    return {{QStringLiteral("back"), l10n().text(TextKey::personBack)},
            {QStringLiteral("filmography"), l10n().text(TextKey::personFilmography)},
            {QStringLiteral("noCredits"), l10n().text(TextKey::personNoCredits)}};
}

// The stored pointer is compared, not followed. m_memoSize starts at -1, so the first call sorts
// even an empty list, whose data pointer may be null just like the initial m_memoSource.
const QList<MediaItem> &TvPersonScreenModel::sortedCredits(const QList<MediaItem> &list) {
    if (m_memoSource == list.constData() && m_memoSize == list.size() && m_memoCode == m_sortCode) return m_memo;
    m_memo = sortCredits(list, m_sortCode);
    m_memoSource = list.constData();
    m_memoSize = list.size();
    m_memoCode = m_sortCode;
    ++m_sortRuns;
    return m_memo;
}

void TvPersonScreenModel::rebuild() {
    const PersonDetailsValue &value = m_person->state().value();
    // The list as the provider holds it (shared data), so an unchanged list keeps its memo.
    static const QList<MediaItem> none;
    const QList<MediaItem> &list = value.value && *value.value ? (*value.value)->credits : none;
    m_credits.setItems(sortedCredits(list));
    Q_EMIT changed();
}

void TvPersonScreenModel::setSortCode(const QString &code) {
    if (code == m_sortCode) return;
    m_sortCode = code;
    rebuild();
}

// The index is a position in the sorted grid, so it is looked up in m_credits and not in the
// person's own list, whose order differs.
void TvPersonScreenModel::openCredit(int index) {
    if (const MediaItem *item = m_credits.at(index)) m_services.navigation.openDetail(*item);
}

void TvPersonScreenModel::close() { m_container.navigator().closePage(this); }

} // namespace tavro::app
