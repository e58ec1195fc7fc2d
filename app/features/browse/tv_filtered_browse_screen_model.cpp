/*
 * Turns the browse state of one media type into rows of filter chips and a list of titles, and
 * turns chip presses back into filter changes. Changes run in a circle: activateChip calls the
 * notifier, the notifier's new state reaches onState, and that refreshes titles and chips. A chip
 * is known only by its row id and index, so updateRows and activateChip must read the same lists
 * in the same order. A decade chip takes a detour through an overlay where one year is picked.
 * Built cards and scrolling both ask for the next page.
 */
#include "features/browse/tv_filtered_browse_screen_model.h"

#include "core/async.h"

namespace tavro::app {

namespace {

// These ids tie the code together: a row named in rowsFor needs a branch in updateRows to get its
// chips and one in activateChip to react to presses.
const QString kCountry = QStringLiteral("country");
const QString kSchedule = QStringLiteral("schedule");
const QString kSeason = QStringLiteral("season");
const QString kFormat = QStringLiteral("format");
const QString kGenre = QStringLiteral("genre");
const QString kYear = QStringLiteral("year");
const QString kLanguage = QStringLiteral("language");
const QString kSort = QStringLiteral("sort");

// The rows of a media type, in screen order, and whether Right on their last chip holds the focus.
QList<std::pair<QString, bool>> rowsFor(const QString &mediaType) {
    if (mediaType == kBrowseAnime)
        return {{kSchedule, true}, {kSeason, false}, {kFormat, false}, {kGenre, true}, {kYear, true}, {kSort, true}};
    // Movies and TV get country, genre, year, language and sort. Other types outside anime, such
    // as Asian drama, go without language.
    QList<std::pair<QString, bool>> rows = {{kCountry, true}, {kGenre, true}, {kYear, true}};
    if (mediaType == kBrowseMovie || mediaType == kBrowseTv) rows.append({kLanguage, true});
    rows.append({kSort, true});
    return rows;
}

// "ALL" is the option value for no filter, which the filter state holds as an empty optional.
// updateRows goes the other way and selects the "ALL" chip when the optional is empty.
std::optional<QString> valueOrNone(const QString &value) {
    if (value == QLatin1String("ALL")) return std::nullopt;
    return value;
}

} // namespace

// ------------------------------------------------------------------------------ year picker

YearPickerModel::YearPickerModel(Navigator &navigator, const DecadeOption &decade, std::optional<int> current,
                                 QString cancelLabel, Choose choose)
    : m_navigator(navigator),
      m_title(QStringLiteral("Select Year (") + decade.label + QLatin1Char(')')),
      m_cancelLabel(std::move(cancelLabel)),
      m_choose(std::move(choose)) {
    const QList<int> years = decade.years();
    for (int i = 0; i < years.size(); ++i) {
        // An empty optional equals no number, so without a current year no entry is selected.
        const bool selected = current == years[i];
        m_years.append(QVariantMap{{QStringLiteral("year"), years[i]},
                                   {QStringLiteral("label"), QString::number(years[i])},
                                   {QStringLiteral("selected"), selected}});
        if (selected) m_focusIndex = i;
    }
    // Without a current year the focus goes to the first entry. A current year outside this
    // decade, say 1994 with the 2000s open, leaves m_focusIndex at its initial value.
    if (!current && !years.isEmpty()) m_focusIndex = 0;
}

// The callback runs first, so the filter has its year before the page is asked to close. No member
// is used after closePage.
void YearPickerModel::choose(int year) {
    if (m_choose) m_choose(year);
    m_navigator.closePage(this, year);
}

// Closes without a year and without the callback, so the filter stays as it was.
void YearPickerModel::cancel() { m_navigator.closePage(this); }

// ------------------------------------------------------------------------------ screen

TvFilteredBrowseScreenModel::TvFilteredBrowseScreenModel(AppContainer &container, BrowseScreenDeps deps,
                                                         QString mediaType, QObject *parent)
    : QObject(parent),
      m_container(container),
      m_deps(std::move(deps)),
      m_mediaType(std::move(mediaType)),
      m_titles(new MediaItemListModel(this)) {
    // Rows are made once and keep their place; later updates only exchange their chips. Both lists
    // hold the same pointers, and this object owns the rows as their parent.
    for (const auto &[id, hold] : rowsFor(m_mediaType)) {
        auto *row = new FilterRowModel(id, hold, this);
        m_rows.append(row);
        m_rowObjects.append(row);
    }
    // The notifier of a media type can be replaced while the screen is open; bind then follows the
    // new one.
    m_replacedWatch = m_deps.providers.replaced(m_mediaType).listen([this](int, int) { bind(); });
    // Chip labels are stored as finished text, so a language change has to build them again.
    m_l10nWatch = connect(&m_deps.l10n, &ui::LocalizationState::changed, this, [this] {
        updateRows();
        Q_EMIT textsChanged();
    });
    // Comes last because onState needs the rows and the title list to exist.
    bind();
}

TvFilteredBrowseScreenModel::~TvFilteredBrowseScreenModel() = default;

void TvFilteredBrowseScreenModel::bind() {
    // The notifier is stored before listening starts, so a state that arrives is handled with the
    // new notifier in place.
    m_notifier = m_deps.providers.notifier(m_mediaType);
    m_stateWatch = m_notifier->states().listen(
        [this](const BrowseState &previous, const BrowseState &next) { onState(previous, next); }, true);
}

// Gives null for a row this media type lacks, such as "language" on anime.
FilterRowModel *TvFilteredBrowseScreenModel::row(const QString &rowId) const {
    for (FilterRowModel *row : m_rows)
        if (row->rowId() == rowId) return row;
    return nullptr;
}

// Anime starts on the genre row although two or more rows stand above it; the other types start on
// country, their first row.
QString TvFilteredBrowseScreenModel::autofocusRow() const { return m_mediaType == kBrowseAnime ? kGenre : kCountry; }

void TvFilteredBrowseScreenModel::onState(const BrowseState &previous, const BrowseState &next) {
    // The titles are set again only if they changed, so a new filter or loading flag alone leaves
    // the grid's list untouched. If both references are one object there is nothing to compare,
    // and the titles are set.
    if (&previous == &next || !(previous.items == next.items)) m_titles->setItems(next.items);
    updateRows();
    Q_EMIT stateChanged();
}

// The order is "All", then single years, then decades, and activateChip counts on it. With 1994
// set, the 1990s chip reads "1990s (1994)". A year that is listed singly and also lies in a listed
// decade selects both chips.
QList<FilterChipSpec> TvFilteredBrowseScreenModel::yearChips(const FilterState &filter) const {
    QList<FilterChipSpec> chips = {{QStringLiteral("All"), !filter.year}};
    for (int year : browseYears()) chips.append({QString::number(year), filter.year == year});
    for (const DecadeOption &decade : browseDecades()) {
        const bool inside = filter.year && decade.contains(*filter.year);
        chips.append({inside ? decade.label + QStringLiteral(" (") + QString::number(*filter.year) + QLatin1Char(')')
                             : decade.label,
                      inside});
    }
    return chips;
}

// Rebuilds the chips of every row from the current state, so selection is never kept in the rows
// themselves.
void TvFilteredBrowseScreenModel::updateRows() {
    const ui::AppLocalizations &l10n = m_deps.l10n.current();
    const BrowseState &s = state();
    const FilterState &f = s.filter;
    for (FilterRowModel *row : m_rows) {
        const QString &id = row->rowId();
        QList<FilterChipSpec> chips;
        if (id == kCountry) {
            for (const BrowseOption &option : browseCountries())
                chips.append({option.label, option.value == QLatin1String("ALL") ? !f.originCountry
                                                                                  : f.originCountry == option.value});
            row->set(QStringLiteral("Country"), true, chips);
        } else if (id == kSchedule) {
            chips = {{l10n.browseCatalog(), !f.animeAiringSchedule}, {l10n.browseAiringThisWeek(), f.animeAiringSchedule}};
            row->set(l10n.browseSchedule(), true, chips);
        } else if (id == kSeason) {
            // The list has an empty entry that becomes the "All" chip. Two empty optionals are
            // equal, so it is selected when no season is set; formats work the same way.
            for (const auto &season : animeSeasons())
                chips.append({season ? animeSeasonLabel(*season, l10n) : l10n.browseAll(), f.animeSeason == season});
            row->set(l10n.browseSeason(), true, chips);
        } else if (id == kFormat) {
            for (const auto &format : animeFormats())
                chips.append({format ? animeFormatLabel(*format, l10n) : l10n.browseAll(), f.animeFormat == format});
            row->set(l10n.browseFormat(), true, chips);
        } else if (id == kGenre) {
            const bool anime = m_mediaType == kBrowseAnime;
            // Anime filters by a single genre name, the other types by a set of genre ids, so
            // "All" and the chips test different fields.
            chips.append({QStringLiteral("All"), anime ? !f.animeGenre : f.genreIds.isEmpty()});
            for (const auto &[key, name] : s.genres)
                chips.append({name, anime ? f.animeGenre == name : f.genreIds.contains(key)});
            row->set(QStringLiteral("Genre"), !s.genres.isEmpty(), chips);
        } else if (id == kYear) {
            row->set(QStringLiteral("Year"), true, yearChips(f));
        } else if (id == kLanguage) {
            for (const BrowseOption &option : browseLanguages())
                chips.append({option.label, option.value == QLatin1String("ALL") ? !f.originalLanguage
                                                                                  : f.originalLanguage == option.value});
            row->set(QStringLiteral("Language"), true, chips);
        } else if (id == kSort) {
            for (const BrowseOption &option : sortOptionsFor(m_mediaType, l10n))
                chips.append({option.label, f.sortBy == option.value});
            row->set(l10n.browseSortBy(), true, chips);
        }
    }
}

// Looks the index up in the lists updateRows used. An index outside its list is ignored, as is an
// unknown row id.
void TvFilteredBrowseScreenModel::activateChip(const QString &rowId, int index) {
    FilteredBrowseNotifier &n = *m_notifier;
    if (index < 0) return;
    if (rowId == kCountry) {
        if (index < browseCountries().size()) n.setCountry(valueOrNone(browseCountries()[index].value));
    } else if (rowId == kSchedule) {
        if (index <= 1) n.setAnimeAiringSchedule(index == 1);
    } else if (rowId == kSeason) {
        if (index < animeSeasons().size()) n.setAnimeSeason(animeSeasons()[index]);
    } else if (rowId == kFormat) {
        if (index < animeFormats().size()) n.setAnimeFormat(animeFormats()[index]);
    } else if (rowId == kGenre) {
        // Chip 0 is "All", so genres are shifted by one: index 3 toggles genres[2].
        if (index == 0)
            n.clearGenres();
        else if (index - 1 < state().genres.size())
            n.toggleGenre(state().genres[index - 1].first);
    } else if (rowId == kYear) {
        // With five single years, indexes 1 to 5 set a year, and index 7 gives 7 - 1 - 5 = 1, the
        // second decade.
        const int years = int(browseYears().size());
        if (index == 0)
            n.setYear(std::nullopt);
        else if (index <= years)
            n.setYear(browseYears()[index - 1]);
        else if (index - 1 - years < browseDecades().size())
            openYearPicker(browseDecades()[index - 1 - years]);
    } else if (rowId == kLanguage) {
        if (index < browseLanguages().size()) n.setLanguage(valueOrNone(browseLanguages()[index].value));
    } else if (rowId == kSort) {
        const QList<BrowseOption> options = sortOptionsFor(m_mediaType, m_deps.l10n.current());
        if (index < options.size()) n.setSortBy(options[index].value);
    }
}

void TvFilteredBrowseScreenModel::openYearPicker(const DecadeOption &decade) {
    // The year is set on the notifier of the moment the user picks it.
    QPointer<TvFilteredBrowseScreenModel> self(this);
    // The route shares ownership of the picker, which therefore outlives this function. The year
    // comes back through the callback, so nothing waits for the push to finish.
    auto picker = std::make_shared<YearPickerModel>(
        m_container.navigator(), decade, state().filter.year, m_deps.l10n.current().browseCancel(), [self](int year) {
            // The QPointer turns null if the screen's model is destroyed while the picker is open,
            // and the choice is then dropped.
            if (self) self->m_notifier->setYear(year);
        });
    PageRoute route;
    route.name = QStringLiteral("year-picker");
    route.component = QUrl(QStringLiteral("qrc:/tavro/browse/TvDecadeYearPicker.qml"));
    route.kind = RouteKind::overlay;
    route.viewModel = picker;
    fireAndForget(m_container.navigator().push(std::move(route)), m_container.log(), QStringLiteral("[browse] year picker"));
}

void TvFilteredBrowseScreenModel::resetFilters() { m_notifier->resetFilters(); }

void TvFilteredBrowseScreenModel::openItem(int index) {
    const MediaItem *item = m_titles->at(index);
    if (item && m_deps.openTitle) m_deps.openTitle(*item);
}

void TvFilteredBrowseScreenModel::loadNextPage() {
    fireAndForget(m_notifier->loadNextPage(), m_container.log(), QStringLiteral("[browse] next page"));
}

// Only cards near the end ask for more: with 60 titles and a margin of 10, those from index 50 on.
void TvFilteredBrowseScreenModel::cardBuilt(int index) {
    const BrowseState &s = state();
    if (index < s.items.size() - kLoadMoreAhead || !s.hasMore || s.isLoadingMore) return;
    if (m_loadMoreFrame.isActive()) return;  // one call per frame is enough: the notifier guards the rest
    // Waiting for the frame keeps the load from starting in the middle of building cards, and lets
    // several new cards share one request.
    m_loadMoreFrame = m_container.frames().afterNextFrame([this] { loadNextPage(); });
}

// Content too short to scroll has a maxOffset of 0, so even offset 0 asks for a page. Unlike
// cardBuilt, this has no check of its own and leaves repeated calls to the notifier.
void TvFilteredBrowseScreenModel::scrolled(double offset, double maxOffset) {
    if (offset >= maxOffset - kScrollLoadMorePx) loadNextPage();
}

} // namespace tavro::app
