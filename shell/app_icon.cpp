// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/app_icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace shell {
namespace {

// The design lives on a 512 x 512 canvas, the same one shipped/tobermix.svg uses; keep the
// two in step when either changes.
constexpr double kCanvas = 512.0;
const QColor kHousing(0x23, 0x2a, 0x36);
const QColor kHousingEdge(0x11, 0x15, 0x1c);
const QColor kPadTop(0xff, 0xb3, 0x2e);
const QColor kPadBottom(0xf0, 0x4e, 0x2a);
const QColor kPadShade(0xb8, 0x32, 0x1c);
const QColor kGlyph(0xff, 0xff, 0xff);

// Below this size the housing would be a hairline and the outer wave would blur into the
// inner one, so small icons show the pad alone with one bolder wave.
constexpr int kSmallIcon = 24;

void drawSpeaker(QPainter& painter, bool small) {
    QPainterPath body;
    body.moveTo(128, 206);
    body.lineTo(188, 206);
    body.lineTo(264, 138);
    body.lineTo(264, 374);
    body.lineTo(188, 306);
    body.lineTo(128, 306);
    body.closeSubpath();
    painter.setPen(QPen(kGlyph, small ? 28 : 20, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(kGlyph);
    painter.drawPath(body);

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kGlyph, small ? 44 : 30, Qt::SolidLine, Qt::RoundCap));
    // Arcs are centred on the cone's mouth; QPainter angles are sixteenths of a degree.
    const QPointF centre(264, 256);
    const QList<double> radii = small ? QList<double>{92} : QList<double>{64, 128};
    for (const double r : radii)
        painter.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), -50 * 16, 100 * 16);
}

} // namespace

QImage drawAppIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / kCanvas, size / kCanvas);

    const bool small = size <= kSmallIcon;
    QRectF pad(64, 64, 384, 384);
    double padRadius = 64;
    if (small) {
        pad = QRectF(16, 16, 480, 480);
        padRadius = 96;
    } else {
        painter.setPen(QPen(kHousingEdge, 8));
        painter.setBrush(kHousing);
        painter.drawRoundedRect(QRectF(20, 20, 472, 472), 104, 104);
    }

    // A darker lip under the pad makes it read as a button that can be pressed.
    painter.setPen(Qt::NoPen);
    painter.setBrush(kPadShade);
    painter.drawRoundedRect(pad.translated(0, small ? 0 : 16), padRadius, padRadius);
    QLinearGradient face(pad.topLeft(), pad.bottomLeft());
    face.setColorAt(0, kPadTop);
    face.setColorAt(1, kPadBottom);
    painter.setBrush(face);
    painter.drawRoundedRect(small ? pad : pad.adjusted(0, 0, 0, -8), padRadius, padRadius);

    drawSpeaker(painter, small);
    return image;
}

QIcon appIcon() {
    QIcon icon;
    for (const int size : {16, 32, 64, 128, 256, 512})
        icon.addPixmap(QPixmap::fromImage(drawAppIcon(size)));
    return icon;
}

} // namespace shell
