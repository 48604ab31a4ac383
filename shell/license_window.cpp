#include "shell/license_window.h"

#include "board/window/fonts.h"
#include "shell/info_window_frame.h"

#include <QFile>
#include <QPlainTextEdit>

// The shell is a static library: its resources are linked in only when asked for by name.
static void initShellResources() {
    Q_INIT_RESOURCE(shell);
}

namespace shell {

namespace {

QString licenceText() {
    initShellResources();
    QFile file(QStringLiteral(":/tobermix/license.txt"));
    file.open(QIODevice::ReadOnly);
    QString text = QString::fromUtf8(file.readAll());
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

} // namespace

TForm4::TForm4(QWidget* parent) : QMainWindow(parent) {
    setObjectName("Form4");
    setWindowTitle(QStringLiteral("License - Tobermix v. 0.3 beta "));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFont(QFont(board::kTahoma, 8));

    Memo1 = new QPlainTextEdit;
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setPlainText(licenceText());

    setUpInfoWindow(*this, Memo1, 3, {560, 199}, {736, 391}, "Close1", [this] { Close1Click(); });
}

void TForm4::Close1Click() {
    close();
}

} // namespace shell
