// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

namespace shell {

// The About window, shown modally. "OK" is its only focusable control: Enter closes the
// window, Esc does nothing.
class AboutWindow : public QDialog {
    Q_OBJECT
public:
    explicit AboutWindow(QWidget* parent = nullptr);

    void pressOk();
    // A click on the web address.
    void openWebPage();
    void setOpenWebPage(std::function<void()> open) { m_openWebPage = std::move(open); }

    QLabel* nameLabel() const { return m_nameLabel; }
    QLabel* versionLabel() const { return m_versionLabel; }
    QLabel* dateLabel() const { return m_dateLabel; }
    QLabel* webAddressLabel() const { return m_webAddressLabel; }
    QLabel* iconLabel() const { return m_iconLabel; }
    QPushButton* okButton() const { return m_okButton; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> m_openWebPage;
    // Their object names stay those of the original design, Label1..6, Image1 and Button1.
    QLabel* m_versionLabel = nullptr;    // Label1
    QLabel* m_dateLabel = nullptr;       // Label2
    QLabel* m_nameLabel = nullptr;       // Label3
    QLabel* m_makerLabel = nullptr;      // Label4
    QLabel* m_copyrightLabel = nullptr;  // Label5
    QLabel* m_webAddressLabel = nullptr; // Label6
    QLabel* m_iconLabel = nullptr;       // Image1
    QPushButton* m_okButton = nullptr;   // Button1
};

} // namespace shell
