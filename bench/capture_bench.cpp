// Capture figures: the time from a page's ready state to its records in the
// grid, and the processor time a run's pause costs.
// Usage: glw_capture_bench page PAGE.html TEMPLATE.qnt GRID_ROWS REPEATS
//        glw_capture_bench pause SECONDS
//        glw_capture_bench pause-window PAGE TEMPLATE SECONDS
//        glw_capture_bench startup PROGRAM_FOLDER
//        glw_capture_bench detect URL REPEATS
//        glw_capture_bench window PAGE TEMPLATE LINES REPEATS
// Prints "seconds" for a page (best of the repeats), "percent spin-percent"
// for a pause: ours, and the same pause spun as a message loop that never sleeps;
// for a pause in the shown window, "percent spin-percent helpers-percent": the
// main process, the spin loop, and the engine's own processes during the pause;
// for start-up, the seconds from creating the window to its start page shown;
// for detection, "load-ms detect-ms": medians of the repeats of loading the page
// (navigation to its load finished) and of finding its records in it.

#include "engine/browser/QuillonBrowser.h"
#include "engine/detect/PageDetection.h"
#include "core/grid/GridModel.h"
#include "window/controls/SideBar.h"
#include "window/controls/UpperCaseMemo.h"
#include "engine/dialogs/UserDialogs.h"
#include "engine/browser/WebEngineEnvironment.h"
#include "window/uGleanMain.h"

#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QTimer>
#include <QUrlQuery>
#include <QWebEnginePage>

#include <algorithm>

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Nothing may wait for a user here: whatever the window would ask goes to stderr.
class NoDialogs final : public UserDialogs
{
public:
    void message(QWidget *, const QString &text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    bool confirm(QWidget *, const QString &) override { return false; }
    bool prompt(QWidget *, const QString &, const QString &, QString *) override { return false; }
    bool choose(QWidget *, const QString &, const QList<Choice> &, int *) override { return false; }
    FileChoice openFile(QWidget *, const QString &) override { return {}; }
    FileChoice saveFile(QWidget *, const QString &, const QString &, int, const QString &) override { return {}; }
    void openUrl(const QUrl &) override {}
};

double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[(values.size() - 1) / 2];
}

int pageFigure(TfrmGlean &w, const QString &page, int gridRows, int repeats)
{
    for (int r = 0; r < gridRows; ++r)
        w.grid()->appendRow({QStringLiteral("Filler %1").arg(r), QStringLiteral("Street %1").arg(r),
                             QStringLiteral("555-%1").arg(r)});
    w.spSpeed->setValue(0);
    double best = 1e9;
    for (int i = 0; i < repeats; ++i) {
        w.WB->Navigate(page);
        WaitForPageComplete(w.WB);
        // Each repeat starts as a run does, so the page counts as new.
        w.mmIndic->setText(QStringLiteral("Quillon Wishes you a great day... B-}"));
        w.itiCapture->setBadgeVisible(true);
        const int before = w.grid()->rowCount();
        QElapsedTimer clock;
        clock.start();
        w.WriteDataInColumns();
        best = std::min(best, clock.nsecsElapsed() / 1e9);
        if (i == 0 && w.grid()->rowCount() - before != 100)
            std::fprintf(stderr, "expected 100 new records, got %d\n", w.grid()->rowCount() - before);
        w.itiCapture->setBadgeVisible(false);
        // Remove this page's records so that the next repeat writes them again.
        QList<int> added;
        for (int row = 0; row < w.grid()->rowCount(); ++row)
            if (w.grid()->caption(row).startsWith(QLatin1String("Bench ")))
                added.append(row);
        w.grid()->removeRows(added);
    }
    std::printf("%.6f\n", best);
    return 0;
}

// A page of many records through the shown window, against the same records
// appended to a bare grid of the same columns with the same duplicate check:
// "ours-us/record floor-us/record", medians of the repeats.
int windowAppendFigure(TfrmGlean &w, const QString &page, const QString &linesFile, int repeats)
{
    QFile file(linesFile);
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    w.show();
    w.spSpeed->setValue(0);
    w.WB->Navigate(page);
    WaitForPageComplete(w.WB);
    const int columns = w.grid()->columnCount();
    QList<double> ours, floor;
    for (int i = 0; i < repeats; ++i) {
        w.acClearGridExecute();
        // Each repeat starts as a run does, so the page counts as new.
        w.mmIndic->setText(QStringLiteral("Quillon Wishes you a great day... B-}"));
        w.itiCapture->setBadgeVisible(true);
        // The cleared grid and the greeting are shown before the page is taken.
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        w.WriteDataInColumns();
        // What the window still has to show of it belongs to the page's cost.
        QCoreApplication::processEvents();
        ours.append(clock.nsecsElapsed() / 1e3 / lines.size());
        w.itiCapture->setBadgeVisible(false);
        if (w.grid()->rowCount() != lines.size()) {
            std::fprintf(stderr, "expected %lld records, got %d\n", qlonglong(lines.size()), w.grid()->rowCount());
            return 4;
        }

        GridModel bare;
        for (int c = 0; c < columns; ++c)
            bare.appendColumn();
        clock.restart();
        for (const QString &line : lines)
            if (!bare.containsFlatText(GridModel::recordFlatText(line, columns)))
                bare.appendRow(GridModel::recordFields(line, columns));
        floor.append(clock.nsecsElapsed() / 1e3 / lines.size());
    }
    std::printf("%.3f %.3f\n", median(ours), median(floor));
    return 0;
}

int pauseFigure(TfrmGlean &w, int seconds)
{
    const double start = processorSeconds();
    w.pausems(seconds * 1000);
    const double ours = (processorSeconds() - start) / seconds * 100;

    // The old way of pausing: process messages until the time is up, never sleeping.
    const double spinStart = processorSeconds();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 2000)
        QCoreApplication::processEvents();
    const double spin = (processorSeconds() - spinStart) / 2.0 * 100;
    std::printf("%.2f %.2f\n", ours, spin);
    return 0;
}

// Processor seconds of every process below this one (the engine's helpers).
double helperSeconds()
{
    QHash<qint64, qint64> parentOf;
    QHash<qint64, double> used;
    const double tick = double(sysconf(_SC_CLK_TCK));
    for (const QString &name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // Fields after the command name, which may hold blanks: state, ppid, ... utime is the 12th, stime the 13th.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            continue;
        parentOf.insert(pid, fields[1].toLongLong());
        used.insert(pid, (fields[11].toDouble() + fields[12].toDouble()) / tick);
    }
    const qint64 me = getpid();
    double total = 0;
    for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it) {
        qint64 up = it.value();
        while (up > 1 && up != me)
            up = parentOf.value(up, 0);
        if (up == me)
            total += used.value(it.key());
    }
    return total;
}

// A run paused after its page turn with the window shown: a run over two pages
// whose pause outlasts the measurement. Processor time of the main process and
// of the engine's helpers over `seconds` of the pause, once the next page has
// had time to load, in percent of one core; then the spin loop as the peer.
int pauseWindowFigure(TfrmGlean &w, const QString &firstPage, int seconds)
{
    w.show();
    w.WB->Navigate(firstPage);
    WaitForPageComplete(w.WB);
    constexpr int settleMs = 2000;
    w.spSpeed->setValue(std::min(60, seconds + settleMs / 1000 + 2));
    double ours = -1, helpers = -1;
    bool turned = false;
    QObject::connect(w.edURL, &QLineEdit::textChanged, &w, [&](const QString &text) {
        if (turned || !text.startsWith(QLatin1String("Navigating to")))
            return;
        turned = true;
        QTimer::singleShot(settleMs, &w, [&] {
            const double mainStart = processorSeconds(), helpersStart = helperSeconds();
            QTimer::singleShot(seconds * 1000, &w, [&, mainStart, helpersStart] {
                ours = (processorSeconds() - mainStart) / seconds * 100;
                helpers = (helperSeconds() - helpersStart) / seconds * 100;
                w.acCaptureExecute(); // stops the run
            });
        });
    });
    w.itiCaptureItemClick();
    if (ours < 0) {
        std::fprintf(stderr, "the run ended before its pause was measured\n");
        return 5;
    }
    const double spinStart = processorSeconds();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 2000)
        QCoreApplication::processEvents();
    const double spin = (processorSeconds() - spinStart) / 2.0 * 100;
    std::printf("%.2f %.2f %.2f\n", ours, spin, helpers);
    return 0;
}

} // namespace

int startupFigure(const QString &programFolder)
{
    QElapsedTimer clock;
    clock.start();
    TfrmGlean w(QStringList(), programFolder);
    w.show();
    // The start page counts as shown once the browser completed it.
    WaitForPageComplete(w.WB);
    if (w.WB->LocationURL() != w.HomePagePath)
        return 3;
    std::printf("%.6f\n", clock.nsecsElapsed() / 1e9);
    return 0;
}

int detectFigure(const QUrl &page, int repeats)
{
    TQuillonBrowser browser(nullptr, QStringLiteral("detection"));
    browser.resize(1024, 780);
    browser.page()->setVisible(true);
    QList<double> load, detect;
    // The first round warms the engine's processes up and is not counted.
    for (int i = 0; i <= repeats; ++i) {
        // Each round asks for the page anew, past the engine's memory cache.
        QUrl address = page;
        QUrlQuery query(address);
        query.addQueryItem(QStringLiteral("round"), QString::number(i));
        address.setQuery(query);
        bool loaded = false;
        QEventLoop loop;
        const QMetaObject::Connection finished =
            QObject::connect(browser.page(), &QWebEnginePage::loadFinished, &loop, [&](bool ok) {
                loaded = ok;
                loop.quit();
            });
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        QElapsedTimer clock;
        clock.start();
        browser.Navigate(address.toString());
        loop.exec();
        const double loadMs = clock.nsecsElapsed() / 1e6;
        QObject::disconnect(finished);
        if (!loaded)
            return 4;
        clock.restart();
        const Detect::Result result = Detect::detectRecords(browser.page());
        const double detectMs = clock.nsecsElapsed() / 1e6;
        if (!result.found)
            return 6;
        if (i > 0) {
            load.append(loadMs);
            detect.append(detectMs);
        }
    }
    std::printf("%.3f %.3f\n", median(load), median(detect));
    return 0;
}

int main(int argc, char *argv[])
{
    prepareWebEngineEnvironment();
    QApplication app(argc, argv);
    NoDialogs dialogs;
    UserDialogs::install(&dialogs);
    const QStringList args = QApplication::arguments();
    if (args.size() < 3)
        return 2;
    if (args[1] == QLatin1String("startup"))
        return startupFigure(args[2]);
    if (args[1] == QLatin1String("detect"))
        return detectFigure(QUrl(args[2]), std::max(1, args.value(3).toInt()));
    const bool page = args[1] == QLatin1String("page") || args[1] == QLatin1String("window") ||
                      args[1] == QLatin1String("pause-window");
    TfrmGlean w(page ? QStringList{args.value(3)} : QStringList(), qEnvironmentVariable("GLW_BIN_DIR"));
    WaitForPageComplete(w.WB);
    if (page && !w.currentTemplate())
        return 3;
    if (args[1] == QLatin1String("pause-window"))
        return pauseWindowFigure(w, args[2], std::max(1, args.value(4).toInt()));
    if (args[1] == QLatin1String("window"))
        return windowAppendFigure(w, args[2], args.value(4), std::max(1, args.value(5).toInt()));
    return page ? pageFigure(w, args[2], args.value(4).toInt(), args.value(5).toInt()) : pauseFigure(w, args[2].toInt());
}
