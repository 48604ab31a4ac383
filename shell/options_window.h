#pragma once

#include <QDialog>

class QCheckBox;
class QPushButton;

namespace shell {

// The Options window: one check box, read by the pads each time one starts. Kept for the whole
// run, so the setting lasts until the program ends; never saved.
class TForm3 : public QDialog {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);

    void FormCreate();
    bool showTimer() const;

    QCheckBox* CheckBox1 = nullptr;
    QPushButton* Button1 = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace shell
