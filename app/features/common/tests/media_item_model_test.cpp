/*
 * Checks how a title list model turns one list into the next: a test sets a starting list,
 * attaches signal spies, sets another list and compares both the resulting items and the number of
 * insert, remove, move and change signals. Further tests cover repeated titles, the fields and
 * progress a card reads through the model's roles, and the words chosen for a media type. Small
 * builders make titles from bare ids, so the expected orders can be written as plain id lists.
 */
#include "features/common/media_item_model.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

// An empty name becomes "Title <id>", so two calls with the same id and type give equal items and
// a repeated list counts as unchanged.
MediaItem title(qint64 id, const QString &name = {}, const QString &type = "movie") {
    MediaItem item;
    item.id = id;
    item.title = name.isEmpty() ? QStringLiteral("Title %1").arg(id) : name;
    item.mediaType = type;
    return item;
}

QList<MediaItem> titles(std::initializer_list<qint64> ids) {
    QList<MediaItem> out;
    for (qint64 id : ids) out.push_back(title(id));
    return out;
}

// Reduces the model to its ids in row order, so an order check doesn't depend on the other fields.
QList<qint64> idsOf(const MediaItemListModel &model) {
    QList<qint64> out;
    for (const MediaItem &item : model.items()) out.push_back(item.id);
    return out;
}

// Counts what a change did to the rows views hold.
struct ChangeLog {
    // The spies record from construction on, so build the log after the starting list is set;
    // otherwise the signals of that first fill would be counted too.
    explicit ChangeLog(MediaItemListModel &model)
        : inserted(&model, &QAbstractItemModel::rowsInserted), removed(&model, &QAbstractItemModel::rowsRemoved),
          moved(&model, &QAbstractItemModel::rowsMoved), changed(&model, &QAbstractItemModel::dataChanged),
          reset(&model, &QAbstractItemModel::modelReset) {}
    QSignalSpy inserted, removed, moved, changed, reset;
};

// Rows are matched by media type and id together, so a new name is a change to a row while a new
// type is a different row.
TEST(MediaItemListModel, UpdatesInPlaceByTitleKey) {
    struct Case {
        const char *name;
        QList<MediaItem> before, after;
        int inserted, removed, moved, changed;
    };
    QList<MediaItem> renamed = titles({1, 2, 3});
    renamed[1] = renamed[1].withTitle("Renamed");
    QList<MediaItem> otherType = titles({1, 2, 3});
    otherType[2] = otherType[2].withMediaType("tv");  // same id, another title key
    // The numbers count signals, not titles. Going from 1,2,3,4,5 to 1,4 drops the runs 2-3 and 5,
    // so two removals; emptying 1,2 drops one run, so one. Insertions come row by row: filling
    // from empty with two titles expects two.
    const Case cases[] = {
        {"same list", titles({1, 2, 3}), titles({1, 2, 3}), 0, 0, 0, 0},
        {"one title changed", titles({1, 2, 3}), renamed, 0, 0, 0, 1},
        {"new first title", titles({1, 2, 3}), titles({9, 1, 2, 3}), 1, 0, 0, 0},
        {"watched again moves to the front", titles({1, 2, 3, 4}), titles({3, 1, 2, 4}), 0, 0, 1, 0},
        {"two titles left", titles({1, 2, 3, 4, 5}), titles({1, 4}), 0, 2, 0, 0},
        {"filled from empty", {}, titles({1, 2}), 2, 0, 0, 0},
        {"emptied", titles({1, 2}), {}, 0, 1, 0, 0},
        {"another media type is another title", titles({1, 2, 3}), otherType, 1, 1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MediaItemListModel model;
        model.setItems(c.before);
        // Has to stand between the two setItems calls, so that just the step from before to after
        // is counted.
        ChangeLog log(model);
        model.setItems(c.after);
        EXPECT_EQ(model.items(), c.after);
        EXPECT_EQ(log.inserted.size(), c.inserted);
        EXPECT_EQ(log.removed.size(), c.removed);
        EXPECT_EQ(log.moved.size(), c.moved);
        EXPECT_EQ(log.changed.size(), c.changed);
        // A reset would make views rebuild their delegates and lose focus, so even filling and
        // emptying must do without one.
        EXPECT_EQ(log.reset.size(), 0);
    }
}

TEST(MediaItemListModel, KeepsDuplicatesApartAndRowsOfAnyOrder) {
    MediaItemListModel model;
    // Title 5 appears twice. The first keeps the plain key and the repeat gets "#1" added, so that
    // keys stay unique within the list.
    model.setItems(titles({5, 1, 5, 2}));
    EXPECT_EQ(model.data(model.index(0), MediaItemListModel::KeyRole).toString(), "movie_5");
    EXPECT_EQ(model.data(model.index(2), MediaItemListModel::KeyRole).toString(), "movie_5#1");
    // Arbitrary reorderings end in the asked order.
    const QList<QList<qint64>> orders = {{2, 5, 1, 5}, {1, 2}, {7, 5, 8, 1, 5, 2}, {2, 1}, {}};
    // The same model runs through all the orders, so each one starts from the list before it:
    // 2,5,1,5 shrinks to 1,2, which then grows to six rows with 5 twice, and the last order
    // empties it.
    for (const auto &order : orders) {
        QList<MediaItem> list;
        for (qint64 id : order) list.push_back(title(id));
        model.setItems(list);
        EXPECT_EQ(idsOf(model), order);
        EXPECT_EQ(model.count(), order.size());
    }
}

TEST(MediaItemListModel, ExposesTheCardFieldsAndProgress) {
    MediaItemListModel model;
    MediaItem item = title(3, "Dune", "anilist");
    item.voteAverage = 0;
    item.releaseDate = QStringLiteral("2021-10-22");
    QHash<qint64, double> watched{{3, 0.4}};
    // The callback captures `watched` by reference, so a later edit of the hash is seen the next
    // time the model asks for progress. No value means the title has no progress.
    model.setProgress([&](const MediaItem &i) -> std::optional<double> {
        if (!watched.contains(i.id)) return std::nullopt;
        return watched.value(i.id);
    });
    model.setItems({item, title(4)});
    const QVariantMap view = model.data(model.index(0), MediaItemListModel::ItemRole).toMap();
    EXPECT_EQ(view["title"].toString(), "Dune");
    EXPECT_EQ(view["year"].toString(), "2021");
    EXPECT_EQ(view["rating"].toString(), "");  // not rated: no rating shown
    EXPECT_EQ(view["formatTag"].toString(), "ANIME");
    EXPECT_EQ(view["classicBadge"].toString(), "MOVIE");
    EXPECT_DOUBLE_EQ(model.data(model.index(0), MediaItemListModel::ProgressRole).toDouble(), 0.4);
    // Title 4 isn't in the hash, and missing progress reaches the card as -1, which keeps it apart
    // from a real progress of 0.
    EXPECT_DOUBLE_EQ(model.data(model.index(1), MediaItemListModel::ProgressRole).toDouble(), -1);

    ChangeLog log(model);
    watched[4] = 0.9;
    // Changing the hash tells the model nothing by itself; this call makes it ask again. Title 3
    // stays at 0.4 and title 4 goes from none to 0.9, so one change signal is expected, for row 1.
    model.refreshProgress();
    ASSERT_EQ(log.changed.size(), 1);
    EXPECT_EQ(log.changed[0][0].value<QModelIndex>().row(), 1);
}

TEST(MediaCardWords, FormatTagsAndClassicBadge) {
    struct Case {
        const char *type, *tag, *badge;
    };
    // Types are compared with case: "tv" is a series, but "TV" falls through to the defaults FILM
    // and MOVIE, as the empty type does. The badge has two values, so anime and drama types read
    // MOVIE there.
    const Case cases[] = {
        {"tv", "TV", "TV"},          {"anime", "ANIME", "MOVIE"}, {"anilist", "ANIME", "MOVIE"},
        {"asian_drama", "DRAMA", "MOVIE"}, {"movie", "FILM", "MOVIE"}, {"", "FILM", "MOVIE"},
        {"TV", "FILM", "MOVIE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(mediaFormatTag(c.type), c.tag);
        EXPECT_EQ(classicMediaTypeBadge(c.type), c.badge);
    }
}

} // namespace
} // namespace tavro::app
