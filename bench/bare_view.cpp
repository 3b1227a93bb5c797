// The start-up peer: a program holding one browser view that loads the page it
// is given, as bare as a WebEngine program gets. When the page has completed it
// prints the moment (the system's monotonic clock, seconds) and stays open.
// Usage: glw_bare_view PAGE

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
    QWebEngineView view;
    QObject::connect(&view, &QWebEngineView::loadFinished, &view, [](bool) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::printf("%.6f\n", double(now.tv_sec) + double(now.tv_nsec) / 1e9);
        std::fflush(stdout);
    });
    view.resize(1085, 679);
    view.load(QUrl::fromUserInput(QString::fromLocal8Bit(argv[1]), QString(), QUrl::AssumeLocalFile));
    view.show();
    return app.exec();
}
