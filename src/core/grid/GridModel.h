#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <memory>

namespace Grid {
class Collation;
struct ModelAccess;
class FlatIndex;
class RowStore;
struct Row;
} // namespace Grid

// Read access to one row while the grid is walked (GridModel::forEachRow).
// The views point into the grid's own storage and stay valid until the grid changes
// or is written as CSV or JSON Lines (which may move rows into grid order first).
class GridRow
{
public:
    int cellCount() const;
    QStringView cell(int column) const; // empty beyond the row's length
    QStringView caption() const { return cell(0); }
    // Caption, then "¤" and the sub-item for every sub-item.
    QStringView flatText() const;
    // True unless some cell holds "¤" itself: splitting flatText() on "¤" then
    // gives the cells.
    bool flatTextSplitsIntoCells() const;
    quint64 id() const; // see GridModel::rowId

private:
    friend class GridModel;
    friend struct Grid::ModelAccess;
    explicit GridRow(const Grid::Row *row) : d(row) {}
    const Grid::Row *d;
};

// The data grid: columns set by templates, removed only from the end where no
// row has a cell (see removeColumnsFrom); rows of a caption
// and sub-items kept in caption order (case-insensitive, locale-aware collation;
// equal captions in order of arrival). Stays responsive at a million rows: rows
// live in chunks with an order-statistic index, so a sorted insert, a lookup by
// index and the duplicate-line test all cost about log n.
class GridModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Role
    {
        // bool: the cell's text is a web or mail address, drawn as a link.
        LinkRole = Qt::UserRole + 1,
        // QString: the address to open for a link cell ("www.x" opens "http://www.x").
        LinkTargetRole,
    };

    static constexpr int DefaultColumnWidth = 100;
    // The field separator of extracted records and of a row's flat text.
    static constexpr char16_t FieldSeparator = u'\u00A4';
    // A cell holding only this character counts as empty for the duplicate test.
    static constexpr char16_t EmptyFieldMarker = u'\u00A0';

    // Collates captions for the system locale; the C locale collates as English,
    // since its byte order would sort "b" before "A".
    explicit GridModel(QObject *parent = nullptr);
    explicit GridModel(const QLocale &collationLocale, QObject *parent = nullptr);
    ~GridModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool removeRows(int row, int count, const QModelIndex &parent = {}) override;
    using QAbstractTableModel::removeRows;

    // Columns. Alignment is Qt::AlignLeft or Qt::AlignHCenter.
    void appendColumn(const QString &caption = {}, int width = DefaultColumnWidth,
                      Qt::Alignment alignment = Qt::AlignLeft);
    QString columnCaption(int column) const;
    void setColumnCaption(int column, const QString &caption);
    Qt::Alignment columnAlignment(int column) const;
    void setColumnAlignment(int column, Qt::Alignment alignment);
    int columnWidth(int column) const;
    void setColumnWidth(int column, int width);
    // Removes the columns from `first` on; the first column always stays.
    // Rows keep their cells: callers remove only columns no row reaches
    // (see widestRow).
    void removeColumnsFrom(int first);
    // The most cells any row has; 0 for an empty grid.
    int widestRow() const;

    // Rows. A row keeps the number of cells it is given (at least its caption).
    // Both appends insert at the row's place in caption order and return its index.
    int appendRow(const QStringList &cells);
    // Appends unless a row with the same flat text exists; then returns -1.
    int appendRowIfNew(const QStringList &cells);
    // The capture's append: the record line's fields ("¤" between them) cut or
    // padded with empty fields to columnCount (see recordFields), appended
    // unless a row with that flat text exists; then returns -1.
    int appendRecordIfNew(const QString &line, int columnCount);
    // appendRecordIfNew for every line in turn (a line also counts as in the
    // grid when an earlier one of the same call brought its flat text): the
    // same rows, places and ids. Returns for each line whether it was
    // appended. The new rows are announced together, one rowsInserted for
    // each run of them that no older row separates.
    QList<bool> appendRecords(const QStringList &lines, int columnCount);
    bool containsFlatText(const QString &flatText) const;

    // Every row gets an id when it enters the grid, in order of arrival, that
    // stays its own until it leaves; ids are never reused by this grid.
    quint64 rowId(int row) const;
    // Appends a row that already has an id (a row brought back from a journal);
    // later rows get ids above it. No duplicate test.
    int appendRowWithId(const QStringList &cells, quint64 id);
    // The same for a row given as flat text that splits on "¤" into exactly
    // cellCount cells.
    int appendFlatRowWithId(QStringView flat, int cellCount, quint64 id);
    // Many rows with ids (a journal's, in order of arrival) go in faster
    // together: each held row is built and indexed at once, and placeHeldRows()
    // puts them all where appending each in turn would have, announced in runs.
    // Ids must rise from one held row to the next.
    void holdRowWithId(const QStringList &cells, quint64 id);
    void holdFlatRowWithId(QStringView flat, int cellCount, quint64 id);
    void placeHeldRows();

    QString caption(int row) const;
    int cellCount(int row) const;
    QString cell(int row, int column) const; // empty beyond the row's length
    QStringList rowCells(int row) const;
    QString rowFlatText(int row) const;
    // The row itself, without copying; valid until rowMemoryMoving().
    GridRow rowView(int row) const;
    // The rows whose captions collate equal to this row's (a contiguous run that
    // holds every row with exactly the same caption), as [first, last].
    std::pair<int, int> captionRun(int row) const;

    // Removes the listed rows (any order, duplicates allowed, out-of-range ignored).
    void removeRows(const QList<int> &rows);
    // Removes every row; columns stay.
    void clear();

    // Walks the rows in grid order.
    void forEachRow(const std::function<void(const GridRow &)> &visit) const;

    // Splits an extracted record line on "¤" into exactly columnCount fields:
    // fields beyond it are dropped, missing ones are empty; nothing is trimmed.
    static QStringList recordFields(QStringView line, int columnCount);
    // flatText(recordFields(line, columnCount)).
    static QString recordFlatText(const QString &line, int columnCount);
    static QString flatText(const QStringList &cells);
    static bool isWebAddress(QStringView text);
    static QString linkTarget(QStringView text);

Q_SIGNALS:
    // Also sent for every appended column, after it is inserted.
    void columnWidthChanged(int column, int width);
    // Sent before rows leave the grid (by removeRows, not by clear), with their ids.
    void rowsLeaving(const QList<quint64> &ids);
    // Sent after clear() has removed every row.
    void cleared();
    // Sent before the rows' memory moves (laid out in grid order) or goes with
    // the grid: row views taken before are invalid afterwards.
    void rowMemoryMoving() const;

private:
    friend struct Grid::ModelAccess;

    struct Column
    {
        QString caption;
        int width = DefaultColumnWidth;
        Qt::Alignment alignment = Qt::AlignLeft;
    };

    // The row of a record line, entered in the flat-text index; null when a
    // row of that flat text exists.
    Grid::Row *indexNewRecord(const QString &line, int columnCount);
    // A row that has its id, entered in the flat-text index; not yet placed.
    Grid::Row *newRowWithId(const QStringList &cells, quint64 id);
    Grid::Row *newFlatRowWithId(QStringView flat, int cellCount, quint64 id);
    Grid::Row *enterWithId(Grid::Row *row, quint64 id);
    int insertRow(Grid::Row *row, quint64 id = 0);
    // Rows that already have their ids, in order of arrival.
    void insertRows(const std::vector<Grid::Row *> &rows);
    void forgetFlatText(const Grid::Row *row);
    void removeSortedRanges(const QList<int> &sortedRows);

    QList<Column> m_columns;
    std::unique_ptr<Grid::Collation> m_collation;
    std::unique_ptr<Grid::RowStore> m_store;
    std::unique_ptr<Grid::FlatIndex> m_flatIndex;
    quint64 m_nextRowId = 1;
    std::vector<Grid::Row *> m_heldRows; // built, not yet placed
    // The rows being announced by rowsInserted, while they are: those told of
    // them find them without a search.
    struct InsertedRows
    {
        int first = -1;
        int count = 0;
        Grid::Row *const *rows = nullptr;
    } m_insertedRows;
};
