// The AniList entry dialog's and the AniList library's view models over the real list state and a
// scripted AniList: stepper arithmetic, the saving lock, removal, the library's layouts, tabs, texts,
// "+1 Ep" and Refresh.

#include "features/auth/testing/account_world.h"
#include "features/auth/title_stand_in_model.h"
#include "features/auth/tv_anilist_entry_dialog_model.h"
#include "features/auth/tv_anilist_library_model.h"

#include "core/net/testing/drive.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using testing::anilistEntry;
using Status = AniListListStatus;

// Works the dialog's and the library's view models directly, with no screen, over one list state
// they share. loadList() links an account and fills that list; an edit made through either model
// goes to the list first and then as a recorded call to the scripted server. Closing
// world.api.gate leaves such calls unanswered so that the state in between can be checked, and
// opening it followed by settle() lets the answers in. The step arithmetic, the texts and the row
// model need none of this and are tested on their own.
MediaItem anime(qint64 id, const QString &title) {
    MediaItem item;
    item.id = id;
    item.title = title;
    item.mediaType = QStringLiteral("anilist");
    return item;
}

// Takes the entry by value and returns it with the score replaced, so scored rows can be written
// inside a list literal. nullopt would clear the score.
AniListMediaEntry scored(AniListMediaEntry entry, std::optional<double> score) {
    entry.score = score;
    return entry;
}

// The world is built from app and l10n, so it has to be declared after them; members are destroyed
// in reverse, so it also goes before them.
class AnilistModelsTest : public ::testing::Test {
protected:
    // Opens the entry dialog as the detail screen would, and keeps the task that ends when it closes.
    TvAnilistEntryDialogModel &openDialog(MediaItem media, std::optional<int> total,
                                          std::optional<AniListMediaEntry> existing) {
        closing = testing::captureInto(testing::ended(world.screens->editAnilistEntry(std::move(media), total, std::move(existing))),
                                       dialogClosed);
        // editAnilistEntry() gives back a task and not the model, so the dialog is picked up from
        // the top of the navigator.
        auto *dialog = app.navigator->topViewModel<TvAnilistEntryDialogModel>();
        // EXPECT, because gtest's ASSERT macros compile only in functions that return void.
        EXPECT_TRUE(dialog);
        return *dialog;
    }

    testing::FakeApp app;
    ui::LocalizationState l10n;
    testing::AccountWorld world{app, l10n};
    // There is one slot per test, so a test can follow the closing of one dialog.
    std::shared_ptr<testing::Finished<bool>> dialogClosed = std::make_shared<testing::Finished<bool>>();
    QCoro::Task<> closing;
};

TEST(AnilistEntrySteps, ScoreAndProgressArithmetic) {
    struct Case {
        double score, change, stepped;
    };
    // The values fit adding the change, rounding to the nearest half and keeping the result within
    // 0 to 10. 7.3 + 0.5 = 7.8 becomes 8.0, and 7.3 - 0.5 = 6.8 becomes 7.0. 7.75 + 0.5 = 8.25
    // lies midway and goes up to 8.5, while 0.2 - 0.5 ends at 0.0.
    const Case cases[] = {
        {7.3, 0.5, 8.0}, {7.3, -0.5, 7.0}, {9.5, 0.5, 10.0}, {10.0, 0.5, 10.0}, {0.0, -0.5, 0.0},
        {0.2, -0.5, 0.0}, {7.75, 0.5, 8.5}, {4.0, 0.5, 4.5}, {8.24, -0.5, 7.5},
    };
    for (const Case &c : cases) EXPECT_DOUBLE_EQ(AnilistEntrySteps::stepScore(c.score, c.change), c.stepped) << c.score;
    EXPECT_EQ(AnilistEntrySteps::scoreText(7.5), "7.5");
    EXPECT_EQ(AnilistEntrySteps::scoreText(10), "10.0");
    EXPECT_EQ(AnilistEntrySteps::scoreText(0), "0.0");
    EXPECT_EQ(AnilistEntrySteps::maximumProgress(12), 12);
    // A total of 0 is treated like an unknown one: the limit is 9999, and the text leaves out the
    // "/ total" part.
    EXPECT_EQ(AnilistEntrySteps::maximumProgress(0), 9999);
    EXPECT_EQ(AnilistEntrySteps::maximumProgress(std::nullopt), 9999);
    EXPECT_EQ(AnilistEntrySteps::progressText(3, 12), "3 / 12");
    EXPECT_EQ(AnilistEntrySteps::progressText(3, 0), "3");
    EXPECT_EQ(AnilistEntrySteps::progressText(3, std::nullopt), "3");
}

TEST_F(AnilistModelsTest, DialogStartsFromTheEntryWithinItsLimits) {
    // Both values start outside what the steppers produce: 15 episodes of 12, and a score that is
    // not a multiple of one half.
    world.loadList({scored(anilistEntry(21, Status::paused, 15, 12), 7.3)});
    TvAnilistEntryDialogModel &dialog = openDialog(anime(21, "Frieren"), 12, world.list->value().entryFor(21));
    EXPECT_EQ(app.navigator->topName(), "anilistEntry");
    EXPECT_EQ(dialog.status(), Status::paused);
    // The index counts from 0 in the order of statusLabels(), which puts Paused at 3.
    EXPECT_EQ(dialog.statusIndex(), 3);
    EXPECT_EQ(dialog.statusLabels(), (QStringList{"Watching", "Planning", "Completed", "Paused", "Dropped", "Repeating"}));
    EXPECT_EQ(dialog.progress(), 12);  // 15 of 12 starts at 12
    EXPECT_EQ(dialog.progressText(), "12 / 12");
    EXPECT_FALSE(dialog.canRaiseProgress());
    EXPECT_TRUE(dialog.canRemove());
    // 7.3: plus gives 8.0, minus from there 7.5.
    dialog.stepScore(+1);
    EXPECT_EQ(dialog.scoreText(), "8.0");
    // Steps from 8.0, so the result is 7.5; stepping down straight from 7.3 would have given 7.0.
    dialog.stepScore(-1);
    EXPECT_EQ(dialog.scoreText(), "7.5");
    // Closing without a save ends the task at once, with no request to wait for.
    dialog.dismiss();
    EXPECT_TRUE(dialogClosed->done);
    EXPECT_TRUE(world.api.saves.isEmpty());
}

TEST_F(AnilistModelsTest, DialogWithoutTotalOrEntry) {
    // Links an account without putting any entries in its list, so the dialog has nothing to start
    // from but its defaults.
    world.linkAs(5, QStringLiteral("kuro"));
    TvAnilistEntryDialogModel &dialog = openDialog(anime(30, "Dungeon Meshi"), std::nullopt, std::nullopt);
    EXPECT_EQ(dialog.maximumProgress(), 9999);
    EXPECT_EQ(dialog.status(), Status::current);
    EXPECT_FALSE(dialog.canRemove());
    EXPECT_FALSE(dialog.canLowerProgress());
    EXPECT_FALSE(dialog.canLowerScore());
    // Progress is already 0, and a step below it is ignored.
    dialog.stepProgress(-1);
    EXPECT_EQ(dialog.progress(), 0);
    for (int i = 0; i < 3; ++i) dialog.stepProgress(+1);
    EXPECT_EQ(dialog.progressText(), "3");
    // Twenty half steps reach 10.0; the remaining five must change nothing.
    for (int i = 0; i < 25; ++i) dialog.stepScore(+1);
    EXPECT_EQ(dialog.scoreText(), "10.0");
    EXPECT_FALSE(dialog.canRaiseScore());
    // Brings the score down to 9.5, which the request below has to carry.
    dialog.stepScore(-1);
    dialog.selectStatus(1);
    EXPECT_EQ(dialog.status(), Status::planning);
    dialog.remove();  // not on the list: nothing
    EXPECT_TRUE(world.api.deletes.isEmpty());

    // Save: one request, every control locked, Back refused until AniList answers.
    world.api.gate.close();
    // The second call comes while the first is still waiting and has to be dropped; the single
    // recorded save below proves it.
    dialog.save();
    dialog.save();
    EXPECT_TRUE(dialog.saving());
    EXPECT_FALSE(dialog.canRaiseProgress());
    EXPECT_FALSE(dialog.canLowerScore());
    // Edits made during the save are ignored, so the dialog keeps showing what was sent.
    dialog.stepProgress(+1);
    dialog.selectStatus(2);
    EXPECT_EQ(dialog.progress(), 3);
    EXPECT_EQ(dialog.status(), Status::planning);
    // The dialog refuses Back while it saves, and dismiss() is ignored as well. Otherwise it could
    // close before the outcome is known.
    EXPECT_FALSE(app.navigator->maybePop());
    dialog.dismiss();
    EXPECT_FALSE(dialogClosed->done);
    // The fake records a call before it waits at the gate, so the request can be read while it is
    // still unanswered.
    ASSERT_EQ(world.api.saves.size(), 1);
    EXPECT_EQ(world.api.saves[0].mediaId, 30);
    EXPECT_EQ(world.api.saves[0].progress, 3);
    EXPECT_EQ(world.api.saves[0].status, Status::planning);
    EXPECT_EQ(world.api.saves[0].score, std::optional<double>(9.5));
    // The list shows the edit at once, as planned.
    ASSERT_TRUE(world.list->value().entryFor(30));
    // The server has not answered yet, so the title comes from the media item the dialog was
    // opened with.
    EXPECT_EQ(world.list->value().entryFor(30)->media.title, "Dungeon Meshi");
    world.api.gate.open();
    EXPECT_TRUE(world.settle([&] { return dialogClosed->done; }));
    // Nothing is left on the navigator, so the dialog was popped just once and no other page was
    // opened.
    EXPECT_EQ(app.navigator->depth(), 0);
}

TEST_F(AnilistModelsTest, DialogSendsAZeroScoreAndClosesAfterARefusal) {
    world.loadList({anilistEntry(21, Status::current, 4, 12)});
    // The lambda has no return statement, so its return type must be written out; it would
    // otherwise be void and not fit the handler.
    world.api.onSave = [](const testing::FakeSaveCall &) -> AniListMediaEntry { throw testing::httpFailure(400); };
    TvAnilistEntryDialogModel &dialog = openDialog(anime(21, "Frieren"), 12, world.list->value().entryFor(21));
    dialog.stepProgress(+1);
    dialog.save();
    EXPECT_TRUE(world.settle([&] { return dialogClosed->done; }));
    ASSERT_EQ(world.api.saves.size(), 1);
    // The score was never touched, so it goes out as an explicit 0.0 and is not left out of the
    // request.
    EXPECT_EQ(world.api.saves[0].score, std::optional<double>(0.0));
    // Refused: the list is back where it was.
    EXPECT_EQ(world.list->value().entryFor(21)->progress, 4);
}

TEST_F(AnilistModelsTest, DialogRemovesTheEntry) {
    world.loadList({anilistEntry(21, Status::current, 4, 12)});
    TvAnilistEntryDialogModel &dialog = openDialog(anime(21, "Frieren"), 12, world.list->value().entryFor(21));
    dialog.remove();
    EXPECT_TRUE(world.settle([&] { return dialogClosed->done; }));
    // The delete call takes the id of the list entry, 210 here, and not the media id 21.
    EXPECT_EQ(world.api.deletes, QList<qint64>{210});
    EXPECT_FALSE(world.list->value().entryFor(21));
}

TEST(AnilistLibraryTexts, ScoresProgressCountsAndColumns) {
    // Unlike the dialog, the library drops a zero decimal: 8.0 reads "8" here, while the dialog
    // shows 10 as "10.0". Other scores are rounded to one decimal, so 7.26 becomes "7.3".
    EXPECT_EQ(AnilistLibraryTexts::formatScore(8.0), "8");
    EXPECT_EQ(AnilistLibraryTexts::formatScore(7.5), "7.5");
    EXPECT_EQ(AnilistLibraryTexts::formatScore(7.26), "7.3");
    EXPECT_EQ(AnilistLibraryTexts::formatScore(10), "10");
    const ui::AppLocalizations en(ui::Language::en), vi(ui::Language::vi), zh(ui::Language::zh);
    EXPECT_EQ(AnilistLibraryTexts::progressText(en, 3, 12), "Ep 3 / 12");
    // Missing progress counts as 0, while a missing total is shown as "?".
    EXPECT_EQ(AnilistLibraryTexts::progressText(en, std::nullopt, std::nullopt), "Ep 0 / ?");
    EXPECT_EQ(AnilistLibraryTexts::progressText(vi, 3, 12), "Tập 3 / 12");
    EXPECT_EQ(AnilistLibraryTexts::progressText(zh, 3, std::nullopt), "第 3 / ? 集");
    // English has a singular for exactly 1, and 0 takes the plural. The Vietnamese text has no
    // such change.
    EXPECT_EQ(AnilistLibraryTexts::countText(en, 1), "1 Title");
    EXPECT_EQ(AnilistLibraryTexts::countText(en, 0), "0 Titles");
    EXPECT_EQ(AnilistLibraryTexts::countText(en, 3), "3 Titles");
    EXPECT_EQ(AnilistLibraryTexts::countText(vi, 1), "1 nội dung");
    EXPECT_EQ(AnilistLibraryTexts::countText(zh, 3), "3 部作品");
    // The counts fit the width divided by 278 and rounded up: 1152 / 278 is about 4.1 and gives 5,
    // and 1390 is exactly 5 times 278, so one more unit starts a sixth column. Zero and negative
    // widths still give one column, so a view not yet laid out never gets zero.
    const std::pair<double, int> columns[] = {{1152, 5}, {278, 1}, {279, 2}, {0, 1}, {-5, 1}, {1390, 5}, {1391, 6}};
    for (const auto &[width, count] : columns) EXPECT_EQ(AnilistLibraryTexts::columnCount(width), count) << width;
}

TEST_F(AnilistModelsTest, LibraryLayoutsFollowTheLink) {
    // Built before any account is linked and kept throughout, so the checks below show that a
    // living model follows the list.
    TvAnilistLibraryModel library(*world.screens);
    EXPECT_FALSE(library.linked());
    EXPECT_EQ(library.entries()->count(), 0);
    library.openLink();
    EXPECT_EQ(app.navigator->topName(), "anilistLink");
    // Leaves the link page again; the linking itself is done through the world.
    app.navigator->pop();

    // The last argument is the update time. 23 is planned and therefore not counted on the first
    // tab, which leaves two titles.
    world.loadList({anilistEntry(21, Status::current, 3, 12, 100), anilistEntry(22, Status::current, 1, std::nullopt, 300),
                    anilistEntry(23, Status::planning, std::nullopt, 24, 200)});
    EXPECT_TRUE(library.linked());
    EXPECT_EQ(library.viewerName(), "kuro");
    EXPECT_EQ(library.body(), "grid");
    EXPECT_EQ(library.countText(), "2 Titles");
    // Most recently updated first.
    ASSERT_EQ(library.entries()->count(), 2);
    // 22 was updated at 300 and 21 at 100, so 22 leads although it was loaded second.
    EXPECT_EQ(library.entries()->rows()[0].mediaId, 22);
    EXPECT_EQ(library.entries()->rows()[0].progressText, "Ep 1 / ?");
    EXPECT_EQ(library.entries()->rows()[1].progressText, "Ep 3 / 12");

    // Unlinking empties the grid at once and shows the invitation.
    world.unlink();
    EXPECT_FALSE(library.linked());
    EXPECT_EQ(library.entries()->count(), 0);
}

TEST_F(AnilistModelsTest, LibraryTabsBadgesAndProgress) {
    world.loadList({scored(anilistEntry(21, Status::current, 3, 12, 100), 8.0),
                    scored(anilistEntry(22, Status::current, 1, 12, 90), 7.5),
                    scored(anilistEntry(23, Status::current, 0, 12, 80), 0.0),
                    anilistEntry(24, Status::planning, std::nullopt, std::nullopt, 70)});
    TvAnilistLibraryModel library(*world.screens);
    const auto &rows = library.entries()->rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].scoreText, "8");
    EXPECT_EQ(rows[1].scoreText, "7.5");
    EXPECT_EQ(rows[2].scoreText, "");  // no badge for 0

    // Tabs use the same order as the dialog's statuses, so 1 is Planning.
    library.selectStatus(1);
    EXPECT_EQ(library.selectedStatus(), 1);
    ASSERT_EQ(library.entries()->count(), 1);
    // The planned entry has neither progress nor total.
    EXPECT_EQ(library.entries()->rows()[0].progressText, "Ep 0 / ?");
    EXPECT_EQ(library.countText(), "1 Title");
    library.selectStatus(4);
    EXPECT_EQ(library.body(), "empty");
    EXPECT_EQ(library.emptyText(), "Dropped — 0 Titles");
    // Changing the language alone must renew the texts; no tab is selected again and nothing is
    // loaded.
    l10n.setLocaleCode(QStringLiteral("vi"));
    EXPECT_EQ(library.emptyText(), "Đã bỏ — 0 nội dung");
    EXPECT_EQ(library.statusLabels()[0], "Đang xem");
    l10n.setLocaleCode(QStringLiteral("zh"));
    EXPECT_EQ(library.emptyText(), "弃番 — 0 部作品");

    // The selected status survives a refresh.
    library.selectStatus(1);
    // Loads the same entries once more, which replaces the list beneath the chosen tab.
    world.loadList(world.api.entries);
    EXPECT_EQ(library.selectedStatus(), 1);
    EXPECT_EQ(library.entries()->count(), 1);
}

TEST_F(AnilistModelsTest, PlusOneAtTheLastEpisodeCompletesTheEntry) {
    // 21 is one episode short of its end. 22 has no total, so adding an episode can never complete
    // it.
    world.loadList({anilistEntry(21, Status::current, 11, 12, 100), anilistEntry(22, Status::current, 2, std::nullopt, 90)});
    TvAnilistLibraryModel library(*world.screens);
    ASSERT_EQ(library.entries()->rowOf(21), 0);
    // Rows are looked up at the moment of the call, because an edit moves its entry and an older
    // row number could then point at another title.
    library.scrobbleNext(library.entries()->rowOf(22));
    EXPECT_TRUE(world.settle([&] { return world.api.saves.size() == 1; }));
    ASSERT_EQ(world.api.saves.size(), 1);
    EXPECT_EQ(world.api.saves[0].progress, 3);
    EXPECT_EQ(world.api.saves[0].status, Status::current);
    // Most recent first: the entry just changed leads.
    EXPECT_EQ(library.entries()->rowOf(22), 0);
    EXPECT_EQ(library.entries()->rows()[0].progressText, "Ep 3 / ?");

    library.scrobbleNext(library.entries()->rowOf(21));
    EXPECT_TRUE(world.settle([&] { return world.api.saves.size() == 2; }));
    // 11 + 1 reaches the total of 12, and the same request therefore also sets the status to
    // completed.
    EXPECT_EQ(world.api.saves[1].progress, 12);
    EXPECT_EQ(world.api.saves[1].status, Status::completed);
    EXPECT_EQ(library.entries()->rowOf(21), -1);  // gone from Watching …
    library.selectStatus(2);
    EXPECT_EQ(library.entries()->rowOf(21), 0);  // … to Completed
    EXPECT_EQ(library.entries()->rows()[0].progressText, "Ep 12 / 12");
}

TEST_F(AnilistModelsTest, RefreshShowsItsSpinnerAndNeverRunsTwice) {
    world.loadList({anilistEntry(21, Status::current, 3, 12)});
    TvAnilistLibraryModel library(*world.screens);
    // Loading the list has already fetched, so the checks compare against this count and not
    // against zero.
    const int fetches = world.api.fetches;
    world.api.gate.close();
    library.refresh();
    EXPECT_TRUE(library.loading());
    EXPECT_EQ(world.api.fetches, fetches + 1);
    // Entries shown: the grid stays; a status without entries shows the spinner.
    EXPECT_EQ(library.body(), "grid");
    library.selectStatus(1);
    EXPECT_EQ(library.body(), "spinner");
    // A refresh while one is still waiting must not send another fetch.
    library.refresh();
    EXPECT_EQ(world.api.fetches, fetches + 1);
    world.api.gate.open();
    EXPECT_TRUE(world.settle([&] { return !library.loading(); }));
    // The status without entries is chosen, so the spinner gives way to the empty text.
    EXPECT_EQ(library.body(), "empty");
}

TEST_F(AnilistModelsTest, ACellOpensItsTitleWithItsAnilistButton) {
    world.loadList({scored(anilistEntry(21, Status::current, 3, 12), 8.0)});
    TvAnilistLibraryModel library(*world.screens);
    library.openDetail(0);
    EXPECT_EQ(app.navigator->topName(), "detail");
    auto *title = app.navigator->topViewModel<TitleStandInModel>();
    ASSERT_TRUE(title);
    EXPECT_EQ(title->title(), "Anime 21");
    // The title page writes this summary in its own form: no spaces around the slash, and one
    // decimal in the score.
    EXPECT_EQ(title->anilistText(), "Watching · 3/12 · ★ 8.0");
    EXPECT_EQ(title->anilistIcon(), "playlist_add_check");
    title->pressAnilist();
    EXPECT_EQ(app.navigator->topName(), "anilistEntry");
    app.navigator->pop();
    // The application's own title page takes over once it has one.
    QList<qint64> opened;
    // From here on openDetail() hands the item to this function, and the page used above is no
    // longer opened.
    world.screens->setTitleOpener([&](const MediaItem &item) { opened.append(item.id); });
    // Takes the title page away, so the next openDetail() starts from the library again.
    app.navigator->pop();
    library.openDetail(0);
    EXPECT_EQ(opened, QList<qint64>{21});
    // A missing status counts as watching, a missing total shows "?".
    EXPECT_EQ(anilistEntrySummary(anilistEntry(9, std::nullopt, std::nullopt), std::nullopt, "en"), "Watching · 0/?");
}

TEST(AnilistEntryListModel, MovesKeepRowsAndResetsOnlyPastItsBudget) {
    AnilistEntryListModel model;
    // Fills just the id and a title made from it; the other fields stay empty.
    auto cells = [](std::initializer_list<qint64> ids) {
        QList<AnilistEntryCell> out;
        for (qint64 id : ids) out.append(AnilistEntryCell{id, QString::number(id), {}, {}, {}});
        return out;
    };
    // Counts the signals a view would act on. A reset makes a view drop its cells, and with them
    // focus and scroll position, while moves and inserts leave the other cells alone.
    int resets = 0, moves = 0, inserts = 0, removes = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(&model, &QAbstractItemModel::rowsMoved, [&] { ++moves; });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&] { ++removes; });
    model.setRows(cells({1, 2, 3, 4}));
    // Rows are inserted one at a time, so four rows make four signals.
    EXPECT_EQ(inserts, 4);
    // 3 goes from the third place to the front. That has to be a single move and not a removal
    // with a new insert.
    model.setRows(cells({3, 1, 2, 4}));
    EXPECT_EQ(moves, 1);
    // 2 disappears and 5 is new. Its second copy is dropped, so the rows are 3, 1, 4, 5 and 5 sits
    // at row 3.
    model.setRows(cells({3, 1, 4, 5, 5}));
    EXPECT_EQ(removes, 1);
    EXPECT_EQ(model.count(), 4);
    EXPECT_EQ(model.rowOf(5), 3);
    EXPECT_EQ(resets, 0);
    QList<AnilistEntryCell> many, reversed;
    for (qint64 i = 0; i < 400; ++i) many.append(AnilistEntryCell{i, {}, {}, {}, {}});
    // Reversing 400 rows one move at a time would take hundreds of signals, so the model may fall
    // back on a reset.
    for (qint64 i = 399; i >= 0; --i) reversed.append(AnilistEntryCell{i, {}, {}, {}, {}});
    model.setRows(many);
    model.setRows(reversed);
    EXPECT_EQ(resets, 1);
    // After a reset the rows must still match exactly what was asked for.
    EXPECT_EQ(model.rows(), reversed);
}

} // namespace
} // namespace tavro::app
