// Copied beside an installed gleanwell and started there: opens the main window
// as the program does, from the folder it runs in, and prints what it found as
// "key=value" lines. No dialog can block it: their texts are printed instead.

#include "RecordingDialogs.h"

#include "engine/browser/QuillonBrowser.h"
#include "window/controls/SideBar.h"
#include "engine/browser/WebEngineEnvironment.h"
#include "window/uGleanMain.h"
#include "core/templates/IPlugins.h"

#include <QApplication>
#include <QFile>
#include <QListWidget>

#include <cstdio>

namespace {

void print(const char *key, const QString &value)
{
    std::printf("%s=%s\n", key, value.toUtf8().constData());
}

} // namespace

int main(int argc, char *argv[])
{
    prepareWebEngineEnvironment();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Gleanwell"));
    RecordingDialogs dialogs;
    TfrmGlean window;
    window.show();
    WaitForPageComplete(window.WB);
    print("folder", window.ProgramFolder);
    print("browse", window.hiBrowse->text());
    print("page", window.WB->LocationName());
    QStringList templates;
    for (int i = 0; i < window.flb->count(); ++i)
        templates.append(window.flb->item(i)->text());
    print("templates", templates.join(u' '));
    QFile page(window.HomePagePath);
    const QByteArray html = page.open(QIODevice::ReadOnly) ? page.readAll() : QByteArray();
    print("flag", html.contains("data:image/png;base64,") && html.contains("#us.png") ? QStringLiteral("embedded")
                                                                                       : QStringLiteral("missing"));
    // As the side bar and the command line name it: by its bare name.
    window.loadtemplate(QApplication::arguments().value(1));
    print("template", window.currentTemplate() ? window.currentTemplate()->fileName() : QString());
    print("messages", dialogs.messages.join(QStringLiteral(" | ")));
    std::fflush(stdout);
    return 0;
}
