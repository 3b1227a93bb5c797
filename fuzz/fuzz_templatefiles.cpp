// Navigation addresses a web page could produce, classified against a real
// program folder holding one template; plus the update button's captions.
#include "FuzzInput.h"
#include "core/templates/TemplateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    static const QString programFolder = [] {
        QDir(dir.path()).mkdir(QStringLiteral("sub"));
        for (const char *name : {"us_demo.qnt", "sub/other.qnt"}) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            if (!file.open(QIODevice::WriteOnly))
                abort();
        }
        return dir.path();
    }();
    static const QString canonicalFolder = QFileInfo(programFolder).canonicalFilePath();

    FuzzInput in(data, size);
    const QString address = in.takeText();
    const TemplateFiles::TemplateLink link = TemplateFiles::classifyNavigation(address, programFolder);
    if (link.kind == TemplateFiles::LinkKind::Accepted) {
        // Only a file directly in the program folder ever loads.
        const QFileInfo file(link.path);
        FUZZ_CHECK(file.isFile());
        FUZZ_CHECK(QFileInfo(file.absolutePath()).canonicalFilePath() == canonicalFolder);
    } else {
        FUZZ_CHECK(link.path.isEmpty());
    }

    const QString part = TemplateFiles::fileNamePart(address);
    FUZZ_CHECK(address.endsWith(part));
    const QString caption = TemplateFiles::blinkCaption(address);
    FUZZ_CHECK(caption.endsWith(QStringLiteral("...")) && caption.size() <= 21);
    FUZZ_CHECK(TemplateFiles::nextBlinkCaption(caption, address) == QLatin1String(TemplateFiles::kUpdateCaption));
    return 0;
}
