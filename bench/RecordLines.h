#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

// The records of a generated file, a line each; a file that cannot be read ends the benchmark.
inline QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        std::exit(1);
    }
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}
