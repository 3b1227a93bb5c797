// The ini reader over arbitrary file contents: byte-order marks, odd bytes,
// stray brackets and quotes, lone CRs, UTF-16 with an odd byte count, and
// files of megabytes, where a slow path shows as a timeout.
#include "FuzzInput.h"
#include "core/settings/IniFile.h"

#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("fuzz.ini"));
    {
        // A new file each time: truncating one on ext4 waits for its blocks.
        QFile::remove(path);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            abort();
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }

    const IniFile ini(path);
    FUZZ_CHECK(ini.tooLarge() == (qint64(size) > IniFile::MaxFileSize));
    const QString sentinel = QStringLiteral("\x01missing");
    const std::pair<const char *, const char *> keys[] = {
        {"Application", "AppName"}, {"application", "LINGO"}, {"Buttons", "Capture"}, {"", ""}, {"a", "b"},
    };
    for (const auto &[section, key] : keys) {
        const QString s = QString::fromLatin1(section), k = QString::fromLatin1(key);
        const QString value = ini.readString(s, k, sentinel);
        FUZZ_CHECK(ini.hasKey(s, k) == (value != sentinel));
        FUZZ_CHECK(IniFile::read(path, s, k, sentinel) == value);
    }
    return 0;
}
