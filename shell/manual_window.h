#pragma once

#include <QMainWindow>

class QTextEdit;

namespace shell {

class UrlOpener;

// The Quick Manual window: a read-only rich-text view of the quick manual, shown non-modally.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // The manual's web and mail links go to `urlOpener`; other links are ignored.
    explicit TForm1(UrlOpener& urlOpener, QWidget* parent = nullptr);

    void close1Click();

    QTextEdit* RichEdit1 = nullptr;
};

} // namespace shell
