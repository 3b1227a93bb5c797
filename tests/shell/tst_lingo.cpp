#include "core/settings/Config.h"
#include "core/settings/IniFile.h"
#include "core/settings/Lingo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Records what the language file applies, as the main window would receive it.
class RecordingTarget : public LingoTarget
{
public:
    QHash<QString, QString> hints;
    QHash<QString, QString> captions;
    QHash<QString, QPair<Colors::TColor, Colors::TColor>> headers;

    void setHint(const QString &control, const QString &text) override { hints.insert(control, text); }
    void setCaption(const QString &control, const QString &text) override { captions.insert(control, text); }
    void setHeaderColors(const QString &item, Colors::TColor caption, Colors::TColor header) override
    {
        headers.insert(item, {caption, header});
    }
};

class TestLingo : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString programFolder() const { return m_dir.path() + u'/'; }

    void writeFile(const QString &relative, const QByteArray &bytes)
    {
        const QString path = programFolder() + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    RecordingTarget apply(const QByteArray &languageFile)
    {
        writeFile(QStringLiteral("lang.ini"), languageFile);
        RecordingTarget target;
        messageTexts() = MessageTexts{};
        try {
            Lingo::LoadLingo(programFolder() + QStringLiteral("lang.ini"), target, QStringLiteral("https://site/"));
        } catch (const Colors::ColorConversionError &) {
            target.captions.insert(QStringLiteral("<stopped>"), QString());
        }
        return target;
    }

private Q_SLOTS:
    void defaultsWithoutAFile()
    {
        RecordingTarget target;
        Lingo::LoadLingo(programFolder() + QStringLiteral("none.ini"), target, QStringLiteral("https://site/"));
        QCOMPARE(target.captions.value(QStringLiteral("hiBrowse")), QStringLiteral("Browsing"));
        QCOMPARE(target.captions.value(QStringLiteral("spSpeed")), QString(36, u' ') + QStringLiteral("Speed (seconds)"));
        QCOMPARE(target.hints.value(QStringLiteral("mnBtnHome")), QStringLiteral("Go to Start Page"));
        QCOMPARE(target.hints.value(QStringLiteral("itiWebsite")), QStringLiteral("https://site/"));
        QCOMPARE(target.captions.value(QStringLiteral("fddiFeedback")), QStringLiteral("Send Bug Report"));
        QCOMPARE(target.captions.value(QStringLiteral("itiBug")), QStringLiteral("Send Bug Report"));
        QCOMPARE(target.headers.value(QStringLiteral("hiFeedback")),
                 qMakePair(Colors::TColor(0xFFFFFF), Colors::TColor(0)));
        QCOMPARE(messageTexts().sLinesInGrid, QStringLiteral("lines in grid"));
        QCOMPARE(messageTexts().sNoValidTemplate, QStringLiteral("Not a valid QNTP file!"));
    }

    void singleKeyLeavesTheRestAtDefaults()
    {
        const RecordingTarget t = apply("[LeftBar]\nspSpeed.Caption=Tempo\n");
        QCOMPARE(t.captions.value(QStringLiteral("spSpeed")), QString(18, u' ') + QStringLiteral("Tempo"));
        QCOMPARE(t.captions.value(QStringLiteral("opWeb")), QStringLiteral("Web Navigation"));
        QCOMPARE(messageTexts().sBrowserReady, QStringLiteral("Browser ready"));
    }

    void keysMatchWithoutRegardToCase()
    {
        const RecordingTarget t = apply("[BUTTONS]\nTBBBACK.HINT=Retour\n");
        QCOMPARE(t.hints.value(QStringLiteral("tbbBack")), QStringLiteral("Retour"));
    }

    void presentEmptyValueIsEmpty()
    {
        const RecordingTarget t = apply("[LeftBar]\nopWeb.Caption=\n");
        QVERIFY(t.captions.contains(QStringLiteral("opWeb")));
        QCOMPARE(t.captions.value(QStringLiteral("opWeb")), QString());
    }

    void headerColourAppliesToBothHeaders()
    {
        const RecordingTarget t = apply("[LeftBar]\nhiBrowse.headercolor=$0000FF\n");
        QCOMPARE(t.headers.value(QStringLiteral("hiBrowse")).second, Colors::TColor(0x0000FF));
        QCOMPARE(t.headers.value(QStringLiteral("hiFeedback")).second, Colors::TColor(0x0000FF));
        QCOMPARE(Colors::toRgb(t.headers.value(QStringLiteral("hiFeedback")).second), 0xFF0000u);
    }

    void badColourStopsAfterTheButtons_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("word") << QByteArray("[Buttons]\ntbbStop.hint=Halt\n[LeftBar]\nhiBrowse.headercolor=reddish\n");
        QTest::newRow("empty") << QByteArray("[Buttons]\ntbbStop.hint=Halt\n[LeftBar]\nhiBrowse.headercolor=\n");
        QTest::newRow("caption colour")
            << QByteArray("[Buttons]\ntbbStop.hint=Halt\n[LeftBar]\nhiBrowse.CaptionColor=white-ish\n");
    }

    void badColourStopsAfterTheButtons()
    {
        QFETCH(QByteArray, file);
        const RecordingTarget t = apply(file);
        QVERIFY(t.captions.contains(QStringLiteral("<stopped>")));
        QCOMPARE(t.hints.value(QStringLiteral("tbbStop")), QStringLiteral("Halt"));
        QCOMPARE(t.hints.size(), 15);
        QVERIFY(t.headers.isEmpty());
        QCOMPARE(t.captions.size(), 1); // only the marker: no side-bar text was applied
        QCOMPARE(messageTexts().sNoTemplate, QString());
        QCOMPARE(messageTexts().sLinesInGrid, QString());
    }

    void configReadsIndexIniAnewEachTime()
    {
        QCOMPARE(Config::ReadAppName(programFolder()), QStringLiteral("Gleanwell - "));
        QCOMPARE(Config::ReadLingo(programFolder()), QStringLiteral("INTL"));
        QCOMPARE(Config::ReadDistrib(programFolder()), QString());
        writeFile(QStringLiteral("index.ini"), "[Application]\nAppName=\nLingo=FR\nDistrib=partner/\n");
        QCOMPARE(Config::ReadAppName(programFolder()), QString());
        QCOMPARE(Config::ReadLingo(programFolder()), QStringLiteral("FR"));
        QCOMPARE(Config::ReadDistrib(programFolder()), QStringLiteral("partner/"));
        QFile::remove(programFolder() + QStringLiteral("index.ini"));
    }

    void languageFolderIsLookedUpInLowerCase()
    {
        writeFile(QStringLiteral("fr/gleanwell.ini"), "[LeftBar]\nhiBrowse.Caption=Navigation\n");
        const QString path = Config::languageFilePath(programFolder(), QStringLiteral("FR"));
        QCOMPARE(path, m_dir.path() + QStringLiteral("/fr/gleanwell.ini"));
        RecordingTarget t;
        Lingo::LoadLingo(path, t, QString());
        QCOMPARE(t.captions.value(QStringLiteral("hiBrowse")), QStringLiteral("Navigation"));
        // An empty folder name puts the file straight into the program folder.
        QCOMPARE(Config::languageFilePath(programFolder(), QString()), m_dir.path() + QStringLiteral("/gleanwell.ini"));
    }

    void programFolderKeepsItsCase()
    {
        QCOMPARE(Config::languageFilePath(QStringLiteral("/opt/Gleanwell/"), QStringLiteral("INTL")),
                 QStringLiteral("/opt/Gleanwell/intl/gleanwell.ini"));
    }

    void shippedLanguageFilesCarryEveryKey_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("english") << "INTL";
        QTest::newRow("french") << "FR";
    }

    void shippedLanguageFilesCarryEveryKey()
    {
        QFETCH(QString, folder);
        const QString dataFolder = qEnvironmentVariable("GLW_SOURCE_DIR") + QStringLiteral("/data/");
        const QString path = Config::languageFilePath(dataFolder, folder);
        QVERIFY2(QFile::exists(path), qPrintable(path));
        const IniFile ini(path);
        QStringList expected;
        for (const Lingo::TextKey &k : Lingo::buttonKeys())
            expected << QStringLiteral("Buttons/") + QLatin1String(k.key);
        expected << QStringLiteral("LeftBar/hiBrowse.headercolor") << QStringLiteral("LeftBar/hiBrowse.CaptionColor");
        for (const Lingo::TextKey &k : Lingo::leftBarKeys())
            expected << QStringLiteral("LeftBar/") + QLatin1String(k.key);
        for (const char *key : {"sNosaveExcel1", "sNosaveExcel2", "sNoValidTemplate", "sBrowserReady", "sNoTemplate",
                                "sSlowProcess", "sLinesInGrid"})
            expected << QStringLiteral("inStrings/") + QLatin1String(key);
        for (const QString &entry : expected) {
            const QStringList parts = entry.split(u'/');
            QVERIFY2(ini.hasKey(parts[0], parts[1]), qPrintable(entry));
        }
        RecordingTarget target;
        Lingo::LoadLingo(path, target, QString()); // its colours convert
    }
};

QTEST_APPLESS_MAIN(TestLingo)
#include "tst_lingo.moc"
