/*
 * Gives the command-line modes their output line and their browsers. A command makes one profile
 * and hands it to runBrowser() for each browser it needs, so those browsers share a session.
 */
#include "cli/CommandLineCommon.h"

#include "engine/browser/QuillonBrowser.h"

#include <QApplication>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

#include <cstdio>

namespace CommandLine {

void say(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

TQuillonBrowser *runBrowser(QWebEngineProfile *profile, const QString &name, TDownloadControlOptions options)
{
    // Made without a parent, so the caller owns it and must delete it.
    auto *browser = new TQuillonBrowser(nullptr, name, profile);
    // No page may open a dialog: nobody is there to answer it.
    options = options + TDownloadControlOptions{DLCTL_SILENT};
    browser->SetDownloadOptions(options);
    browser->resize(1024, 780);
    return browser;
}

QWebEngineProfile *commandProfile()
{
    // Belongs to qApp, so the application object must exist first.
    auto *profile = new QWebEngineProfile(qApp);
    QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                     [](QWebEngineDownloadRequest *download) { download->cancel(); });
    return profile;
}

} // namespace CommandLine
