#include "core/settings/Config.h"
#include "core/settings/IniFile.h"
#include "core/settings/Lingo.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>


namespace {

struct SourceText
{
    QString section, key, english, where;
};

// C escapes of a string literal as the compiler reads them.
QString unescaped(const QString &literal)
{
    QString out;
    for (qsizetype i = 0; i < literal.size(); ++i) {
        if (literal[i] != u'\\' || i + 1 == literal.size()) {
            out += literal[i];
            continue;
        }
        const QChar next = literal[++i];
        if (next == u'n')
            out += u'\n';
        else if (next == u't')
            out += u'\t';
        else if (next == u'u' && i + 4 < literal.size()) {
            out += QChar(char16_t(literal.mid(i + 1, 4).toUShort(nullptr, 16)));
            i += 4;
        } else
            out += next;
    }
    return out;
}

// Every Lingo::text call of the program's sources whose section, key and
// English text are literals (adjacent literals joined).
QList<SourceText> sourceTexts()
{
    static const QRegularExpression call(QStringLiteral(
        R"re(Lingo::text\(\s*"([^"]+)"\s*,\s*"([^"]+)"\s*,\s*((?:"(?:[^"\\]|\\.)*"\s*)+)\))re"));
    static const QRegularExpression literal(QStringLiteral(R"re("((?:[^"\\]|\\.)*)")re"));
    QList<SourceText> texts;
    const QString sources = qEnvironmentVariable("GLW_SOURCE_DIR") + QStringLiteral("/src");
    QDirIterator files(sources, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (auto m = call.globalMatch(text); m.hasNext();) {
            const QRegularExpressionMatch found = m.next();
            QString english;
            for (auto part = literal.globalMatch(found.captured(3)); part.hasNext();)
                english += unescaped(part.next().captured(1));
            texts.append({found.captured(1), found.captured(2), english, QDir(sources).relativeFilePath(path)});
        }
    }
    return texts;
}

// The placeholders of a text, sorted: "%2 of %1" gives {"%1", "%2"}.
QStringList placeholders(const QString &text)
{
    static const QRegularExpression marker(QStringLiteral("%\\d+"));
    QStringList found;
    for (auto m = marker.globalMatch(text); m.hasNext();)
        found.append(m.next().captured());
    found.sort();
    return found;
}

} // namespace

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

    // Every text the program looks up by section and key has its French text in the shipped
    // French file: present, with the same placeholders, and not left in English (a few words
    // are the same in both languages).
    void frenchCoversEveryText_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("english");
        const QList<SourceText> texts = sourceTexts();
        QVERIFY(texts.size() > 50);
        QSet<QString> seen;
        for (const SourceText &t : texts) {
            const QString row = t.section + u'/' + t.key;
            if (seen.contains(row + u'\n' + t.english))
                continue;
            seen.insert(row + u'\n' + t.english);
            QTest::newRow(qPrintable(row + QStringLiteral(" (") + t.where + u')')) << t.section << t.key << t.english;
        }
    }

    void frenchCoversEveryText()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, english);
        static const QStringList sameInFrench{QStringLiteral("page"), QStringLiteral("pages"),
                                              QStringLiteral("total"), QStringLiteral("date"),
                                              QStringLiteral("csv"), QStringLiteral("url")};
        const IniFile french(Config::languageFilePath(qEnvironmentVariable("GLW_SOURCE_DIR") + QStringLiteral("/data/"),
                                                      QStringLiteral("FR")));
        QVERIFY2(french.hasKey(section, key), "missing from data/fr/gleanwell.ini");
        const QString text = french.readString(section, key, QString());
        QVERIFY2(text != english || sameInFrench.contains(english.toLower()), qPrintable(QStringLiteral("still English: ") + text));
        QCOMPARE(placeholders(text), placeholders(english));
        // A language file holds one line per text: line breaks stay in the code.
        QVERIFY(!english.contains(u'\n'));
    }

    // One key stands for one text: two uses with different English texts would share one translation.
    void everyKeyHasOneEnglishText()
    {
        QHash<QString, SourceText> first;
        for (const SourceText &t : sourceTexts()) {
            const QString row = t.section + u'/' + t.key;
            const auto known = first.constFind(row);
            if (known == first.constEnd())
                first.insert(row, t);
            else
                QVERIFY2(known->english == t.english,
                         qPrintable(row + QStringLiteral(": \"%1\" (%2) and \"%3\" (%4)")
                                              .arg(known->english, known->where, t.english, t.where)));
        }
    }

    // The desktop's language chooses the shipped language folder when index.ini names none.
    void languageFolderFromTheDesktop_data()
    {
        QTest::addColumn<QByteArray>("all");
        QTest::addColumn<QByteArray>("messages");
        QTest::addColumn<QByteArray>("lang");
        QTest::addColumn<QByteArray>("indexIni");
        QTest::addColumn<QString>("folder");
        QTest::newRow("LANG French") << QByteArray() << QByteArray() << QByteArray("fr_FR.UTF-8") << QByteArray() << "FR";
        QTest::newRow("LANG French, no territory") << QByteArray() << QByteArray() << QByteArray("fr") << QByteArray()
                                                  << "FR";
        QTest::newRow("LANG German") << QByteArray() << QByteArray() << QByteArray("de_DE.UTF-8") << QByteArray()
                                     << "INTL";
        QTest::newRow("LANG C") << QByteArray() << QByteArray() << QByteArray("C.UTF-8") << QByteArray() << "INTL";
        QTest::newRow("nothing set") << QByteArray() << QByteArray() << QByteArray() << QByteArray() << "INTL";
        QTest::newRow("LC_MESSAGES before LANG")
            << QByteArray() << QByteArray("fr_CA.UTF-8") << QByteArray("en_US.UTF-8") << QByteArray() << "FR";
        QTest::newRow("LC_ALL before LC_MESSAGES")
            << QByteArray("en_GB.UTF-8") << QByteArray("fr_FR.UTF-8") << QByteArray("fr_FR.UTF-8") << QByteArray()
            << "INTL";
        QTest::newRow("index.ini names one") << QByteArray() << QByteArray() << QByteArray("fr_FR.UTF-8")
                                             << QByteArray("[Application]\nLingo=INTL\n") << "INTL";
        QTest::newRow("index.ini names none") << QByteArray() << QByteArray() << QByteArray("fr_FR.UTF-8")
                                              << QByteArray("[Application]\nLingo=\n") << "FR";
    }

    void languageFolderFromTheDesktop()
    {
        QFETCH(QByteArray, all);
        QFETCH(QByteArray, messages);
        QFETCH(QByteArray, lang);
        QFETCH(QByteArray, indexIni);
        QFETCH(QString, folder);
        const QByteArray before[] = {qgetenv("LC_ALL"), qgetenv("LC_MESSAGES"), qgetenv("LANG")};
        qputenv("LC_ALL", all);
        qputenv("LC_MESSAGES", messages);
        qputenv("LANG", lang);
        if (!indexIni.isEmpty())
            writeFile(QStringLiteral("index.ini"), indexIni);
        const QString chosen = Config::ReadLingo(programFolder());
        QFile::remove(programFolder() + QStringLiteral("index.ini"));
        qputenv("LC_ALL", before[0]);
        qputenv("LC_MESSAGES", before[1]);
        qputenv("LANG", before[2]);
        QCOMPARE(chosen, folder);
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
