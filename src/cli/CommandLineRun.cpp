/*
 * Takes the process from its raw arguments to an exit status. Help, version and bad arguments are
 * answered first, without starting the browser engine. Otherwise the environment, the message
 * handler, the application and the silent dialogs are set up in that order, and one of the two
 * commands runs.
 */
#include "cli/CommandLineRun.h"

#include "cli/CommandLineCommon.h"
#include "cli/DetectCommand.h"
#include "cli/RunCommand.h"
#include "core/settings/Config.h"
#include "core/settings/Folders.h"
#include "core/settings/RunArguments.h"
#include "engine/browser/WebEngineEnvironment.h"
#include "engine/dialogs/UserDialogs.h"

#include <QApplication>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

using CommandLine::say;
using RunArguments::Options;
using RunArguments::Status;

namespace {

// Nothing may wait for a person: every question is answered "no" and every
// message goes to standard error.
class CommandLineDialogs final : public UserDialogs
{
public:
    void message(QWidget *, const QString &text) override { say(QStringLiteral("gleanwell: ") + text); }
    bool confirm(QWidget *, const QString &) override { return false; }
    // The out parameter is left untouched here and in choose(), so it holds no answer after false.
    bool prompt(QWidget *, const QString &, const QString &, QString *) override { return false; }
    bool choose(QWidget *, const QString &, const QList<Choice> &, int *) override { return false; }
    FileChoice openFile(QWidget *, const QString &) override { return {}; }
    FileChoice saveFile(QWidget *, const QString &, const QString &, int, const QString &) override { return {}; }
    void openUrl(const QUrl &) override {}
};

// Only the program's own messages reach standard error; the engine's chatter does not.
void commandLineMessages(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    const QLatin1String category(context.category ? context.category : "");
    // The program's own categories pass at every level, others only when critical or fatal: a
    // plain warning from the engine is dropped.
    if (category.startsWith(QLatin1String("gleanwell")) || type == QtCriticalMsg || type == QtFatalMsg)
        say(QStringLiteral("gleanwell: ") + text);
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

int runFromCommandLine(int argc, char *argv[])
{
    QStringList arguments;
    // Copied before an application object exists, as Qt takes the options it knows out of argv.
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const Options options = RunArguments::parse(arguments);
    // Help comes before version and both before the error, so --help is answered even beside a bad
    // argument.
    if (options.help) {
        // Only to know where the program runs from: no display is involved.
        QCoreApplication core(argc, argv);
        std::fputs(RunArguments::help(Folders::shippedFolder(), Folders::userTemplateFolder(),
                                      Folders::userConfigFolder())
                       .toUtf8()
                       .constData(),
                   stdout);
        return Status::Finished;
    }
    if (options.version) {
        std::printf("gleanwell %s\n", Config::kProgramVersion);
        return Status::Finished;
    }
    if (!options.error.isEmpty()) {
        say(QStringLiteral("gleanwell: ") + options.error + QStringLiteral(" (see gleanwell --help)"));
        return Status::BadArguments;
    }
    // No window is shown, so no display is needed.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    prepareWebEngineEnvironment();
    // Installed ahead of the application, so messages from its start are filtered too.
    qInstallMessageHandler(commandLineMessages);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Gleanwell"));
    // Lives on this stack until the command has returned, so the installed pointer stays good
    // throughout.
    CommandLineDialogs dialogs;
    UserDialogs::install(&dialogs);
    return options.detect.isEmpty() ? CommandLine::runCommand(options) : CommandLine::detectCommand(options);
}
