// Writes the program's icon as PNG files of every size a desktop theme wants, for the install.
#include "shell/app_icon.h"

#include <QDir>
#include <QGuiApplication>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QDir out(QString::fromLocal8Bit(argv[1]));
    for (int size : {16, 32, 64, 128, 256, 512}) {
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        if (!out.mkpath(folder) || !shell::drawAppIcon(size).save(out.filePath(folder + "/tobermix.png")))
            return 1;
    }
    return 0;
}
