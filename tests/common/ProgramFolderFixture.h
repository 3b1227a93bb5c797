#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// A program folder of its own for a test: the shipped page template, logo,
// flags and language files, without "index.ini" unless the test writes one.
class ProgramFolderFixture
{
public:
    ProgramFolderFixture()
    {
        const QDir shipped(qEnvironmentVariable("GLW_BIN_DIR"));
        for (const QString &file : {QStringLiteral("index.tpl.html"), QStringLiteral("index.png"),
                                    QStringLiteral("intl/gleanwell.ini"), QStringLiteral("fr/gleanwell.ini"),
                                    QStringLiteral("flags/us.png")}) {
            QDir().mkpath(QFileInfo(path() + file).absolutePath());
            QFile::copy(shipped.filePath(file), path() + file);
        }
    }

    // With the trailing separator, as the program keeps it.
    QString path() const { return m_dir.path() + QLatin1Char('/'); }

    void write(const QString &relative, const QByteArray &bytes) const
    {
        QDir().mkpath(QFileInfo(path() + relative).absolutePath());
        QFile f(path() + relative);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
    }

private:
    QTemporaryDir m_dir;
};
