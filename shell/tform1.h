#pragma once

#include <QMainWindow>

class QTextEdit;

namespace shell {

// The Quick Manual window: a read-only rich-text view of the quick manual, shown non-modally.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);

    void close1Click();

    QTextEdit* RichEdit1 = nullptr;
};

} // namespace shell
