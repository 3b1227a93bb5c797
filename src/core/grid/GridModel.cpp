/*
 * Keeps a sorted table of text rows for Qt views, built on three parts: the row store holds order
 * and position, the flat-text index answers duplicate tests, and the collation supplies the keys
 * that captions sort by. A new row is built in the store's arena, entered in the index, given an
 * id and then placed, singly through insertRow or in batches through insertRows. Index and store
 * have to change together, so a leaving row is taken out of both before it is destroyed. While
 * inserted rows are being announced, m_insertedRows lets rowView answer without searching the
 * store.
 */
#include "core/grid/GridModel.h"

#include "core/grid/RowStore.h"

#include <algorithm>

using Grid::Row;

// ---- GridRow

int GridRow::cellCount() const
{
    return int(d->cellCount);
}

QStringView GridRow::cell(int column) const
{
    return d->cell(column);
}

QStringView GridRow::flatText() const
{
    return d->flat();
}

bool GridRow::flatTextSplitsIntoCells() const
{
    return !d->hasEnds;
}

quint64 GridRow::id() const
{
    return d->id;
}

// ---- GridModel

GridModel::GridModel(QObject *parent) : GridModel(QLocale(), parent) {}

GridModel::GridModel(const QLocale &collationLocale, QObject *parent)
    : QAbstractTableModel(parent), m_collation(std::make_unique<Grid::Collation>(collationLocale)),
      m_store(std::make_unique<Grid::RowStore>()), m_flatIndex(std::make_unique<Grid::FlatIndex>())
{
    // The grid starts with one column, and removeColumnsFrom keeps it, so column 0 exists for the
    // model's whole life.
    m_columns.append(Column{QStringLiteral("Ready to Start"), DefaultColumnWidth, Qt::AlignLeft});
}

GridModel::~GridModel()
{
    // Sent from the destructor body, while store and rows still exist, so holders of row views can
    // let go of them first.
    Q_EMIT rowMemoryMoving();
}

int GridModel::rowCount(const QModelIndex &parent) const
{
    // A table has no children, so a valid parent has no rows; Qt's views rely on this.
    return parent.isValid() ? 0 : m_store->size();
}

int GridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant GridModel::data(const QModelIndex &index, int role) const
{
    // Views ask for many roles per cell; those not served here leave before the store is searched.
    if (role != Qt::DisplayRole && role != Qt::TextAlignmentRole && role != LinkRole &&
        role != LinkTargetRole)
        return {};
    if (!index.isValid() || index.column() >= m_columns.size())
        return {};
    // Alignment belongs to the column, so it is answered without looking up the row.
    if (role == Qt::TextAlignmentRole)
        return int(m_columns.at(index.column()).alignment | Qt::AlignVCenter);
    const Row *row = m_store->at(index.row());
    if (!row)
        return {};
    const QStringView text = row->cell(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return text.toString();
    case LinkRole:
        return isWebAddress(text);
    default:
        // A cell that is no link gives an invalid QVariant, which callers can tell from an empty
        // address.
        return isWebAddress(text) ? QVariant(linkTarget(text)) : QVariant();
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return {};
    if (role == Qt::DisplayRole)
        return m_columns.at(section).caption;
    if (role == Qt::TextAlignmentRole)
        return int(m_columns.at(section).alignment | Qt::AlignVCenter);
    return {};
}

// ---- columns

void GridModel::appendColumn(const QString &caption, int width, Qt::Alignment alignment)
{
    const int column = int(m_columns.size());
    beginInsertColumns({}, column, column);
    m_columns.append(Column{caption, width, alignment});
    endInsertColumns();
    // Sent only after endInsertColumns, so a receiver that sizes the column already finds it in
    // the model.
    Q_EMIT columnWidthChanged(column, width);
}

QString GridModel::columnCaption(int column) const
{
    return column >= 0 && column < m_columns.size() ? m_columns.at(column).caption : QString();
}

void GridModel::setColumnCaption(int column, const QString &caption)
{
    // An unchanged caption sends no signal, so setting the same headers again causes no repaint.
    if (column < 0 || column >= m_columns.size() || m_columns.at(column).caption == caption)
        return;
    m_columns[column].caption = caption;
    Q_EMIT headerDataChanged(Qt::Horizontal, column, column);
}

Qt::Alignment GridModel::columnAlignment(int column) const
{
    return column >= 0 && column < m_columns.size() ? m_columns.at(column).alignment : Qt::AlignLeft;
}

void GridModel::setColumnAlignment(int column, Qt::Alignment alignment)
{
    if (column < 0 || column >= m_columns.size() || m_columns.at(column).alignment == alignment)
        return;
    m_columns[column].alignment = alignment;
    Q_EMIT headerDataChanged(Qt::Horizontal, column, column);
    // With no rows the last index would be row -1, which makes no valid range for dataChanged.
    if (!m_store->size())
        return;
    Q_EMIT dataChanged(index(0, column), index(m_store->size() - 1, column), {Qt::TextAlignmentRole});
}

int GridModel::columnWidth(int column) const
{
    return column >= 0 && column < m_columns.size() ? m_columns.at(column).width : 0;
}

void GridModel::setColumnWidth(int column, int width)
{
    if (column < 0 || column >= m_columns.size() || m_columns.at(column).width == width)
        return;
    m_columns[column].width = width;
    Q_EMIT columnWidthChanged(column, width);
}

void GridModel::removeColumnsFrom(int first)
{
    // Raising first to 1 protects the caption column. With four columns, first = 2 removes columns
    // 2 to 3, while first = 0 removes 1 to 3.
    first = std::max(first, 1);
    const int last = int(m_columns.size()) - 1;
    // beginRemoveColumns needs first <= last, so a start behind the last column ends here without
    // a signal.
    if (first > last)
        return;
    beginRemoveColumns({}, first, last);
    m_columns.resize(first);
    endRemoveColumns();
}

// Visits every row, so the cost grows with the grid; call it once per operation, not once per
// column.
int GridModel::widestRow() const
{
    int widest = 0;
    forEachRow([&widest](const GridRow &row) { widest = std::max(widest, row.cellCount()); });
    return widest;
}

// ---- rows

QString GridModel::flatText(const QStringList &cells)
{
    qsizetype length = 0;
    for (const QString &c : cells)
        length += c.size() + 1;
    QString flat;
    // The sum counts one separator too many: "ab" and "c" give 3 + 2 = 5, and 4 are needed. An
    // empty list would give -1, hence the lower bound of 0.
    flat.reserve(std::max<qsizetype>(length - 1, 0));
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i)
            flat.append(QChar(FieldSeparator));
        flat.append(cells.at(i));
    }
    return flat;
}

QStringList GridModel::recordFields(QStringView line, int columnCount)
{
    // A count of zero or less is taken as 1, as in recordFlatText; the two must agree, or the text
    // would not match its fields.
    const int m = std::max(columnCount, 1);
    QStringList fields(m);
    qsizetype begin = 0;
    for (int entry = 0; entry < m; ++entry) {
        const qsizetype end = line.indexOf(QChar(FieldSeparator), begin);
        fields[entry] = line.mid(begin, (end < 0 ? line.size() : end) - begin).toString();
        // No separator is left: the remaining fields stay empty. For three columns "a¤b" gives
        // "a", "b" and "".
        if (end < 0)
            break;
        begin = end + 1;
    }
    return fields;
}

// Gets the flat text by counting separators, without building the fields. A line that already has
// the right number of fields comes back as it is, sharing its data.
QString GridModel::recordFlatText(const QString &line, int columnCount)
{
    const int m = std::max(columnCount, 1);
    const QChar *const chars = line.constData();
    int separators = 0;
    for (qsizetype i = 0, n = line.size(); i < n; ++i) {
        // The m-th separator ends the m-th field. With m = 3, "a¤b¤c¤d" is cut before its third
        // separator and gives "a¤b¤c".
        if (chars[i] == FieldSeparator && ++separators == m)
            return line.left(i); // fields beyond the m-th are dropped
    }
    if (separators == m - 1)
        return line;
    // Each missing field adds one separator: with m = 3, "a" has none and becomes "a¤¤".
    return line + QString(m - 1 - separators, QChar(FieldSeparator));
}

int GridModel::appendRow(const QStringList &cells)
{
    const QString flat = flatText(cells);
    // Built without a duplicate test, so several rows with the same flat text can stand in the
    // index.
    Row *row = Row::create(m_store->arena(), cells, flat, Grid::FlatIndex::hashOf(flat), *m_collation);
    m_flatIndex->insert(row);
    return insertRow(row);
}

int GridModel::appendRowIfNew(const QStringList &cells)
{
    const QString flat = flatText(cells);
    const quint64 hash = Grid::FlatIndex::hashOf(flat);
    // Tested before the row is built, so a duplicate costs no arena memory, unlike in
    // indexNewRecord.
    if (m_flatIndex->find(flat, hash))
        return -1;
    Row *row = Row::create(m_store->arena(), cells, flat, hash, *m_collation);
    m_flatIndex->insert(row);
    return insertRow(row);
}

Grid::Row *GridModel::indexNewRecord(const QString &line, int columnCount)
{
    const QString flat = recordFlatText(line, columnCount);
    const quint64 hash = Grid::FlatIndex::hashOf(flat);
    // In a large grid the index probe is a cache miss: it is started first and
    // the row (with its collation key) is built while it arrives.
    m_flatIndex->prefetch(hash);
    Row *row = Row::createFromFlat(m_store->arena(), flat, hash, std::max(columnCount, 1), *m_collation);
    // The row was built before the answer was known, so a duplicate has to be given back to the
    // arena here. It has not entered index or store yet, so nothing else refers to it.
    if (m_flatIndex->find(flat, hash)) {
        Row::destroy(m_store->arena(), row);
        return nullptr;
    }
    m_flatIndex->insert(row);
    return row;
}

int GridModel::appendRecordIfNew(const QString &line, int columnCount)
{
    Row *row = indexNewRecord(line, columnCount);
    return row ? insertRow(row) : -1;
}

quint64 GridModel::rowId(int row) const
{
    const Row *r = m_store->at(row);
    // Ids handed out by the grid start at 1, which leaves 0 to mean that there is no such row.
    return r ? r->id : 0;
}

Row *GridModel::newRowWithId(const QStringList &cells, quint64 id)
{
    const QString flat = flatText(cells);
    return enterWithId(Row::create(m_store->arena(), cells, flat, Grid::FlatIndex::hashOf(flat), *m_collation), id);
}

Row *GridModel::newFlatRowWithId(QStringView flat, int cellCount, quint64 id)
{
    return enterWithId(
        Row::createFromFlat(m_store->arena(), flat, Grid::FlatIndex::hashOf(flat), cellCount, *m_collation), id);
}

Row *GridModel::enterWithId(Row *row, quint64 id)
{
    m_flatIndex->insert(row);
    row->id = id;
    // Keeps the next id above every id seen: with 5 next, a row with id 9 makes it 10, and a later
    // id 7 leaves it at 10.
    m_nextRowId = std::max(m_nextRowId, id + 1);
    return row;
}

int GridModel::appendRowWithId(const QStringList &cells, quint64 id)
{
    return insertRow(newRowWithId(cells, id), id);
}

int GridModel::appendFlatRowWithId(QStringView flat, int cellCount, quint64 id)
{
    return insertRow(newFlatRowWithId(flat, cellCount, id), id);
}

void GridModel::holdRowWithId(const QStringList &cells, quint64 id)
{
    // From here on the row counts in duplicate tests, though rowCount and the views do not know it
    // until placeHeldRows.
    m_heldRows.push_back(newRowWithId(cells, id));
}

void GridModel::holdFlatRowWithId(QStringView flat, int cellCount, quint64 id)
{
    m_heldRows.push_back(newFlatRowWithId(flat, cellCount, id));
}

void GridModel::placeHeldRows()
{
    // Sorted by caption once, the rows go in behind each other instead of each
    // into the middle of the store.
    const std::vector<Row *> rows = std::move(m_heldRows);
    // Emptied before the rows are announced, so that a slot which holds or places rows during the
    // signals starts with an empty list.
    m_heldRows.clear();
    insertRows(rows);
}

// Asks the index, not the store, so held rows that have no place yet are found too.
bool GridModel::containsFlatText(const QString &flatText) const
{
    return m_flatIndex->find(flatText, Grid::FlatIndex::hashOf(flatText)) != nullptr;
}

int GridModel::insertRow(Row *row, quint64 id)
{
    // An id of 0 asks for the next free one; rows from enterWithId pass their own, and setting it
    // again changes nothing.
    row->id = id ? id : m_nextRowId;
    m_nextRowId = std::max(m_nextRowId, row->id + 1);
    const Grid::Entry entry = Grid::Entry::of(row);
    // The upper bound puts the row behind those with an equal caption, which keeps them in order
    // of arrival.
    const auto place = m_store->upperBound(entry);
    beginInsertRows({}, place.index, place.index);
    m_store->insert(place, entry);
    // Those told of the row find it without a search.
    m_insertedRows = {place.index, 1, &row};
    endInsertRows();
    // The entry points at this function's own parameter, so it must not outlive the announcement.
    m_insertedRows = {};
    return place.index;
}

QList<bool> GridModel::appendRecords(const QStringList &lines, int columnCount)
{
    QList<bool> added(lines.size(), false);
    std::vector<Row *> rows;
    rows.reserve(size_t(lines.size()));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Indexed at once: a later line of the same text is a duplicate.
        Row *row = indexNewRecord(lines.at(i), columnCount);
        if (!row)
            continue;
        // Ids follow the order of the lines, before insertRows sorts by caption; duplicates use up
        // none.
        row->id = m_nextRowId++;
        rows.push_back(row);
        added[i] = true;
    }
    insertRows(rows);
    return added;
}

// All gaps are found before the first insert, so they refer to the old rows. An empty list sends
// no signals.
void GridModel::insertRows(const std::vector<Row *> &rows)
{
    // Where each row would go among the rows there now. Rows bound for the
    // same gap end up side by side, in caption order and, for equal captions,
    // in order of arrival, as one by one; each gap's rows are one run.
    // Whether a row arrived behind all before it is kept for the store, which
    // judges from it how scattered its rows lie in memory.
    struct Bound
    {
        int gap;
        bool arrivedLast;
        Grid::Entry entry;
    };
    std::vector<Bound> bounds;
    // Reserving the full size is required, not just faster: highest points into this vector and
    // would dangle if it grew.
    bounds.reserve(rows.size());
    const int size = m_store->size();
    const Grid::Entry *highest = nullptr;
    for (Row *row : rows) {
        const Grid::Entry entry = Grid::Entry::of(row);
        const int gap = m_store->upperBound(entry).index;
        // The first row bound for the end always counts; a later one must also not sort before the
        // highest so far, since those rows are not in the store yet.
        const bool last = gap == size && (!highest || Grid::compareEntries(entry, *highest) >= 0);
        bounds.push_back({gap, last, entry});
        if (last)
            highest = &bounds.back().entry;
    }
    const auto before = [](const Bound &a, const Bound &b) {
        // Equal entries compare as neither before the other, so only a stable sort keeps their
        // order of arrival.
        return a.gap != b.gap ? a.gap < b.gap : Grid::compareEntries(a.entry, b.entry) < 0;
    };
    // A page often comes in caption order already.
    if (!std::is_sorted(bounds.begin(), bounds.end(), before))
        std::stable_sort(bounds.begin(), bounds.end(), before);
    std::vector<Row *> run;
    int inserted = 0;
    for (size_t begin = 0; begin < bounds.size();) {
        size_t end = begin + 1;
        while (end < bounds.size() && bounds[end].gap == bounds[begin].gap)
            ++end;
        // Earlier runs have pushed this gap down. For gaps 2, 2 and 5, the first run takes rows 2
        // to 3 and the second starts at 5 + 2 = 7.
        const int first = bounds[begin].gap + inserted;
        const int count = int(end - begin);
        run.clear();
        beginInsertRows({}, first, first + count - 1);
        for (size_t i = begin; i < end; ++i) {
            // The place is searched anew for each row, because the insert before it has changed
            // the store.
            m_store->insert(m_store->upperBound(bounds[i].entry), bounds[i].entry, bounds[i].arrivedLast);
            run.push_back(bounds[i].entry.row);
        }
        // Set once run is complete, since filling it may move its data; its order matches the row
        // numbers from first on.
        m_insertedRows = {first, count, run.data()};
        endInsertRows();
        m_insertedRows = {};
        inserted += count;
        begin = end;
    }
}

void GridModel::forgetFlatText(const Row *row)
{
    // Removal goes by the row itself, not its text, because other rows may have the same text. The
    // row must still exist at this point.
    m_flatIndex->remove(row);
}

QString GridModel::caption(int row) const
{
    return cell(row, 0);
}

int GridModel::cellCount(int row) const
{
    const Row *r = m_store->at(row);
    return r ? int(r->cellCount) : 0;
}

QString GridModel::cell(int row, int column) const
{
    const Row *r = m_store->at(row);
    return r ? r->cell(column).toString() : QString();
}

QStringList GridModel::rowCells(int row) const
{
    QStringList cells;
    if (const Row *r = m_store->at(row)) {
        cells.reserve(r->cellCount);
        for (quint32 i = 0; i < r->cellCount; ++i)
            cells.append(r->cell(int(i)).toString());
    }
    return cells;
}

QString GridModel::rowFlatText(int row) const
{
    const Row *r = m_store->at(row);
    return r ? r->flat().toString() : QString();
}

GridRow GridModel::rowView(int row) const
{
    // Outside an announcement first is -1 and count 0, so no row passes this test and the store is
    // asked.
    if (row >= m_insertedRows.first && row < m_insertedRows.first + m_insertedRows.count)
        return GridRow(m_insertedRows.rows[row - m_insertedRows.first]);
    return GridRow(m_store->at(row));
}

std::pair<int, int> GridModel::captionRun(int row) const
{
    const Row *r = m_store->at(row);
    // An empty range, last before first, so a caller's loop from first to last does not run.
    if (!r)
        return {row, row - 1};
    const Grid::Entry entry = Grid::Entry::of(const_cast<Row *>(r));
    return {m_store->lowerBound(entry).index, m_store->upperBound(entry).index - 1};
}

bool GridModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || row < 0 || count <= 0 || row + count > m_store->size())
        return false;
    // The ids are gathered only when someone is connected. The signal goes out while the rows are
    // still in place, so receivers can read them.
    if (receivers(SIGNAL(rowsLeaving(QList<quint64>)))) {
        QList<quint64> ids;
        ids.reserve(count);
        for (int i = row; i < row + count; ++i)
            ids.append(m_store->at(i)->id);
        Q_EMIT rowsLeaving(ids);
    }
    beginRemoveRows({}, row, row + count - 1);
    for (Row *r : m_store->takeRange(row, row + count - 1)) {
        forgetFlatText(r);
        Row::destroy(m_store->arena(), r);
    }
    endRemoveRows();
    return true;
}

void GridModel::removeRows(const QList<int> &rows)
{
    QList<int> sorted;
    sorted.reserve(rows.size());
    for (int r : rows)
        if (r >= 0 && r < m_store->size())
            sorted.append(r);
    std::sort(sorted.begin(), sorted.end());
    // removeSortedRanges needs rising rows without repeats: 7, 3, 3, 4 becomes 3, 4, 7 and then
    // the ranges 3 to 4 and 7 to 7.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    if (!sorted.isEmpty())
        removeSortedRanges(sorted);
}

void GridModel::removeSortedRanges(const QList<int> &sortedRows)
{
    QList<std::pair<int, int>> ranges;
    for (int r : sortedRows) {
        if (!ranges.isEmpty() && ranges.back().second + 1 == r)
            ranges.back().second = r;
        else
            ranges.append({r, r});
    }
    // A few blocks go out one by one, so a view keeps its selection and scroll
    // position; many scattered rows (a de-duplication) go out in one pass.
    constexpr int MaxSeparateRanges = 64;
    if (ranges.size() <= MaxSeparateRanges) {
        // Goes from the last range to the first, so a removal does not shift the rows of ranges
        // still to come.
        for (auto it = ranges.crbegin(); it != ranges.crend(); ++it)
            removeRows(it->first, it->second - it->first + 1);
        return;
    }
    if (receivers(SIGNAL(rowsLeaving(QList<quint64>)))) {
        QList<quint64> ids;
        ids.reserve(sortedRows.size());
        for (int r : sortedRows)
            ids.append(m_store->at(r)->id);
        Q_EMIT rowsLeaving(ids);
    }
    beginResetModel();
    std::vector<bool> drop(size_t(m_store->size()), false);
    for (int r : sortedRows)
        drop[size_t(r)] = true;
    // The rows lie scattered: each is fetched well ahead, its index slot a
    // little ahead, so the misses overlap.
    const std::vector<Row *> taken = m_store->takeMarked(drop);
    constexpr size_t RowAhead = 16, SlotAhead = 8;
    for (size_t i = 0; i < taken.size(); ++i) {
        if (i + RowAhead < taken.size())
            __builtin_prefetch(taken[i + RowAhead]);
        // This reads the hash from a row that was itself fetched eight turns earlier, so RowAhead
        // has to stay larger than SlotAhead.
        if (i + SlotAhead < taken.size())
            m_flatIndex->prefetch(taken[i + SlotAhead]->flatHash);
        forgetFlatText(taken[i]);
        Row::destroy(m_store->arena(), taken[i]);
    }
    endResetModel();
}

void GridModel::clear()
{
    // Held rows are already in the flat-text index, so they have to be cleared even when the store
    // is empty.
    if (!m_store->size() && m_heldRows.empty())
        return;
    beginResetModel();
    // m_nextRowId is left alone, so rows added later do not get the ids of cleared ones.
    m_heldRows.clear();
    m_flatIndex->clear();
    m_store->clear();
    endResetModel();
    Q_EMIT cleared();
}

void GridModel::forEachRow(const std::function<void(const GridRow &)> &visit) const
{
    m_store->forEach([&](const Row *row) { visit(GridRow(row)); });
}

// ---- links

bool GridModel::isWebAddress(QStringView text)
{
    static const char16_t *const prefixes[] = {u"http://", u"https://", u"ftp://", u"mailto:", u"www."};
    for (const char16_t *prefix : prefixes) {
        const QStringView p(prefix);
        if (text.size() > p.size() && text.startsWith(p, Qt::CaseInsensitive)) {
            for (QChar c : text)
                if (c.isSpace())
                    return false;
            return true;
        }
    }
    return false;
}

QString GridModel::linkTarget(QStringView text)
{
    if (text.startsWith(u"www.", Qt::CaseInsensitive))
        return QStringLiteral("http://") + text.toString();
    return text.toString();
}
