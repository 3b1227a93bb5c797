// The start-up peer: a program holding one browser view that loads the page it
// is given, as bare as a WebEngine program gets. When the page has completed it
// prints the moment (the system's monotonic clock, seconds) and stays open.
// Given several pages, it loads them one after another in the same view and
// ends once the last has completed: the peer of detection over a chain of pages.
// Usage: glw_bare_view PAGE [PAGE...]

#include <QApplication>
#include <QUrl>
#include <QWebEngineView>

#include <cstdio>
#include <ctime>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QList<QUrl> pages;
    for (int i = 1; i < argc; ++i)
        pages.append(QUrl::fromUserInput(QString::fromLocal8Bit(argv[i]), QString(), QUrl::AssumeLocalFile));
    const bool chain = pages.size() > 1;
    QWebEngineView view;
    qsizetype next = 1;
    QObject::connect(&view, &QWebEngineView::loadFinished, &view, [&](bool) {
        if (chain) {
            if (next < pages.size())
                view.load(pages[next++]);
            else
                app.quit();
            return;
        }
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::printf("%.6f\n", double(now.tv_sec) + double(now.tv_nsec) / 1e9);
        std::fflush(stdout);
    });
    view.resize(1085, 679);
    view.load(pages.first());
    view.show();
    return app.exec();
}
