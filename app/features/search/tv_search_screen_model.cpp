/*
 * Backs the search screen: it passes typed text, suggestion picks and scope choices to the shared
 * SearchNotifier and turns that notifier's state into list items, texts and change signals. The
 * constructor takes its watch first, which makes sure a notifier exists, and then bind() attaches
 * to it; a replacement of the notifier runs bind() again. Results come back only through the state
 * listener, while storing a scope and opening a title leave through callbacks in the deps.
 */
#include "features/search/tv_search_screen_model.h"

#include "core/async.h"

namespace tavro::app {

TvSearchScreenModel::TvSearchScreenModel(AppContainer &container, SearchScreenDeps deps, QObject *parent)
    : QObject(parent), m_container(container), m_deps(std::move(deps)), m_titles(new MediaItemListModel(this)) {
    m_watch = m_deps.providers.watch();
    m_replacedWatch = m_deps.providers.replaced().listen([this](int, int) { bind(); });
    m_l10nWatch = connect(&m_deps.l10n, &ui::LocalizationState::changed, this, &TvSearchScreenModel::textsChanged);
    bind();
}

TvSearchScreenModel::~TvSearchScreenModel() {
    // The state goes with the last screen that watches it.
    m_stateWatch.reset();
    m_notifier.reset();
}

const QStringList &TvSearchScreenModel::suggestionsFor(SearchScope scope) {
    static const QStringList moviesAndTv = {
        QStringLiteral("Avengers"),     QStringLiteral("Batman"),     QStringLiteral("Stranger Things"),
        QStringLiteral("Breaking Bad"), QStringLiteral("Interstellar"), QStringLiteral("Spider-Man"),
        QStringLiteral("Cyberpunk")};
    static const QStringList anime = {
        QStringLiteral("Attack on Titan"),  QStringLiteral("One Piece"),        QStringLiteral("Demon Slayer"),
        QStringLiteral("Jujutsu Kaisen"),   QStringLiteral("Naruto"),           QStringLiteral("My Hero Academia"),
        QStringLiteral("Death Note"),       QStringLiteral("Fullmetal Alchemist")};
    return scope == SearchScope::anime ? anime : moviesAndTv;
}

void TvSearchScreenModel::bind() {
    m_notifier = m_deps.providers.notifier();
    if (!m_notifier) return;
    m_stateWatch = m_notifier->states().listen(
        [this](const SearchState &, const SearchState &next) {
            // The list is filled before the signals go out, so a handler that reads it finds the
            // results of the same state.
            m_titles->setItems(next.results);
            Q_EMIT stateChanged();
            // The hint, the prompt and the no-results text follow the scope and the query as well.
            Q_EMIT textsChanged();
        },
        true);
}

QString TvSearchScreenModel::scopeName() const {
    return scope() == SearchScope::anime ? QStringLiteral("anime") : QStringLiteral("moviesAndTv");
}

QString TvSearchScreenModel::hintText() const {
    const auto &l10n = m_deps.l10n.current();
    return scope() == SearchScope::anime ? l10n.searchHintAnime() : l10n.searchHintMoviesAndTv();
}

QString TvSearchScreenModel::promptText() const {
    const auto &l10n = m_deps.l10n.current();
    return scope() == SearchScope::anime ? l10n.searchPromptAnime() : l10n.searchPromptMoviesAndTv();
}

QString TvSearchScreenModel::noResultsText() const {
    return m_deps.l10n.current().text(ui::TextKey::searchNoResults, {state().query});
}

void TvSearchScreenModel::queryEdited(const QString &text) { m_notifier->onQueryChanged(text); }

void TvSearchScreenModel::submit(const QString &text) {
    fireAndForget(m_notifier->executeSearch(text), m_container.log(), QStringLiteral("[search] search"));
}

QString TvSearchScreenModel::pickSuggestion(int index) {
    const QStringList list = suggestions();
    // The lists differ in length, seven titles for films and series and eight for anime, so index
    // 7 is valid only in the anime scope. An index out of range searches nothing and returns an
    // empty string.
    if (index < 0 || index >= list.size()) return {};
    const QString text = list[index];
    submit(text);
    return text;
}

void TvSearchScreenModel::clear() { m_notifier->clear(); }

void TvSearchScreenModel::selectScope(const QString &scopeName) {
    // Uses the names scopeName() gives out; a name other than "anime" selects films and series.
    const SearchScope chosen = scopeName == QLatin1String("anime") ? SearchScope::anime : SearchScope::moviesAndTv;
    // Choosing the present scope again neither stores it nor repeats the search.
    if (chosen == scope()) return;
    if (m_deps.storeScope) m_deps.storeScope(chosen);
    fireAndForget(m_notifier->setScope(chosen), m_container.log(), QStringLiteral("[search] scope"));
}

void TvSearchScreenModel::openItem(int index) {
    const MediaItem *item = m_titles->at(index);
    if (item && m_deps.openTitle) m_deps.openTitle(*item);
}

bool TvSearchScreenModel::keyboardInsetChanged(double inset, bool fieldFocused) {
    // Needs the previous inset, so it is computed before the field is overwritten. Going from 320
    // to 0 counts as closing once; a further 0 finds 0 stored and does not.
    const bool closed = m_lastBottomInset > 0 && inset == 0;
    m_lastBottomInset = inset;
    return closed && fieldFocused;
}

} // namespace tavro::app
