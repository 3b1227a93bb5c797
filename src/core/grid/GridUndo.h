#pragma once

#include <QList>
#include <QString>

#include <memory>

class GridModel;
class QTemporaryFile;

// Rows a command takes out of the grid, kept for one undo. They go to a
// temporary file, not to memory: emptying a grid of a million rows neither
// doubles the memory it used nor keeps it; only the rows' ids and places are
// held while they are written.
class GridUndo
{
public:
    GridUndo();
    ~GridUndo();
    GridUndo(const GridUndo &) = delete;
    GridUndo &operator=(const GridUndo &) = delete;

    // Writes the listed rows of grid (indexes, any order) with their ids, to be
    // put back later. False, keeping nothing, when the file cannot be written
    // (errorString() says why).
    bool keep(const GridModel &grid, const QList<int> &rows);
    int count() const { return m_count; }
    QString errorString() const { return m_error; }

    // Puts the kept rows back into grid with their ids, in caption order and
    // behind rows of the same caption still there: into an emptied grid every
    // row comes back exactly where it was. Returns
    // how many came back, -1 when the file could not be read whole (the rows
    // read before the fault are back); the kept rows are forgotten either way.
    int restore(GridModel &grid);

private:
    std::unique_ptr<QTemporaryFile> m_file;
    int m_count = 0;
    QString m_error;
};
