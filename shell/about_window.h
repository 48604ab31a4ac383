#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

namespace shell {

// The About window, shown modally. "OK" is its only focusable control: Enter closes the
// window, Esc does nothing.
class TForm5 : public QDialog {
    Q_OBJECT
public:
    explicit TForm5(QWidget* parent = nullptr);

    void Button1Click();
    // A click on the web address.
    void Label6Click();
    void setOpenWebPage(std::function<void()> open) { m_openWebPage = std::move(open); }

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Image1 = nullptr;
    QPushButton* Button1 = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> m_openWebPage;
};

} // namespace shell
