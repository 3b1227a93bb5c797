/*
 * Saves small grids as CSV, XLSX and JSON Lines to real files and inspects what is on disk
 * afterwards. The tests share one pattern: prepare a temporary folder, usually with an old file in
 * it, call save() with the format under test, then check the first bytes, the mode and the folder
 * listing. Comparing the whole listing is how a temporary file left behind would show up. Failure
 * tests catch SaveError and compare its reason with the system's text for the expected errno. Some
 * cases need root or a special mount and are skipped where these are not available.
 */
#include "FileSystemFixtures.h"

#include "core/grid/GridExport.h"
#include "core/grid/GridModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;
using namespace Grid;

// How a save replaces the file that is there: beside it and renamed over it,
// with its mode, owner and link kept, and with the system's reason on failure.
namespace {

enum class Format
{
    Csv,
    Xlsx,
    JsonLines
};

// Every format, with its name in test rows.
const std::pair<const char *, Format> formats[] = {
    {"csv", Format::Csv}, {"xlsx", Format::Xlsx}, {"jsonl", Format::JsonLines}};

// There is no default label, so a compiler can warn when a new format is not handled. JsonLines
// leaves the switch to reach the final return, which gives every path a value.
QString extension(Format format)
{
    switch (format) {
    case Format::Csv:
        return u".csv"_s;
    case Format::Xlsx:
        return u".xlsx"_s;
    case Format::JsonLines:
        break;
    }
    return u".jsonl"_s;
}

// Lets SaveError pass through to the calling test, so the failure cases can be written once for
// all formats.
void save(Format format, const GridModel &grid, const QString &file)
{
    switch (format) {
    case Format::Csv:
        MySaveToCSV(grid, file, u',');
        break;
    case Format::Xlsx:
        saveToXlsx(grid, file);
        break;
    case Format::JsonLines:
        saveToJsonLines(grid, file);
        break;
    }
}

// What the new file of each format begins with.
QByteArray signature(Format format)
{
    switch (format) {
    case Format::Csv:
        // A UTF-8 byte order mark, then the first caption in quotes. This and the JSON signature
        // depend on smallGrid naming its first column Name.
        return QByteArray("\xEF\xBB\xBF\"Name\"");
    case Format::Xlsx:
        // The header of the first entry in a zip archive, which is what an XLSX file is.
        return QByteArray("PK\x03\x04");
    case Format::JsonLines:
        break;
    }
    return QByteArray("{\"Name\":");
}

// A new grid already has one column, so the first is only renamed and the second is appended.
void smallGrid(GridModel &grid)
{
    grid.setColumnCaption(0, u"Name"_s);
    grid.appendColumn(u"Phone"_s);
    grid.appendRow({u"Smith"_s, u"555"_s});
}

// Rows of letters that compress badly, about `bytes` of them.
void bulkyGrid(GridModel &grid, qsizetype bytes)
{
    QRandomGenerator random(7);
    static const char16_t letters[] = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Whole rows are added until the size is reached: 1 MiB takes 2622 rows of 400 letters. A
    // random choice of 62 letters carries almost 6 bits, so even zipped the text stays near three
    // quarters of its size, far above the 256 KiB disk it is meant to fill.
    for (qsizetype done = 0; done < bytes; done += 400) {
        QString cell(400, Qt::Uninitialized);
        for (QChar &c : cell)
            c = QChar(letters[random.bounded(62)]);
        grid.appendRow({cell});
    }
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so a missing file fails the signature checks.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes, int mode = 0644)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    // The mode is set explicitly because the umask in force would otherwise decide it when the
    // file is created.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
}

struct stat statOf(const QString &path)
{
    // Starts zeroed, so for a path that does not exist the mode comes back as 0.
    struct stat st = {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

int modeOf(const QString &path)
{
    // Drops the file type and keeps the permissions with the setuid, setgid and sticky bits.
    return int(statOf(path).st_mode & 07777);
}

// What a symbolic link holds, as written.
QByteArray linkText(const QString &path)
{
    char buffer[4096];
    // readlink adds no terminating null, so the returned length has to go into the QByteArray.
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return n < 0 ? QByteArray() : QByteArray(buffer, n);
}

// Everything in a folder, hidden files included.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Sets the process-wide umask for one scope and puts the old one back at its end, also when a save
// throws. Tests open a block around the save so that their own set-up and checks run outside it.
class Umask
{
public:
    explicit Umask(int mask) : m_old(::umask(mode_t(mask))) {}
    ~Umask() { ::umask(m_old); }

private:
    mode_t m_old;
};

} // namespace

// The macro must stand at global scope, which is why the unnamed namespace is closed around it,
// and it comes before the type is used in test columns.
Q_DECLARE_METATYPE(Format)

namespace {

// One row for each format, for the cases that both writers must pass alike.
void formatRows()
{
    QTest::addColumn<Format>("format");
    for (const auto &[name, format] : formats)
        QTest::newRow(name) << format;
}

} // namespace

class TestGridSave : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keepsTheMode_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<int>("oldMode"); // -1: no file there
        QTest::addColumn<int>("umask");
        QTest::addColumn<int>("newMode");
        for (const auto &[name, format] : formats) {
            QTest::addRow("%s over 0600", name) << format << 0600 << 022 << 0600;
            // With the umask applied the result would be 0600, so 0664 shows that an existing
            // file's mode wins.
            QTest::addRow("%s over 0664, umask 077", name) << format << 0664 << 077 << 0664;
            QTest::addRow("%s over 0640", name) << format << 0640 << 0 << 0640;
            // With no old file the usual rule holds: 0666 without the bits of umask 022 gives
            // 0644, and 027 gives 0640.
            QTest::addRow("%s new, umask 022", name) << format << -1 << 022 << 0644;
            QTest::addRow("%s new, umask 027", name) << format << -1 << 027 << 0640;
        }
    }
    void keepsTheMode()
    {
        QFETCH(Format, format);
        QFETCH(int, oldMode);
        QFETCH(int, umask);
        QFETCH(int, newMode);
        QTemporaryDir dir;
        const QString file = dir.filePath(u"out"_s + extension(format));
        if (oldMode >= 0)
            writeFile(file, "old", oldMode);
        GridModel grid;
        smallGrid(grid);
        {
            Umask mask(umask);
            save(format, grid, file);
        }
        QVERIFY(readAll(file).startsWith(signature(format)));
        QCOMPARE(modeOf(file), newMode);
        QCOMPARE(entries(dir.path()), QStringList{u"out"_s + extension(format)});
    }

    void keepsTheOwner_data()
    {
        formatRows();
    }
    void keepsTheOwner()
    {
        QFETCH(Format, format);
        if (::geteuid() != 0)
            QSKIP("only root can give a file to another user");
        QTemporaryDir dir;
        const QString file = dir.filePath(u"owned"_s + extension(format));
        writeFile(file, "old", 0640);
        // The file now belongs to neither the user nor the group of the root process, so a plainly
        // created replacement would show the wrong owner.
        QCOMPARE(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);
        GridModel grid;
        smallGrid(grid);
        save(format, grid, file);
        QVERIFY(readAll(file).startsWith(signature(format)));
        QCOMPARE(statOf(file).st_uid, uid_t(65534));
        QCOMPARE(statOf(file).st_gid, gid_t(65534));
        QCOMPARE(modeOf(file), 0640);
    }

    // The link stays a link to the same place; the file it leads to is replaced
    // and keeps its mode.
    void keepsASymbolicLink_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<QString>("kind");
        for (const auto &[name, format] : formats) {
            for (const char *kind : {"absolute", "relative", "chain", "dangling"})
                QTest::addRow("%s, %s", name, kind) << format << QString::fromLatin1(kind);
        }
    }
    void keepsASymbolicLink()
    {
        QFETCH(Format, format);
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QDir(dir.path()).mkdir(u"real"_s);
        QDir(dir.path()).mkdir(u"links"_s);
        const QString target = dir.filePath(u"real/data"_s + extension(format));
        const QString link = dir.filePath(u"links/link"_s + extension(format));
        if (kind != u"dangling")
            writeFile(target, "old", 0600);
        if (kind == u"relative") {
            // The stored text is relative to the links folder, not to the working directory, and
            // must come back unchanged after the save.
            QVERIFY(QFile::link(u"../real/data"_s + extension(format), link));
        } else if (kind == u"chain") {
            const QString middle = dir.filePath(u"links/middle"_s);
            QVERIFY(QFile::link(target, middle));
            // Two steps lead to the data: link names middle, and middle names the target. A save
            // that followed only one step would replace middle with a file.
            QVERIFY(QFile::link(u"middle"_s, link));
        } else {
            QVERIFY(QFile::link(target, link));
        }
        const QByteArray linkBefore = linkText(link);
        const QStringList linksBefore = entries(dir.filePath(u"links"_s));

        GridModel grid;
        smallGrid(grid);
        {
            Umask mask(022);
            save(format, grid, link);
        }

        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(linkText(link), linkBefore);
        QVERIFY(readAll(target).startsWith(signature(format)));
        // The dangling link has no old file to take a mode from, so its target is created under
        // umask 022 as 0644.
        QCOMPARE(modeOf(target), kind == u"dangling" ? 0644 : 0600);
        QCOMPARE(entries(dir.filePath(u"links"_s)), linksBefore);
        QCOMPARE(entries(dir.filePath(u"real"_s)), QStringList{u"data"_s + extension(format)});
    }

    // A full disk fails the save with its reason and leaves the old file whole.
    void fullDiskKeepsTheOldFile_data()
    {
        formatRows();
    }
    void fullDiskKeepsTheOldFile()
    {
        QFETCH(Format, format);
        SmallTmpfs disk(256 * 1024);
        if (!disk.mounted())
            QSKIP("a small file system needs root (mount -t tmpfs)");
        const QString file = disk.filePath(u"list"_s + extension(format));
        // The old file takes 20000 bytes of the 256 KiB, so it fits beside the start of the new
        // one and the space runs out during the save.
        const QByteArray old(20000, 'o');
        writeFile(file, old, 0600);
        GridModel grid;
        bulkyGrid(grid, 1024 * 1024);
        try {
            save(format, grid, file);
            QFAIL("a full disk was not reported");
        } catch (const SaveError &e) {
            // The error must name the file the user asked for, not a temporary one.
            QCOMPARE(e.fileName, file);
            QCOMPARE(e.reason, qt_error_string(ENOSPC));
        }
        QVERIFY(readAll(file) == old);
        QCOMPARE(modeOf(file), 0600);
        QCOMPARE(entries(disk.path()), QStringList{u"list"_s + extension(format)});
    }

    // A folder that takes no new file fails the save even where the old file
    // could be overwritten: it is never rewritten in place.
    void folderRefusingNewFilesKeepsTheOldFile_data()
    {
        formatRows();
    }
    void folderRefusingNewFilesKeepsTheOldFile()
    {
        QFETCH(Format, format);
        QTemporaryDir dir;
        const QString folder = dir.filePath(u"closed"_s);
        QDir().mkpath(folder);
        const QString file = folder + u"/list"_s + extension(format);
        writeFile(file, "old contents", 0644);
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
        GridModel grid;
        smallGrid(grid);
        // The reason is kept and compared later, since a failing check returns at once and would
        // leave the folder read-only. If the save throws nothing, the string stays empty and the
        // comparison fails.
        QString reason;
        {
            PermissionsBind binding;
            if (!binding.active())
                QSKIP("cannot make file permissions bind");
            try {
                save(format, grid, file);
            } catch (const SaveError &e) {
                reason = e.reason;
            }
        }
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        QCOMPARE(reason, qt_error_string(EACCES));
        QCOMPARE(readAll(file), QByteArray("old contents"));
        QCOMPARE(entries(folder), QStringList{u"list"_s + extension(format)});
    }

    // The reason is the system's for what went wrong, found before any writing.
    void namesTheReason_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<QString>("name"); // "<file>" is a plain file
        QTest::addColumn<int>("error");
        const QString longName = QString(300, u'n');
        for (const auto &[kind, format] : formats) {
            const QString ext = extension(format);
            // The 300 letters alone exceed the usual limit of 255 bytes for one name, whatever the
            // extension adds.
            QTest::addRow("%s, name too long", kind) << format << longName + ext << ENAMETOOLONG;
            QTest::addRow("%s, no such folder", kind) << format << u"missing/list"_s + ext << ENOENT;
            QTest::addRow("%s, a file as folder", kind) << format << u"<file>/list"_s + ext << ENOTDIR;
            QTest::addRow("%s, a folder there", kind) << format << u"folder"_s + ext << EISDIR;
        }
    }
    void namesTheReason()
    {
        QFETCH(Format, format);
        QFETCH(QString, name);
        QFETCH(int, error);
        QTemporaryDir dir;
        writeFile(dir.filePath(u"<file>"_s), "plain");
        QDir(dir.path()).mkdir(u"folder"_s + extension(format));
        // Taken before the save, so the last check shows that a refused save neither adds nor
        // removes an entry.
        const QStringList before = entries(dir.path());
        const QString file = dir.filePath(name);
        GridModel grid;
        smallGrid(grid);
        try {
            save(format, grid, file);
            QFAIL("no error");
        } catch (const SaveError &e) {
            QCOMPARE(e.reason, qt_error_string(error));
            QCOMPARE(e.text(), u"Cannot save \"%1\": %2"_s.arg(file, qt_error_string(error)));
        }
        QCOMPARE(entries(dir.path()), before);
    }

    // A name the file system just takes still leaves room for the temporary one.
    void longestNameSaves_data()
    {
        formatRows();
    }
    void longestNameSaves()
    {
        QFETCH(Format, format);
        QTemporaryDir dir;
        const QString ext = extension(format);
        // Exactly 255 bytes, as with 251 letters plus ".csv". A temporary name made by adding a
        // suffix to this one would be too long to create.
        const QString file = dir.filePath(QString(255 - ext.size(), u'n') + ext);
        writeFile(file, "old", 0600);
        GridModel grid;
        smallGrid(grid);
        save(format, grid, file);
        QVERIFY(readAll(file).startsWith(signature(format)));
        QCOMPARE(modeOf(file), 0600);
        QCOMPARE(entries(dir.path()).size(), 1);
    }
};

QTEST_APPLESS_MAIN(TestGridSave)
#include "tst_gridsave.moc"
