/*
 * Turns the program's arguments into an Options value and supplies the usage and help texts.
 * parse() first reads every argument, storing values in Options and noting in Given which options
 * appeared, and only then checks how they go together. Problems do not stop the reading: the first
 * one is kept in options.error and later ones are dropped. wantsCommandLine() and keptRunProblem()
 * stand apart from that path and answer single questions about raw arguments and about a kept
 * run's numbers.
 */
#include "core/settings/RunArguments.h"

#include <QFileInfo>

namespace RunArguments {

// True as soon as one argument asks for work without the window. A lone TEMPLATE does not count,
// nor does an option such as --out by itself. The forms with "=" are matched by their start, since
// the value is still attached here.
bool wantsCommandLine(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        // Whatever follows "--" is not looked at, but an option standing before it has already
        // returned true.
        if (argument == QLatin1String("--"))
            return false;
        if (argument == QLatin1String("--run") || argument.startsWith(QLatin1String("--run=")) ||
            argument == QLatin1String("--detect") || argument.startsWith(QLatin1String("--detect=")) ||
            argument == QLatin1String("--resume") || argument == QLatin1String("--help") ||
            argument == QLatin1String("-h") ||
            argument == QLatin1String("--version"))
            return true;
    }
    return false;
}

// The option names and the accepted words are written out here by hand, so a change in takeSwitch,
// takesValue, takeFormat or takeSeparator has to be made in this text too.
QString usage()
{
    return QStringLiteral(
        "Usage: gleanwell --run TEMPLATE [options]\n"
        "       gleanwell [--run TEMPLATE] --journal FILE --resume [--out FILE|-] [--format ...]\n"
        "       gleanwell --detect URL [--list N] [--out FILE.qnt|-] [--emails]\n"
        "       gleanwell [TEMPLATE]            (the window)\n"
        "       gleanwell --help | --version\n"
        "\n"
        "Gleanwell harvests records from web listing pages. A template (.qnt) knows how\n"
        "to read one site's pages; the window shows the pages, captures their records\n"
        "page after page into a grid and saves it as CSV, spreadsheet or JSON Lines.\n"
        "Without arguments the window opens on the start page, the list of templates;\n"
        "with a TEMPLATE it opens with that template loaded.\n"
        "\n"
        "With --run, captures the pages a template walks, without a window, and\n"
        "writes the records. With --detect, finds the list of records on the page at\n"
        "URL and writes a template for it instead (with --emails, one that follows\n"
        "each record's link for e-mail addresses); a summary line goes to standard\n"
        "error, with the pages the template was checked on (up to three, by the\n"
        "page's next link) and the page's lists of records when it has several.\n"
        "\n"
        "  --run TEMPLATE        the template (.qnt) to run; a bare name, with or without\n"
        "                        .qnt, is looked for among your templates, then the\n"
        "                        shipped ones, then in the working folder\n"
        "  --from URL            the first page (default: the template's start page)\n"
        "  --pages N             capture at most N pages (default: until no next page)\n"
        "  --pause SECONDS       pause after each page turn (default 3)\n"
        "  --emails              ask the template for e-mail addresses and other extra data\n"
        "  --out FILE|-          where the records go (default -: standard output); the file\n"
        "                        is written under a temporary name and renamed when complete\n"
        "  --format FORMAT       csv, xlsx or jsonl (default: from the --out extension, else csv)\n"
        "  --separator SEP       comma, semicolon or tab, for csv (default comma)\n"
        "  --protect-formulas    for csv: a field that a spreadsheet program would take\n"
        "                        for a formula (starting with =, +, -, @ or a tab) gets\n"
        "                        a leading ' so that it is shown as text\n"
        "  --journal FILE        keep the records and the run's state in FILE as each page is\n"
        "                        captured, so that nothing captured is lost if the run is\n"
        "                        killed; another process using FILE is refused (status 2)\n"
        "  --resume              go on with the run kept in --journal FILE from its next page,\n"
        "                        with its template, pause, e-mail switch and page limit; the\n"
        "                        output holds the records of both parts, once each\n"
        "  --detect URL          write the template detected on the page at URL\n"
        "  --list N              for --detect: describe the page's list number N, as the\n"
        "                        summary numbers them (default 1, the best one)\n"
        "  --help                this text\n"
        "  --version             the program's version\n"
        "Options also take their value as --name=value.\n"
        "\n"
        "One progress line per page and a summary go to standard error.\n"
        "Exit status: 0 the run ended normally (no next page, or --pages reached);\n"
        "1 the records could not be written; 2 bad arguments, or the journal is in use\n"
        "or refused; 3 the template is missing, not a template, or failed (also when one\n"
        "of its scripts failed: the records captured are still written); 4 a page could\n"
        "not be reached, gave no records or repeated the page before; 5 the page's\n"
        "browser process ended; 6 --detect found no list of records, or stopped on a\n"
        "page too large; 130 interrupted by SIGINT or SIGTERM (the records captured so\n"
        "far are still written).\n");
}

QString help(const QString &shippedFolder, const QString &userTemplateFolder, const QString &userConfigFolder)
{
    // The arg() call belongs to the second literal alone, so the usage text is never searched for
    // placeholders. The three folders are filled in by one call, so a "%1" inside a folder name is
    // left as it is. As "%3" stands directly before "index.ini", userConfigFolder has to end with
    // a separator.
    return usage() + QStringLiteral("\nFiles:\n"
                                    "  %1\n"
                                    "      the shipped files: start page, flags, language files, demo site and\n"
                                    "      templates, the default settings (index.ini); read only\n"
                                    "  %2\n"
                                    "      your templates: the ones you make or download go here, and one of the\n"
                                    "      same name as a shipped template is used instead of it\n"
                                    "  %3index.ini\n"
                                    "      your settings, when present: each key in it overrides the shipped one\n")
                         .arg(shippedFolder, userTemplateFolder, userConfigFolder);
}

// Returns an empty string when the three numbers can be used, else the first problem as a phrase
// beginning with "its", to be put after the caller's own words. A page limit of 0 passes and means
// that there is no limit.
QString keptRunProblem(double pauseSeconds, int pageLimit, int nextPage)
{
    // Written as a negated range so that NaN, for which every comparison is false, is refused as
    // well.
    if (!(pauseSeconds >= 0 && pauseSeconds <= kMaxPauseSeconds))
        return QStringLiteral("its pause of %1 seconds is not from 0 to %2")
            .arg(pauseSeconds, 0, 'g', 15)
            .arg(kMaxPauseSeconds);
    if (pageLimit < 0)
        return QStringLiteral("its page limit %1 is not a whole number of at least 1").arg(pageLimit);
    if (nextPage < 1)
        return QStringLiteral("its next page number %1 is not a whole number of at least 1").arg(nextPage);
    // With a limit of 5, a next page of 5 is still accepted and 6 is refused. The test on
    // pageLimit keeps a run without a limit out of this check.
    if (pageLimit > 0 && nextPage > pageLimit)
        return QStringLiteral("its next page %1 lies beyond its page limit of %2").arg(nextPage).arg(pageLimit);
    return {};
}

namespace {

// What the arguments gave besides the options' values, for the checks of how
// they go together.
struct Given
{
    // Set when --format was given, which stops takeFormatFromOut from choosing by the file's
    // extension.
    bool format = false;
    // Needed because options.separator alone cannot tell a given comma from the default one.
    bool separator = false;
    QStringList runOnly; // options given that only a run takes
    QStringList detectOnly; // options given that only detection takes
};

// Only the first problem is told.
void fail(Options &options, const QString &text)
{
    // Callers go on after a failure, so the order in which checks run decides which message the
    // user sees.
    if (options.error.isEmpty())
        options.error = text;
}

// This list and the branches of takeValue belong together: a name listed here without a branch
// there would have its value read and then dropped without a message.
bool takesValue(const QString &name)
{
    static const QStringList withValue{QStringLiteral("--run"),   QStringLiteral("--detect"), QStringLiteral("--from"),
                                       QStringLiteral("--pages"), QStringLiteral("--pause"),
                                       QStringLiteral("--out"),   QStringLiteral("--format"),
                                       QStringLiteral("--separator"), QStringLiteral("--journal"),
                                       QStringLiteral("--list")};
    return withValue.contains(name);
}

// An option without a value; false when `name` is none.
bool takeSwitch(const QString &name, bool hasValue, Options &options, Given &given)
{
    // A value attached to --help, -h or --version is ignored, unlike for the switches below.
    if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
        options.help = true;
        return true;
    }
    if (name == QLatin1String("--version")) {
        options.version = true;
        return true;
    }
    if (name == QLatin1String("--emails")) {
        if (hasValue)
            fail(options, QStringLiteral("--emails takes no value"));
        // Not noted in given.runOnly, because detection accepts --emails too; checkRunOrResume
        // looks at options.emails itself to refuse it with --resume.
        options.emails = true;
        return true;
    }
    if (name == QLatin1String("--protect-formulas")) {
        if (hasValue)
            fail(options, QStringLiteral("--protect-formulas takes no value"));
        options.protectFormulas = true;
        // Noted so that checkDetect can refuse it by name.
        given.runOnly.append(name);
        return true;
    }
    if (name == QLatin1String("--resume")) {
        if (hasValue)
            fail(options, QStringLiteral("--resume takes no value"));
        options.resume = true;
        given.runOnly.append(name);
        return true;
    }
    return false;
}

// The words are matched exactly, so "CSV" is refused. On an unknown word options.format keeps its
// former value and the error is set.
void takeFormat(const QString &value, Options &options, Given &given)
{
    given.format = true;
    if (value == QLatin1String("csv"))
        options.format = Format::Csv;
    else if (value == QLatin1String("xlsx"))
        options.format = Format::Xlsx;
    else if (value == QLatin1String("jsonl"))
        options.format = Format::JsonLines;
    else
        fail(options, QStringLiteral("--format is csv, xlsx or jsonl, not \"%1\"").arg(value));
}

// Takes the separator's name, not the character itself: "semicolon" is accepted and ";" is not.
void takeSeparator(const QString &value, Options &options, Given &given)
{
    given.separator = true;
    if (value == QLatin1String("comma"))
        options.separator = u',';
    else if (value == QLatin1String("semicolon"))
        options.separator = u';';
    else if (value == QLatin1String("tab"))
        options.separator = u'\t';
    else
        fail(options, QStringLiteral("--separator is comma, semicolon or tab, not \"%1\"").arg(value));
}

// An option of those that take a value, with its value.
void takeValue(const QString &name, const QString &value, Options &options, Given &given)
{
    // Sorts the option by the mode it belongs to. --run, --detect and --out go in neither list:
    // --out serves both modes, and --run beside --detect is found through options.templateFile.
    // Any option newly added to takesValue counts as run-only unless it is named here.
    if (name == QLatin1String("--list"))
        given.detectOnly.append(name);
    else if (name != QLatin1String("--run") && name != QLatin1String("--detect") && name != QLatin1String("--out"))
        given.runOnly.append(name);
    if (name == QLatin1String("--detect")) {
        if (value.isEmpty())
            fail(options, QStringLiteral("--detect needs the address of a page"));
        options.detect = value;
    } else if (name == QLatin1String("--list")) {
        bool ok = false;
        // toInt gives 0 and clears ok for text that is no whole number or does not fit an int, so
        // "2.5" ends in the message below.
        options.list = value.toInt(&ok);
        if (!ok || options.list < 1)
            fail(options, QStringLiteral("--list needs a whole number of at least 1, not \"%1\"").arg(value));
    } else if (name == QLatin1String("--run")) {
        if (value.isEmpty())
            fail(options, QStringLiteral("--run needs a template file"));
        options.templateFile = value;
    } else if (name == QLatin1String("--from")) {
        options.from = value;
    } else if (name == QLatin1String("--pages")) {
        bool ok = false;
        options.pages = value.toInt(&ok);
        if (!ok || options.pages < 1)
            fail(options, QStringLiteral("--pages needs a whole number of at least 1, not \"%1\"").arg(value));
    } else if (name == QLatin1String("--pause")) {
        bool ok = false;
        options.pauseSeconds = value.toDouble(&ok);
        if (!ok || !(options.pauseSeconds >= 0) || options.pauseSeconds > kMaxPauseSeconds)
            fail(options,
                 QStringLiteral("--pause needs seconds from 0 to %1, not \"%2\"").arg(kMaxPauseSeconds).arg(value));
    } else if (name == QLatin1String("--out")) {
        if (value.isEmpty())
            fail(options, QStringLiteral("--out needs a file name, or - for standard output"));
        options.out = value;
    } else if (name == QLatin1String("--format")) {
        takeFormat(value, options, given);
    } else if (name == QLatin1String("--journal")) {
        if (value.isEmpty())
            fail(options, QStringLiteral("--journal needs a file name"));
        options.journal = value;
    } else if (name == QLatin1String("--separator")) {
        takeSeparator(value, options, given);
    }
}

// Every argument in turn; what goes together is checked afterwards.
Given readArguments(const QStringList &arguments, Options &options)
{
    // Reads both forms, "--pages 5" and "--pages=5", into the same name and value. A repeated
    // option overwrites the value stored before it, so the last one counts.
    Given given;
    for (int i = 0; i < arguments.size(); ++i) {
        QString name = arguments[i];
        QString value;
        bool hasValue = false;
        const qsizetype equals = name.indexOf(u'=');
        // Only the first "=" splits, so a URL given to --from= may contain more of them.
        // "--pages=5" has it at position 7 and gives "--pages" and "5". Requiring a position
        // beyond 2 keeps "--=x" whole, and it is then reported as unknown.
        if (name.startsWith(QLatin1String("--")) && equals > 2) {
            value = name.mid(equals + 1);
            name = name.left(equals);
            hasValue = true;
        }
        // Switches come first and are told whether a value was attached; the word after a switch
        // is never consumed and is read as an argument of its own.
        if (takeSwitch(name, hasValue, options, given))
            continue;
        if (!takesValue(name)) {
            // A leading dash only selects the wording. For "--foo=1" the message names "--foo", as
            // the value has been split off already.
            fail(options, name.startsWith(u'-') ? QStringLiteral("unknown option %1").arg(name)
                                                : QStringLiteral("unexpected argument \"%1\"").arg(name));
            continue;
        }
        if (!hasValue) {
            if (i + 1 >= arguments.size()) {
                fail(options, QStringLiteral("%1 needs a value").arg(name));
                continue;
            }
            // The next argument is taken whatever it looks like, which is what lets "--out -"
            // work. Advancing i keeps the value from being read again as an argument.
            value = arguments[++i];
        }
        takeValue(name, value, options, given);
    }
    return given;
}

// --list, --out and --emails pass, since none of them is recorded as run-only. When several
// run-only options were given, the message names the first on the command line.
void checkDetect(Options &options, const Given &given)
{
    if (!options.templateFile.isEmpty())
        fail(options, QStringLiteral("--run and --detect do not go together"));
    if (!given.runOnly.isEmpty())
        fail(options, QStringLiteral("%1 applies to --run only").arg(given.runOnly.first()));
}

// A new run needs a template, while a resumed one needs only its journal; giving --run along with
// --resume is accepted here.
void checkRunOrResume(Options &options, const Given &given)
{
    if (!given.detectOnly.isEmpty())
        fail(options, QStringLiteral("%1 applies to --detect only").arg(given.detectOnly.first()));
    // The loop below asks given.runOnly rather than the values in options, because a value equal
    // to the default would not show that the option was given.
    if (options.resume) {
        if (options.journal.isEmpty())
            fail(options, QStringLiteral("--resume needs --journal FILE"));
        // The run's own settings come from its journal.
        for (const QString &own : {QStringLiteral("--from"), QStringLiteral("--pages"), QStringLiteral("--pause")})
            if (given.runOnly.contains(own))
                fail(options, QStringLiteral("%1 does not go with --resume: the run keeps its own").arg(own));
        if (options.emails)
            fail(options, QStringLiteral("--emails does not go with --resume: the run keeps its own"));
    } else if (options.templateFile.isEmpty()) {
        fail(options, QStringLiteral("--run TEMPLATE is missing"));
    }
}

// Has to run before checkCsvOnly, which judges the final format.
void takeFormatFromOut(Options &options, const Given &given)
{
    // An explicit --format wins over the extension, and standard output has no extension to go by.
    if (given.format || options.out == QLatin1String("-"))
        return;
    // Lower-cased, so "LIST.XLSX" selects the spreadsheet format. Any other extension, or none,
    // leaves options.format unchanged.
    const QString suffix = QFileInfo(options.out).suffix().toLower();
    if (suffix == QLatin1String("xlsx"))
        options.format = Format::Xlsx;
    else if (suffix == QLatin1String("jsonl"))
        options.format = Format::JsonLines;
}

// "--out list.xlsx --separator tab" fails here although no --format was given, because the
// extension has already set the format.
void checkCsvOnly(Options &options, const Given &given)
{
    if (given.separator && options.format != Format::Csv)
        fail(options, QStringLiteral("--separator applies to csv only"));
    if (options.protectFormulas && options.format != Format::Csv)
        fail(options, QStringLiteral("--protect-formulas applies to csv only"));
}

} // namespace

Options parse(const QStringList &arguments)
{
    Options options;
    const Given given = readArguments(arguments, options);
    // Help and version skip the checks of combinations, so "--help" alone does not complain of a
    // missing template. An error found while reading stays in options.error even then.
    if (options.help || options.version)
        return options;
    // An empty --detect value does not enter this branch, but its error was recorded during
    // reading and therefore stays the one reported. For detection the format is neither derived
    // from --out nor checked.
    if (!options.detect.isEmpty()) {
        checkDetect(options, given);
        return options;
    }
    // The order matters twice: a missing template or journal is reported ahead of a csv-only
    // complaint, and the format is settled before checkCsvOnly looks at it.
    checkRunOrResume(options, given);
    takeFormatFromOut(options, given);
    checkCsvOnly(options, given);
    return options;
}

} // namespace RunArguments
