/*
 * Checks how the program's arguments are read, from the choice between command line and window to
 * the finished set of run options. Most slots pass a list to RunArguments::parse, which reports a
 * refusal as text in the error field of its result, so tests of accepted input look at that field
 * before the values. Tables of rows cover the refusals, the output format and the values kept for
 * a resumed run. The slots share no state and can run in any order.
 */
#include "core/settings/RunArguments.h"

#include <QTest>
#include <QtNumeric>

using RunArguments::Format;

class TestRunArguments : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void commandLineOrWindow_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("commandLine");
        QTest::newRow("nothing") << QStringList{} << false;
        // A bare file name does not ask for the command line; it is left for the window to open.
        QTest::newRow("a template for the window") << QStringList{"us_demo_directory.qnt"} << false;
        QTest::newRow("run") << QStringList{"--run", "x.qnt"} << true;
        QTest::newRow("run=") << QStringList{"--run=x.qnt"} << true;
        QTest::newRow("help") << QStringList{"--help"} << true;
        QTest::newRow("version") << QStringList{"--version"} << true;
        // After "--" an argument counts as a name even if it is spelled like an option, so this
        // --run does not select the command line.
        QTest::newRow("a template named like an option, after --") << QStringList{"--", "--run"} << false;
        QTest::newRow("detect") << QStringList{"--detect", "http://x/"} << true;
        QTest::newRow("detect=") << QStringList{"--detect=http://x/"} << true;
        // Neither --run nor --detect is present, yet a resumed run still belongs to the command
        // line.
        QTest::newRow("resume") << QStringList{"--journal", "j", "--resume"} << true;
    }

    void commandLineOrWindow()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, commandLine);
        QCOMPARE(RunArguments::wantsCommandLine(arguments), commandLine);
    }

    void goodArguments()
    {
        // Both ways of giving a value are mixed on purpose: "--pages=4" in one argument, "--pause"
        // and "0.5" in two.
        const auto o = RunArguments::parse({"--run", "t.qnt", "--from", "http://x/", "--pages=4", "--pause", "0.5",
                                            "--emails", "--out", "r.txt", "--separator", "semicolon"});
        QVERIFY2(o.error.isEmpty(), qPrintable(o.error));
        QCOMPARE(o.templateFile, QStringLiteral("t.qnt"));
        QCOMPARE(o.from, QStringLiteral("http://x/"));
        QCOMPARE(o.pages, 4);
        QCOMPARE(o.pauseSeconds, 0.5);
        QVERIFY(o.emails);
        QCOMPARE(o.out, QStringLiteral("r.txt"));
        // No --format was given and r.txt names no special format, so the result is CSV, which is
        // also what lets --separator through.
        QCOMPARE(o.format, Format::Csv);
        QCOMPARE(o.separator, QChar(u';'));

        const auto defaults = RunArguments::parse({"--run", "t.qnt"});
        QCOMPARE(defaults.out, QStringLiteral("-"));
        QCOMPARE(defaults.pauseSeconds, 3.0);
        // Zero stands for no page limit. It can only come from leaving the option out, since
        // "--pages 0" is refused in badArguments.
        QCOMPARE(defaults.pages, 0);
        QCOMPARE(defaults.separator, QChar(u','));
        QVERIFY(defaults.journal.isEmpty());
        QVERIFY(!defaults.resume);

        // A resumed run may leave its template to the journal.
        const auto resumed = RunArguments::parse({"--journal=run.journal", "--resume", "--out", "all.csv"});
        QVERIFY2(resumed.error.isEmpty(), qPrintable(resumed.error));
        QCOMPARE(resumed.journal, QStringLiteral("run.journal"));
        QVERIFY(resumed.resume);
        // The empty template is accepted only because of --resume; without it, a list lacking
        // --run gives the "TEMPLATE is missing" error.
        QVERIFY(resumed.templateFile.isEmpty());
    }

    void formatFromTheOutputName_data()
    {
        QTest::addColumn<QStringList>("extra");
        // The enum travels through the table as an int, so it needs no meta-type of its own there.
        QTest::addColumn<int>("format");
        // The ending is matched without regard to case.
        QTest::newRow("xlsx name") << QStringList{"--out", "a.XLSX"} << int(Format::Xlsx);
        QTest::newRow("jsonl name") << QStringList{"--out", "a.jsonl"} << int(Format::JsonLines);
        QTest::newRow("other name") << QStringList{"--out", "a.txt"} << int(Format::Csv);
        // An explicit --format beats the ending of the output name, so a.xlsx is written as JSON
        // Lines here.
        QTest::newRow("format wins") << QStringList{"--out", "a.xlsx", "--format", "jsonl"} << int(Format::JsonLines);
        QTest::newRow("standard output") << QStringList{"--format", "xlsx"} << int(Format::Xlsx);
    }

    void detectArguments()
    {
        const auto o = RunArguments::parse({"--detect", "http://x/list", "--out", "x.qnt", "--emails"});
        QVERIFY2(o.error.isEmpty(), qPrintable(o.error));
        QCOMPARE(o.detect, QStringLiteral("http://x/list"));
        QCOMPARE(o.out, QStringLiteral("x.qnt"));
        QVERIFY(o.emails);
        QVERIFY(o.templateFile.isEmpty());
        QCOMPARE(RunArguments::parse({"--detect", "page.html"}).out, QStringLiteral("-"));
        // The first list is the default, and counting starts at 1, so 0 is refused in
        // badArguments.
        QCOMPARE(o.list, 1);
        QCOMPARE(RunArguments::parse({"--detect", "page.html", "--list", "2"}).list, 2);
        // With --list ahead of --detect, the rule that ties the two together can be applied only
        // after all arguments are read; checking it on the spot would refuse this valid order.
        QCOMPARE(RunArguments::parse({"--list=3", "--detect", "page.html"}).list, 3);
    }

    void formatFromTheOutputName()
    {
        QFETCH(QStringList, extra);
        QFETCH(int, format);
        const auto o = RunArguments::parse(QStringList{"--run", "t.qnt"} + extra);
        QVERIFY2(o.error.isEmpty(), qPrintable(o.error));
        QCOMPARE(int(o.format), format);
    }

    // Each row holds the beginning of the expected message, so texts such as "--pages needs a
    // whole number" may go on with details that the table leaves out.
    void badArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("no template") << QStringList{"--pages", "2"} << "--run TEMPLATE is missing";
        // An option at the end of the list has no value at all, which is a different error from an
        // empty one such as "--out=" below.
        QTest::newRow("run without value") << QStringList{"--run"} << "--run needs a value";
        QTest::newRow("unknown option") << QStringList{"--run", "t", "--fast"} << "unknown option --fast";
        QTest::newRow("stray argument") << QStringList{"--run", "t", "extra"} << "unexpected argument \"extra\"";
        QTest::newRow("pages zero") << QStringList{"--run", "t", "--pages", "0"} << "--pages needs a whole number";
        QTest::newRow("pages text") << QStringList{"--run", "t", "--pages", "all"} << "--pages needs a whole number";
        // The argument after --pause is taken as its value even though it starts with a dash, so
        // the message is about seconds and not about an unknown option.
        QTest::newRow("negative pause") << QStringList{"--run", "t", "--pause", "-1"} << "--pause needs seconds";
        // Qt's number parsing accepts "nan", and NaN compares false with everything, so a plain
        // "less than zero" test would let it through.
        QTest::newRow("pause not a number") << QStringList{"--run", "t", "--pause", "nan"} << "--pause needs seconds";
        QTest::newRow("format") << QStringList{"--run", "t", "--format", "xml"} << "--format is csv, xlsx or jsonl";
        QTest::newRow("separator") << QStringList{"--run", "t", "--separator", "pipe"}
                                   << "--separator is comma, semicolon or tab";
        QTest::newRow("separator for a workbook")
            << QStringList{"--run", "t", "--format", "xlsx", "--separator", "tab"} << "--separator applies to csv only";
        QTest::newRow("empty output name") << QStringList{"--run", "t", "--out="} << "--out needs a file name";
        QTest::newRow("emails with a value") << QStringList{"--run", "t", "--emails=yes"} << "--emails takes no value";
        QTest::newRow("resume without journal") << QStringList{"--run", "t", "--resume"} << "--resume needs --journal FILE";
        // A resumed run goes on with the pause kept in its journal, so giving another one is an
        // error rather than an override.
        QTest::newRow("resume with its own pause")
            << QStringList{"--journal", "j", "--resume", "--pause", "1"} << "--pause does not go with --resume";
        QTest::newRow("resume with e-mails") << QStringList{"--journal", "j", "--resume", "--emails"}
                                             << "--emails does not go with --resume";
        QTest::newRow("journal without value") << QStringList{"--run", "t", "--journal"} << "--journal needs a value";
        QTest::newRow("detect with a journal") << QStringList{"--detect", "http://x/", "--journal", "j"}
                                               << "--journal applies to --run only";
        QTest::newRow("detect without value") << QStringList{"--detect"} << "--detect needs a value";
        QTest::newRow("detect empty") << QStringList{"--detect="} << "--detect needs the address of a page";
        QTest::newRow("detect and run") << QStringList{"--detect", "http://x/", "--run", "t"}
                                        << "--run and --detect do not go together";
        QTest::newRow("detect with a page limit") << QStringList{"--detect", "http://x/", "--pages", "2"}
                                                  << "--pages applies to --run only";
        QTest::newRow("detect with a format") << QStringList{"--detect", "http://x/", "--format=csv"}
                                              << "--format applies to --run only";
        QTest::newRow("formula protection with a value")
            << QStringList{"--run", "t", "--protect-formulas=yes"} << "--protect-formulas takes no value";
        // The format comes from the name r.jsonl alone, so this check has to wait until the output
        // name has settled the format.
        QTest::newRow("formula protection for JSON Lines")
            << QStringList{"--run", "t", "--out", "r.jsonl", "--protect-formulas"}
            << "--protect-formulas applies to csv only";
        // The rows for a bad --list value spell out the whole message, including the refused text
        // in quotes.
        QTest::newRow("list zero") << QStringList{"--detect", "http://x/", "--list", "0"}
                                   << "--list needs a whole number of at least 1, not \"0\"";
        QTest::newRow("list text") << QStringList{"--detect", "http://x/", "--list=two"}
                                   << "--list needs a whole number of at least 1, not \"two\"";
        QTest::newRow("list without value") << QStringList{"--detect", "http://x/", "--list"} << "--list needs a value";
        QTest::newRow("list for a run") << QStringList{"--run", "t", "--list", "2"} << "--list applies to --detect only";
        QTest::newRow("detect with formula protection") << QStringList{"--detect", "http://x/", "--protect-formulas"}
                                                        << "--protect-formulas applies to --run only";
    }

    void formulaProtection()
    {
        QVERIFY(!RunArguments::parse({"--run", "t"}).protectFormulas);
        const auto o = RunArguments::parse({"--run", "t", "--out", "r.csv", "--protect-formulas"});
        QVERIFY2(o.error.isEmpty(), qPrintable(o.error));
        QVERIFY(o.protectFormulas);
        // Unlike --pause and --emails, formula protection may be given along with --resume.
        const auto resumed = RunArguments::parse({"--journal", "j", "--resume", "--protect-formulas"});
        QVERIFY2(resumed.error.isEmpty(), qPrintable(resumed.error));
        QVERIFY(resumed.protectFormulas);
    }

    // A journal's run is held to the command line's own ranges.
    void keptRunValues_data()
    {
        QTest::addColumn<double>("pause");
        QTest::addColumn<int>("pageLimit");
        QTest::addColumn<int>("nextPage");
        QTest::addColumn<QString>("problem");
        // The upper bound of 3600 is itself allowed, and a page limit of 0 means none, so next
        // page 7 is fine. An empty text means no problem was found.
        QTest::newRow("as the command line allows") << 3600.0 << 0 << 7 << QString();
        // The lower bound of 0 is allowed as well, and the next page may equal the limit: page 5
        // of 5 is still to be done.
        QTest::newRow("no pause, last page of its limit") << 0.0 << 5 << 5 << QString();
        QTest::newRow("pause too long") << 100000.0 << 0 << 2 << "its pause of 100000 seconds is not from 0 to 3600";
        QTest::newRow("negative pause") << -1.0 << 0 << 2 << "its pause of -1 seconds is not from 0 to 3600";
        // NaN and infinity need rows of their own because range checks written as "too small or
        // too large" miss NaN.
        QTest::newRow("pause not a number") << qQNaN() << 0 << 2 << "its pause of nan seconds is not from 0 to 3600";
        QTest::newRow("endless pause") << qInf() << 0 << 2 << "its pause of inf seconds is not from 0 to 3600";
        QTest::newRow("negative page limit")
            << 1.0 << -4 << 2 << "its page limit -4 is not a whole number of at least 1";
        QTest::newRow("page zero") << 1.0 << 0 << 0 << "its next page number 0 is not a whole number of at least 1";
        // Page 4 with a limit of 3 is the first value past the end; each number is valid alone,
        // only the pair is wrong.
        QTest::newRow("past its page limit") << 1.0 << 3 << 4 << "its next page 4 lies beyond its page limit of 3";
    }

    void keptRunValues()
    {
        QFETCH(double, pause);
        QFETCH(int, pageLimit);
        QFETCH(int, nextPage);
        QFETCH(QString, problem);
        // The whole message must match here, unlike in badArguments, where only its beginning is
        // compared.
        QCOMPARE(RunArguments::keptRunProblem(pause, pageLimit, nextPage), problem);
    }

    void badArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        const auto o = RunArguments::parse(arguments);
        // If parse accepts the list, its error is empty and cannot start with the expected text,
        // so a missing refusal fails here too.
        QVERIFY2(o.error.startsWith(error), qPrintable(o.error));
    }
};

// Nothing here opens a window, so a core application object is enough and the test runs without a
// display.
QTEST_GUILESS_MAIN(TestRunArguments)
#include "tst_runarguments.moc"
