/*
 * Fills the grid's columns from the loaded template and carries out the commands that shrink,
 * restore, count and save its rows. Deduplicating and emptying first ask about unsaved rows, then
 * store a snapshot of the whole grid in m_gridUndo, then change the grid and refresh the counters.
 * The undo is armed only after the command is over, and the next change to the grid ends it.
 * Saving turns the dialog's answer into a file name per format, writes the file, and only then
 * tells the journal that the records are saved.
 */
#include "window/uGleanMain.h"

#include "core/grid/GridExport.h"
#include "core/grid/GridModel.h"
#include "core/grid/GridUndo.h"
#include "core/journal/Journal.h"
#include "core/settings/Config.h"
#include "core/settings/Folders.h"
#include "window/controls/SideBar.h"
#include "engine/dialogs/UserDialogs.h"
#include "core/templates/IPlugins.h"

#include <QAction>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QSettings>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <numeric>
#include <climits>
#include <exception>

// The grid's columns from the template, its editing commands, counters and saving.

void TfrmGlean::WriteColumnHeaders()
{
    // Without a usable template there is no count and no titles to ask for, so the headers stay as
    // they are.
    if (!PluginIsOK())
        return;
    try {
        const int count = m_template->GetColumnCount();
        Grid::WriteColumnHeaders(*m_grid, count, m_template->GetColumnTitles());
    } catch (...) {
        // A template that cannot name its columns keeps what was set.
    }
}

Grid::TColWidths TfrmGlean::GetColWidths()
{
    if (!PluginIsOK())
        return {};
    // An exception from the template leaves this method, whereas GetDupes turns one into an empty
    // array.
    const int count = m_template->GetColumnCount();
    return Grid::GetColWidths(*m_grid, count, m_template->GetColumnWidths());
}

Grid::TDupeArray TfrmGlean::GetDupes()
{
    if (!PluginIsOK())
        return {};
    try {
        const int count = m_template->GetColumnCount();
        const QString dupeColumns = m_template->GetDupeColumns();
        // Entries past the list's last item stay 0 and mark nothing; leaving
        // them out keeps a count of billions from taking gigabytes.
        const int listed = int(std::min<qsizetype>(dupeColumns.count(u'|') + 2, INT_MAX));
        return Grid::GetDupes(std::min(count, listed), dupeColumns);
    } catch (...) {
        // A template that throws here gives the same result as no template at all.
        return {};
    }
}

void TfrmGlean::adDeduplicateExecute()
{
    const Grid::TDupeArray flags = GetDupes();
    // The rows are only found here, not removed: the question needs their number and the snapshot
    // needs them still in the grid.
    const QList<int> doomed = Grid::duplicateRows(*m_grid, flags);
    if (doomed.isEmpty()) {
        // Returning before keepRowsForUndo leaves the undo of an earlier command in place.
        updatecount();
        return;
    }
    if (!mayDropUnsavedRows(Lingo::text("Window", "AskDeleteDuplicates",
                                        "%1 duplicate records will be deleted from a grid that is not saved. "
                                        "Delete them?")
                                .arg(doomed.size())))
        return;
    // Must come before removeRows, because the snapshot reads the grid as it is at this moment.
    keepRowsForUndo(Lingo::text("Window", "DuplicatesDeleted", "%1 duplicates deleted.").arg(doomed.size()));
    m_grid->removeRows(doomed);
    updatecount();
}

void TfrmGlean::acDeleteExecute()
{
    // This command asks nothing and keeps no snapshot of the rows it takes. The view's row numbers
    // go to m_grid unmapped, so lv must show the grid without a sorting or filtering model in
    // between.
    QList<int> rows;
    for (const QModelIndex &index : lv->selectionModel()->selectedRows())
        rows.append(index.row());
    m_grid->removeRows(rows);
    updatecount();
}

void TfrmGlean::acClearGridExecute()
{
    const int rows = m_grid->rowCount();
    // An empty grid needs neither question nor snapshot, and so no note about 0 records emptied
    // appears. The clearing and the recount below run in either case.
    if (rows > 0) {
        if (!mayDropUnsavedRows(Lingo::text("Window", "AskEmptyGrid",
                                            "The grid holds %1 records that are not saved. Empty the grid?")
                                    .arg(rows)))
            return;
        keepRowsForUndo(Lingo::text("Window", "GridEmptied", "Grid emptied: %1 records.").arg(rows));
    }
    m_grid->clear();
    updatecount();
}

bool TfrmGlean::mayDropUnsavedRows(const QString &question)
{
    // Without a journal nothing says the rows were saved: they are taken as not.
    const bool saved = m_journal && m_journal->isOpen() && m_journal->isSaved();
    // An empty grid has nothing to lose, so the command goes on without a question.
    if (saved || m_grid->rowCount() == 0)
        return true;
    // False means the caller must leave the grid alone.
    return UserDialogs::current().confirmNo(this, question);
}

void TfrmGlean::keepRowsForUndo(const QString &done)
{
    // Only one snapshot exists at a time. The old one goes even if the new one then fails, since
    // it would no longer fit the grid after the coming change.
    dropGridUndo();
    // The whole grid, not only the rows going: put back, equal captions keep
    // their order of arrival, which a row re-entering among them would not.
    auto undo = std::make_unique<GridUndo>();
    QList<int> all(m_grid->rowCount());
    // For a grid of three rows this gives 0, 1, 2: each row once, in grid order.
    std::iota(all.begin(), all.end(), 0);
    // A failed snapshot does not stop the command. The caller is not told and removes the rows all
    // the same, so the status panel has to say that they cannot return.
    if (!undo->keep(*m_grid, all)) {
        setStatusPanelText(3, done + u' ' +
                                  Lingo::text("Window", "UndoNotKept", "They cannot be brought back: %1.")
                                      .arg(undo->errorString()));
        return;
    }
    m_gridUndo = std::move(undo);
    setStatusPanelText(3, done + u' ' +
                              Lingo::text("Window", "UndoHint", "%1 brings them back.")
                                  .arg(acUndoGrid->shortcut().toString(QKeySequence::NativeText)));
    // Armed once the command has changed the grid: its next change ends the undo.
    QTimer::singleShot(0, this, [this, kept = m_gridUndo.get()] {
        // The pointer is only compared, not followed. If the snapshot was dropped or replaced
        // before the event loop came back, this call must not arm the undo; a newer snapshot has
        // its own timer.
        if (m_gridUndo.get() != kept)
            return;
        // A separate object as the receiver lets dropGridUndo cut these connections together
        // without touching others between the grid and the window.
        m_gridUndoWatch = new QObject(this);
        const auto end = [this] { dropGridUndo(); };
        connect(m_grid, &QAbstractItemModel::rowsInserted, m_gridUndoWatch, end);
        connect(m_grid, &QAbstractItemModel::rowsRemoved, m_gridUndoWatch, end);
        connect(m_grid, &QAbstractItemModel::modelReset, m_gridUndoWatch, end);
        connect(m_grid, &QAbstractItemModel::columnsInserted, m_gridUndoWatch, end);
        // Enabling the action completes the arming, because gridUndoAvailable also reads this
        // state.
        acUndoGrid->setEnabled(true);
    });
}

void TfrmGlean::dropGridUndo()
{
    // This can run from inside a grid signal delivered through the watcher, so the object is
    // deleted later and not on the spot. The disconnect makes sure it hears nothing in the
    // meantime.
    if (m_gridUndoWatch) {
        disconnect(m_grid, nullptr, m_gridUndoWatch, nullptr);
        m_gridUndoWatch->deleteLater();
        m_gridUndoWatch = nullptr;
    }
    m_gridUndo.reset();
    acUndoGrid->setEnabled(false);
}

bool TfrmGlean::gridUndoAvailable() const
{
    // Between keepRowsForUndo and its timer the snapshot exists but the action is still disabled,
    // so the pointer alone is not enough.
    return m_gridUndo && acUndoGrid->isEnabled();
}

void TfrmGlean::acUndoGridExecute()
{
    if (!gridUndoAvailable() || captureActive())
        return;
    // The snapshot is moved to a local before anything else: dropGridUndo then has only the
    // watcher and the action to reset, and the clearing and refilling below cannot destroy the
    // rows being read.
    std::unique_ptr<GridUndo> undo = std::move(m_gridUndo);
    dropGridUndo();
    // The journal takes the grid anew: the rows come back with their ids, which
    // it had already written off.
    if (m_journal)
        m_journal->watch(nullptr);
    // Taken before clearing, for the note at the end. Of 10 rows 3 duplicates were deleted: before
    // is 7, restore returns 10, and the note says 3 records came back.
    const int before = m_grid->rowCount();
    m_grid->clear();
    const int restored = undo->restore(*m_grid);
    if (m_journal) {
        m_journal->watchAnew(m_grid);
        commitJournal();
    }
    updatecount();
    // A negative result means failure. The counters were refreshed before this, so they show what
    // is in the grid either way.
    if (restored < 0)
        UserDialogs::current().message(
            this, Lingo::text("Window", "UndoFailed", "Not every record could be brought back: %1.")
                      .arg(undo->errorString()));
    else
        setStatusPanelText(
            3, Lingo::text("Window", "UndoDone", "%1 records brought back.").arg(restored - before));
}

void TfrmGlean::itiSaveGridItemClick()
{
    // The page is chosen by position, so moving the tabs of pg changes what this opens.
    pg->setCurrentIndex(1);
}

void TfrmGlean::scheduleCountUpdate()
{
    // A running timer is not started again, since that would set it back, and a steady stream of
    // rows could then hold off the refresh for as long as it lasts.
    if (!m_countRefresh->isActive())
        m_countRefresh->start();
}

void TfrmGlean::flushCountUpdate()
{
    if (m_countRefresh->isActive())
        updatecount();
}

void TfrmGlean::updatecount()
{
    // The refresh happens now, so a scheduled one is no longer needed.
    m_countRefresh->stop();
    const QString s = QString::number(m_grid->rowCount());
    setStatusPanelText(2, s + u' ' + messageTexts().sLinesInGrid);
    // Red for an empty grid, green for any other count.
    const QColor fill = s == QLatin1String("0") ? QColor(Qt::red) : QColor(0x008000);
    itiSaveGrid->setBadgeColor(fill);
    itiSaveGrid->setBadgeText(s);
    indicGrid->setFillColor(fill);
    indicGrid->setText(s);
    // Read aloud, a bare number means nothing: the counters say what they count.
    const QString spoken = s + u' ' + (messageTexts().sLinesInGrid.isEmpty() ? Lingo::text("Output", "recordsInGrid", "records in grid")
                                                                             : messageTexts().sLinesInGrid);
    itiSaveGrid->setBadgeSpokenText(spoken);
    indicGrid->setAccessibleName(spoken);
}

QChar TfrmGlean::csvSeparator() const
{
    // Tab is looked at first and the comma is the fallback when neither item is checked.
    if (mnTab->isChecked())
        return u'\t';
    return mnSemicolon->isChecked() ? u';' : u',';
}

void TfrmGlean::MySaveToCSV(const QString &sFileName)
{
    Grid::MySaveToCSV(*m_grid, sFileName, csvSeparator(), mnProtectFormulas->isChecked());
}

namespace {

// The dialog asked about the name it returned; the file written carries another
// extension and may be another existing file, which needs its own question.
bool mayReplace(QWidget *parent, const QString &askedAbout, const QString &written)
{
    const QFileInfo file(written);
    // With an unchanged name the dialog has already asked. exists() follows links and is false for
    // one whose target is gone, so links are tested on their own.
    if (written == askedAbout || (!file.exists() && !file.isSymLink()))
        return true;
    return UserDialogs::current().confirm(parent,
                                          (Lingo::text("Output", "exists", "\"%1\" already exists.") + u'\n' +
                                           Lingo::text("Output", "replace", "Do you want to replace it?"))
                                              .arg(QDir::toNativeSeparators(written)));
}

constexpr auto kSaveFolderKey = "SaveFolder";

// "NAME - 2026-12-18.csv": what the records are and when they were saved, as
// a file name; characters a file name should not hold become blanks.
QString proposedFileName(const QString &name, const QDate &day, const QString &extension)
{
    QString stem;
    for (const QChar c : name)
        stem += c.category() == QChar::Other_Control || QStringView(u"/\\:*?\"<>|").contains(c) ? u' ' : c;
    // Closes the gaps left by the replaced characters: "News: A/B" became "News  A B" and ends as
    // "News A B".
    stem = stem.simplified();
    // A leading dot would hide the file on Unix-like systems. A name of dots alone ends up empty
    // and gets the general name below.
    while (stem.startsWith(u'.'))
        stem.remove(0, 1);
    if (stem.isEmpty())
        stem = Lingo::text("Output", "recordsFileName", "Records");
    return stem + QStringLiteral(" - ") + day.toString(Qt::ISODate) + extension;
}

QString savedNote(int records, const QString &file)
{
    const QString shown = QDir::toNativeSeparators(file);
    if (records == 1)
        return Lingo::text("Output", "savedOne", "1 record saved to %1").arg(shown);
    // The path goes in last, so that a percent sign and digit in a file name are not taken for a
    // placeholder.
    return Lingo::text("Output", "saved", "%1 records saved to %2").arg(records).arg(shown);
}

QString cutCellsNote(int cells)
{
    const QString limit = QString::number(Grid::SheetMaxCellLength);
    if (cells == 1)
        return Lingo::text("Output", "cutOne",
                           "1 cell was longer than the %1 characters a spreadsheet cell holds and was cut to "
                           "that length.")
            .arg(limit);
    return Lingo::text("Output", "cut",
                       "%1 cells were longer than the %2 characters a spreadsheet cell holds and were cut to "
                       "that length.")
        .arg(cells)
        .arg(limit);
}

} // namespace

QString TfrmGlean::savedRecordsName()
{
    if (!m_template)
        return {};
    try {
        const QString name = m_template->GetName().trimmed();
        if (!name.isEmpty())
            return name;
    } catch (...) {
        // A template that cannot say its name is named by its file.
    }
    // Only the last suffix is cut: "a.b.dll" gives "a.b".
    return QFileInfo(m_template->fileName()).completeBaseName();
}

void TfrmGlean::acSaveExecute(QObject *sender)
{
    if (m_grid->rowCount() == 0)
        return;
    // Positions in the dialog's filter list, counted from 1; reordering that list means changing
    // these too. The sender only decides which entry is preselected, while the entry the user
    // picks decides the format.
    constexpr int csvEntry = 1, spreadsheetEntry = 2, jsonLinesEntry = 3;
    const int filterIndex = sender == acSaveExcel ? spreadsheetEntry : csvEntry;
    // The first save of a template's records proposes the template's name and
    // the day, in the folder saved to last (kept for the next session), else in
    // the user's documents: an installed program's folder is no place for them.
    QSettings stored(QStringLiteral("QuillonPages"), QStringLiteral("GLWMain"));
    QString initialName = m_lastSaveName;
    if (initialName.isEmpty())
        initialName = proposedFileName(savedRecordsName(), QDate::currentDate(),
                                       filterIndex == spreadsheetEntry ? QStringLiteral(".xlsx")
                                                                       : QStringLiteral(".csv"));
    // The name is appended directly, so the start folder has to end with a separator.
    if (QFileInfo(initialName).isRelative())
        initialName = Folders::saveStartFolder(stored.value(QLatin1String(kSaveFolderKey)).toString()) + initialName;
    const auto choice = UserDialogs::current().saveFile(
        this, initialName,
        Lingo::text("Output", "fileTypes", "Text CSV file|*.csv|Excel XLS file|*.xls*|JSON Lines file|*.jsonl"),
        filterIndex,
        QStringLiteral("csv"));
    if (choice.fileName.isEmpty())
        return;
    // Remembered before anything is written, so after a failed save the next dialog proposes the
    // same name and folder.
    m_lastSaveName = choice.fileName;
    stored.setValue(QLatin1String(kSaveFolderKey), QFileInfo(choice.fileName).absolutePath());
    UserDialogs &dialogs = UserDialogs::current();
    const int records = m_grid->rowCount();
    const auto saved = [&](const QString &file) { setStatusPanelText(3, savedNote(records, file)); };
    const QString csvName = Grid::replaceExtension(choice.fileName, QStringLiteral(".csv"));
    try {
        if (choice.filterIndex == jsonLinesEntry) {
            const QString linesName = Grid::replaceExtension(choice.fileName, QStringLiteral(".jsonl"));
            // The journal is marked only after a write that succeeded. A refused question or a
            // false result leaves the records unsaved there, and so does an exception.
            if (mayReplace(this, choice.fileName, linesName) && Grid::saveToJsonLines(*m_grid, linesName)) {
                saved(linesName);
                journalSaved();
            }
            return;
        }
        // Whatever is neither JSON Lines nor the workbook ends as CSV, including an index outside
        // the list.
        if (choice.filterIndex != spreadsheetEntry) {
            if (mayReplace(this, choice.fileName, csvName)) {
                MySaveToCSV(csvName);
                saved(csvName);
                journalSaved();
            }
            return;
        }
        // The workbook is written as .xlsx even if the user chose "report.xls", so the question is
        // about "report.xlsx".
        const QString bookName = Grid::replaceExtension(choice.fileName, QStringLiteral(".xlsx"));
        if (!mayReplace(this, choice.fileName, bookName))
            return;
        // Declared outside the inner try because the CSV fallback still has to report it.
        Grid::SaveError failure;
        try {
            const int cut = Grid::saveToXlsx(*m_grid, bookName,
                                             Config::ReadSpreadsheetTitleRow(ProgramFolder)
                                                 ? Grid::SheetLayout::TitleRow
                                                 : Grid::SheetLayout::RecordsOnly);
            saved(bookName);
            journalSaved();
            if (cut)
                dialogs.message(this, cutCellsNote(cut));
            return;
        } catch (const Grid::SaveError &error) {
            failure = error;
        } catch (const std::exception &error) {
            failure = {bookName, QString::fromLocal8Bit(error.what())};
        }
        // The CSV under the same name instead; the user learns why the workbook failed.
        const QString problem = messageTexts().sNosaveExcel1 + u'\n';
        if (!mayReplace(this, choice.fileName, csvName)) {
            // Neither file was written here, so the journal is not marked and the user learns why
            // the workbook failed.
            dialogs.message(this, problem + failure.text());
            return;
        }
        // A try of its own, so that both reasons are shown if the CSV fails as well; the outer
        // catch would name only the second.
        try {
            MySaveToCSV(csvName);
            saved(csvName);
            journalSaved();
        } catch (const Grid::SaveError &error) {
            dialogs.message(this, problem + failure.text() + u'\n' + error.text());
            return;
        }
        dialogs.message(this, problem + messageTexts().sNosaveExcel2 + u'\n' + failure.text());
    } catch (const Grid::SaveError &error) {
        // Nothing may be lost silently: the user learns which file failed and why.
        dialogs.message(this, error.text());
    }
}
