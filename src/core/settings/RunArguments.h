#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

// The command line of an unattended run:
//   gleanwell --run TEMPLATE [--from URL] [--pages N] [--pause SECONDS] [--emails]
//             [--out FILE|-] [--format csv|xlsx|jsonl] [--separator comma|semicolon|tab]
//             [--protect-formulas] [--journal FILE [--resume]]
//   gleanwell --detect URL [--list N] [--out FILE.qnt|-] [--emails]
//   gleanwell --help | --version
// Options also take their value as --name=value.
namespace RunArguments {

enum class Format { Csv, Xlsx, JsonLines };

struct Options
{
    bool help = false;
    bool version = false;
    QString templateFile;
    QString detect;        // --detect: the page whose records make a template
    int list = 1;          // --list: which of the page's candidate lists detection describes
    QString from;          // empty: the template's start page
    int pages = 0;         // 0: no limit
    double pauseSeconds = 3; // the window's default
    bool emails = false;
    QString out = QStringLiteral("-"); // "-": standard output
    Format format = Format::Csv;
    QChar separator = u',';
    bool protectFormulas = false; // --protect-formulas: CSV fields that a spreadsheet would run are kept as text
    QString journal; // --journal: where the records and the run's state are kept
    bool resume = false; // --resume: go on with the run kept in the journal
    QString error; // set when the arguments cannot be used
};

// The longest pause after a page turn a run takes, from the command line or a journal.
inline constexpr double kMaxPauseSeconds = 3600;

// Why a run kept in a journal cannot go on with the values it holds, in the
// command line's terms; empty when it can. A journal is read as the command
// line is: what it says is checked before it is used.
QString keptRunProblem(double pauseSeconds, int pageLimit, int nextPage);

// Whether the arguments ask for the command line rather than the window.
bool wantsCommandLine(const QStringList &arguments);

// The arguments after the program name. Without --format the format follows
// the extension of --out (.xlsx, .jsonl), else CSV.
Options parse(const QStringList &arguments);

QString usage();

// The usage followed by where the program's files are, the folders given.
QString help(const QString &shippedFolder, const QString &userTemplateFolder, const QString &userConfigFolder);

// Exit statuses of a run.
enum Status : int {
    Finished = 0,        // no next page, or the page limit reached
    OutputFailed = 1,    // the records could not be written
    BadArguments = 2,    // also: the journal is in use by another process, or refused
    TemplateFailed = 3,  // missing, not a template, or failing (a script of it too)
    PageFailed = 4,      // a page not reached or not allowed, one with no records, or a repeated one
    PageLost = 5,        // the page's browser process ended
    NoListFound = 6,     // --detect found no list of records on the page
    Interrupted = 130,   // SIGINT or SIGTERM; the records so far are written
};

} // namespace RunArguments
