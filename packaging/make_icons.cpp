// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the program's icon and the preset list's icon as PNG files of every size a desktop
// theme wants, for the install.
#include "shell/app_icon.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

namespace {

// The preset list's icon: a page holding ten pads, two abreast, the first one lit. The design
// lives on the 512 x 512 canvas of packaging/application-x-tobermix-preset-list.svg; keep the two
// in step.
QImage drawListIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 512.0, size / 512.0);
    const QColor ink(0x23, 0x2a, 0x36);

    QPainterPath page;
    page.moveTo(96, 24);
    page.lineTo(336, 24);
    page.lineTo(432, 120);
    page.lineTo(432, 488);
    page.lineTo(96, 488);
    page.closeSubpath();
    painter.setPen(QPen(ink, 16, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    painter.setBrush(QColor(0xf4, 0xf6, 0xf8));
    painter.drawPath(page);
    QPainterPath fold;
    fold.moveTo(336, 24);
    fold.lineTo(336, 120);
    fold.lineTo(432, 120);
    painter.setBrush(QColor(0xc9, 0xd0, 0xd8));
    painter.drawPath(fold);

    painter.setPen(Qt::NoPen);
    for (int row = 0; row < 5; ++row) {
        for (const int left : {148, 268}) {
            const bool lit = row == 0 && left == 148;
            painter.setBrush(lit ? QColor(0xf0, 0x4e, 0x2a) : ink);
            painter.drawRoundedRect(QRectF(left, 152 + 64 * row, 104, 48), 10, 10);
        }
    }
    return image;
}

bool writeIcon(const QDir& out, int size, const char* context, const char* name,
               const QImage& image) {
    const QString folder = QStringLiteral("%1x%1/%2").arg(size).arg(QLatin1String(context));
    return out.mkpath(folder) &&
           image.save(out.filePath(folder + "/" + QLatin1String(name) + ".png"));
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // 48 pixels is the size desktops fall back on when a theme lacks the one they want.
    for (int size : {16, 32, 48, 64, 128, 256, 512}) {
        if (!writeIcon(out, size, "apps", "tobermix", shell::drawAppIcon(size)) ||
            !writeIcon(out, size, "mimetypes", "application-x-tobermix-preset-list",
                       drawListIcon(size)))
            return 1;
    }
    return 0;
}
