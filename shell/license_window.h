#pragma once

#include <QMainWindow>

class QPlainTextEdit;

namespace shell {

// The License window: the licence agreement in a read-only, word-wrapping text, non-modal.
class TForm4 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm4(QWidget* parent = nullptr);

    void Close1Click();

    QPlainTextEdit* Memo1 = nullptr;
};

} // namespace shell
