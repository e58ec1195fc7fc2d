#pragma once
// The sort orders of a person's credits on the person screen.

#include "core/models/media_models.h"
#include "ui/l10n/app_localizations.h"

#include <QList>
#include <QString>

namespace tavro::app {

struct PersonSortOption {
    QString code;
    QString label;
    friend bool operator==(const PersonSortOption &, const PersonSortOption &) = default;
};

// A sorted copy: "newest" (year descending, no year last), "oldest" (year ascending, no year last),
// "rating" (vote average descending), "title" (lower-cased title by character code); "default" and any
// other code keep the credits' own order. Equal keys keep no defined order.
QList<MediaItem> sortCredits(const QList<MediaItem> &credits, const QString &code);

// The five options in screen order, labelled in the language of `l10n`.
QList<PersonSortOption> personSortOptions(const ui::AppLocalizations &l10n);

} // namespace tavro::app
