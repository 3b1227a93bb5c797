/*
 * Writes rows of the grid to a temporary file and reads them back for one undo. The stream holds a
 * magic number and the row count, then for each row its id, cell count and cell texts; keep and
 * restore must agree on that layout and on the stream version. keep has to run while the rows are
 * still in the grid, and restore uses up what was kept.
 */
#include "core/grid/GridUndo.h"

#include "core/grid/GridModel.h"

#include <QDataStream>
#include <QDir>
#include <QTemporaryFile>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

constexpr quint32 kMagic = 0x474c5755; // "GLWU"

} // namespace

GridUndo::GridUndo() = default;
GridUndo::~GridUndo() = default;

bool GridUndo::keep(const GridModel &grid, const QList<int> &rows)
{
    m_file.reset();
    m_count = 0;
    m_error.clear();
    // Written in order of arrival: putting rows back with rising ids is how the
    // grid takes many at once.
    std::vector<std::pair<quint64, int>> order;
    order.reserve(size_t(rows.size()));
    for (int row : rows)
        if (row >= 0 && row < grid.rowCount())
            order.emplace_back(grid.rowId(row), row);
    // Sorting also brings a row listed twice side by side, so unique can drop the repeat: indexes
    // 4, 2, 4 store two rows.
    std::sort(order.begin(), order.end());
    order.erase(std::unique(order.begin(), order.end()), order.end());

    auto file = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/gleanwell-undo-XXXXXX"));
    if (!file->open()) {
        m_error = file->errorString();
        return false;
    }
    QDataStream out(file.get());
    out.setVersion(QDataStream::Qt_6_4);
    out << kMagic << quint32(order.size());
    for (const auto &[id, row] : order) {
        const GridRow view = grid.rowView(row);
        out << id << qint32(view.cellCount());
        for (int cell = 0; cell < view.cellCount(); ++cell)
            out << view.cell(cell).toString();
    }
    if (out.status() != QDataStream::Ok || !file->flush()) {
        m_error = file->errorString();
        return false;
    }
    // Handed over only after the flush went through; on the failures above m_file stays empty and
    // the local object removes its file.
    m_file = std::move(file);
    m_count = int(order.size());
    return true;
}

int GridUndo::restore(GridModel &grid)
{
    const auto forget = [this] {
        m_file.reset();
        m_count = 0;
    };
    if (!m_file || !m_file->seek(0)) {
        forget();
        return -1;
    }
    QDataStream in(m_file.get());
    in.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0, rows = 0;
    in >> magic >> rows;
    if (magic != kMagic) {
        forget();
        return -1;
    }
    // Row by row into the grid's own store: no second copy of the rows in memory.
    int restored = 0;
    for (quint32 i = 0; i < rows; ++i) {
        quint64 id = 0;
        qint32 cells = 0;
        in >> id >> cells;
        QStringList row;
        for (qint32 cell = 0; cell < cells && in.status() == QDataStream::Ok; ++cell) {
            QString text;
            in >> text;
            row.append(text);
        }
        // A row cut off in the middle is dropped, not put back with cells missing.
        if (in.status() != QDataStream::Ok)
            break;
        grid.holdRowWithId(row, id);
        ++restored;
    }
    const bool complete = in.status() == QDataStream::Ok;
    if (!complete)
        m_error = m_file->errorString();
    forget();
    // Needed after a short read too, for the rows held before the fault.
    grid.placeHeldRows();
    // What could be read is back; a file cut short says so.
    return complete ? restored : -1;
}
