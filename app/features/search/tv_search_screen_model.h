#pragma once
// The view model of the search hub (TvSearchScreen.qml): the field's edits and submit, the two scope
// chips (the chosen scope is also stored in the settings), the suggestions of the scope, the body (the
// spinner, the no-results text, the results grid or the prompt) and opening a result. It follows the
// search state of the moment (SearchProviders), also when that state is made anew.

#include "features/browse/browse_options.h"
#include "features/browse/tv_filtered_browse_screen_model.h"
#include "features/search/search_notifier.h"

#include <QObject>
#include <QStringList>

#include <functional>

namespace tavro::app {

struct SearchScreenDeps {
    SearchProviders &providers;
    ui::LocalizationState &l10n;
    TitleOpener openTitle;
    // Stores the chosen scope in the settings; not awaited.
    std::function<void(SearchScope)> storeScope;
};

class TvSearchScreenModel final : public QObject {
    Q_OBJECT
    // "moviesAndTv" or "anime".
    Q_PROPERTY(QString scope READ scopeName NOTIFY stateChanged)
    Q_PROPERTY(QString query READ query NOTIFY stateChanged)
    // The body: exactly one of these holds.
    Q_PROPERTY(bool showSpinner READ showSpinner NOTIFY stateChanged)
    Q_PROPERTY(bool showNoResults READ showNoResults NOTIFY stateChanged)
    Q_PROPERTY(bool showResults READ showResults NOTIFY stateChanged)
    Q_PROPERTY(bool showPrompt READ showPrompt NOTIFY stateChanged)
    Q_PROPERTY(QStringList suggestions READ suggestions NOTIFY stateChanged)
    Q_PROPERTY(QObject *titles READ titlesObject CONSTANT)
    Q_PROPERTY(QString hintText READ hintText NOTIFY textsChanged)
    Q_PROPERTY(QString promptText READ promptText NOTIFY textsChanged)
    Q_PROPERTY(QString tryHint READ tryHint NOTIFY textsChanged)
    Q_PROPERTY(QString noResultsText READ noResultsText NOTIFY textsChanged)
    Q_PROPERTY(QString clearTooltip READ clearTooltip NOTIFY textsChanged)
    Q_PROPERTY(QString moviesAndTvLabel READ moviesAndTvLabel NOTIFY textsChanged)
    Q_PROPERTY(QString animeLabel READ animeLabel NOTIFY textsChanged)

public:
    TvSearchScreenModel(AppContainer &container, SearchScreenDeps deps, QObject *parent = nullptr);
    ~TvSearchScreenModel() override;

    static const QStringList &suggestionsFor(SearchScope scope);

    SearchScope scope() const { return state().scope; }
    QString scopeName() const;
    QString query() const { return state().query; }
    bool showSpinner() const { return state().isLoading; }
    bool showNoResults() const { return !state().isLoading && !state().query.isEmpty() && state().results.isEmpty(); }
    bool showResults() const { return !state().isLoading && !showNoResults() && !state().results.isEmpty(); }
    bool showPrompt() const { return !showSpinner() && !showNoResults() && !showResults(); }
    QStringList suggestions() const { return suggestionsFor(scope()); }
    MediaItemListModel &titles() { return *m_titles; }
    QObject *titlesObject() { return m_titles; }
    QString hintText() const;
    QString promptText() const;
    QString tryHint() const { return m_deps.l10n.current().searchTryHint(); }
    QString noResultsText() const;
    QString clearTooltip() const { return m_deps.l10n.current().searchClear(); }
    QString moviesAndTvLabel() const { return m_deps.l10n.current().searchScopeMoviesAndTv(); }
    QString animeLabel() const { return m_deps.l10n.current().searchScopeAnime(); }
    SearchNotifier &notifier() { return *m_notifier; }
    const SearchState &state() const { return m_notifier->state(); }

    // Every edit of the field, with its whole text.
    Q_INVOKABLE void queryEdited(const QString &text);
    // Enter / OK in the field: searches at once.
    Q_INVOKABLE void submit(const QString &text);
    // A suggestion was picked: gives its text for the field and searches it at once.
    Q_INVOKABLE QString pickSuggestion(int index);
    // The field's clear button.
    Q_INVOKABLE void clear();
    // A scope chip: "moviesAndTv" or "anime".
    Q_INVOKABLE void selectScope(const QString &scope);
    Q_INVOKABLE void openItem(int index);
    Q_INVOKABLE int columnsFor(double width) const {
        return gridColumns(width, TvFilteredBrowseScreenModel::kMaxCellWidth, TvFilteredBrowseScreenModel::kColumnSpacing);
    }
    // The window's bottom inset changed (the on-screen keyboard opened or closed); true when the focus
    // should move from the field to the search bar: the keyboard has just closed while the field had it.
    Q_INVOKABLE bool keyboardInsetChanged(double inset, bool fieldFocused);

Q_SIGNALS:
    void stateChanged();
    void textsChanged();

private:
    void bind();

    AppContainer &m_container;
    SearchScreenDeps m_deps;
    SearchProviders::Watch m_watch;
    std::shared_ptr<SearchNotifier> m_notifier;
    MediaItemListModel *m_titles;
    double m_lastBottomInset = 0;
    Subscription m_stateWatch;
    Subscription m_replacedWatch;
    QMetaObject::Connection m_l10nWatch;
};

} // namespace tavro::app
