// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/window/main_window.h"

#include "board/model/app_texts.h"
#include "board/model/handler_guard.h"
#include "board/model/pad_table.h"
#include "board/model/prompts.h"
#include "board/window/fonts.h"
#include "board/window/pad_keys.h"
#include "board/window/pad_label.h"

#include <QCloseEvent>
#include <QDropEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

namespace board {

namespace {

constexpr QSize kClientSize{607, 383};
constexpr QPoint kDesignedPosition{514, 129};
constexpr QSize kButtonSize{89, 80};

// The levels a pad's menu offers beside one step louder and softer.
constexpr int kMenuLevels[] = {12, 6, 3, 0, -3, -6, -10, -20, -30, -40};

} // namespace

MainWindow::MainWindow(media::AudioEngine& engine, Prompts& prompts, QWidget* parent)
    : QMainWindow(parent), m_prompts(prompts), m_board(new PadBoard(engine, prompts, this)) {
    installFontSubstitutes();
    setObjectName("Form2");
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFont(QFont(kTahoma, 8));
    // Files from a file manager: on a pad they load it, a preset list loads the board.
    setAcceptDrops(true);

    m_client = new QWidget(this);
    m_client->setObjectName("ClientArea");
    m_client->setFixedSize(kClientSize);
    setCentralWidget(m_client);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    for (PadNumber number : allPads())
        createPad(number);
    for (int i = 1; i < kPadCount; ++i)
        setTabOrder(m_pads[i - 1].button, m_pads[i].button);
    // Keys reach the focused pad button or, when none has the focus, the window itself.
    installEventFilter(this);
    for (Pad& p : m_pads)
        p.button->installEventFilter(this);

    connect(m_board, &PadBoard::padChanged, this, [this](PadNumber n) { refreshPad(n); });
    connect(m_board, &PadBoard::listChanged, this, [this] { refreshCaption(); });

    resetBoard();
    placeAtDesignedPosition();
    QTimer::singleShot(0, this, [this] { warmPlayingFonts(); });
}

void MainWindow::warmPlayingFonts() {
    // A pad's first start draws its caption at a size drawn nowhere before, and loading that
    // face and its glyphs takes from a few to over a hundred milliseconds of the GUI thread,
    // right after the sound starts: a second key pressed meanwhile would wait for it. So each
    // playing size is drawn once, off screen, as soon as the window is up.
    QImage scratch(kButtonSize, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&scratch);
    for (PadNumber number : allPads()) {
        QFont font = m_pads[number.index()].button->font();
        const int own = traits(number).playingPointSize;
        font.setPointSize(own != 0 ? own : m_board->playingPointSize());
        painter.setFont(font);
        painter.drawText(scratch.rect(), Qt::AlignCenter | Qt::TextShowMnemonic,
                         buttonCaption(number));
    }
}

void MainWindow::placeAtDesignedPosition() {
    // Sized first: a window moved before it has its size is placed by its client area under a
    // window manager, 20 px of title bar higher than designed; sized, its frame lands there.
    adjustSize();
    move(kDesignedPosition);
}

MainWindow::~MainWindow() = default;

void MainWindow::createPad(PadNumber number) {
    const PadTraits& t = traits(number);
    Pad& p = m_pads[number.index()];

    p.button = new QPushButton(buttonCaption(number), m_client);
    p.button->setObjectName("Button" + number.text());
    // The digit keys are handled by the window itself, so that a held key fires only once.
    p.button->setShortcut(QKeySequence());
    p.button->setAutoDefault(false);
    p.button->setGeometry(QRect(t.button, kButtonSize));
    connect(p.button, &QPushButton::clicked, this,
            [this, number] { guarded(m_prompts, [&] { clickPad(number); }); });
    p.button->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(p.button, &QWidget::customContextMenuRequested, this,
            [this, number](const QPoint& pos) { showLevelMenu(number, pos); });

    p.levelLabel = new QLabel(p.button);
    p.levelLabel->setObjectName("Level" + number.text());
    p.levelLabel->setFont(QFont(kArialNarrow, 8));
    p.levelLabel->setAlignment(Qt::AlignCenter);
    p.levelLabel->setGeometry(0, kButtonSize.height() - 18, kButtonSize.width(), 14);
    p.levelLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    p.levelLabel->hide();

    p.label = new PadLabel(m_client);
    p.label->setObjectName("Label" + number.text());
    p.label->setFont(QFont(kArialNarrow, 8, QFont::Bold));
    p.label->move(t.nameLabel);
    connect(p.label, &PadLabel::clicked, this,
            [this, number] { guarded(m_prompts, [&] { chooseFile(number); }); });
    connect(p.label, &PadLabel::rightClicked, this,
            [this, number] { guarded(m_prompts, [&] { askAndClear(number); }); });

    p.timerLabel = new PadLabel(m_client);
    p.timerLabel->setObjectName(t.timerLabelName);
    p.timerLabel->setFont(QFont(kArialNarrow, 8));
    p.timerLabel->move(t.timerLabel);
    p.timerLabel->hide();
}

void MainWindow::resetBoard() {
    m_board->reset();
    refreshCaption();
}

void MainWindow::refreshPad(PadNumber number) {
    const board::Pad& state = m_board->pad(number);
    const Pad& p = m_pads[number.index()];
    const int points = m_board->buttonPointSize(number);
    if (p.button->font().pointSize() != points) {
        QFont font = p.button->font();
        font.setPointSize(points);
        p.button->setFont(font);
    }
    if (p.label->caption() != state.caption())
        p.label->setCaption(state.caption());
    if (p.label->hint() != state.hint())
        p.label->setHint(state.hint());
    if (p.label->showHint() != state.showHint())
        p.label->setShowHint(state.showHint());
    // Pad 6's name label keeps the window's arrow.
    const Qt::CursorShape cursor =
        traits(number).handCursor ? Qt::PointingHandCursor : Qt::ArrowCursor;
    if (p.label->cursor().shape() != cursor)
        p.label->setCursor(cursor);
    const bool levelShown = !state.level().isUnity();
    if (levelShown && p.levelLabel->text() != state.level().text())
        p.levelLabel->setText(state.level().text());
    if (p.levelLabel->isVisible() != levelShown)
        p.levelLabel->setVisible(levelShown);
    if (p.timerLabel->caption() != state.timerText())
        p.timerLabel->setCaption(state.timerText());
    p.timerLabel->setVisible(state.timerLabelShown());
}

QMenu* MainWindow::showLevelMenu(PadNumber number, const QPoint& pos) {
    auto* menu = new QMenu(this);
    menu->setObjectName("LevelMenu" + number.text());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const PadLevel now = m_board->pad(number).level();
    const auto add = [&](const QString& text, PadLevel level, bool checkable) {
        QAction* action = menu->addAction(text);
        action->setCheckable(checkable);
        action->setChecked(checkable && level == now);
        connect(action, &QAction::triggered, this, [this, number, level] {
            guarded(m_prompts, [&] { m_board->setLevel(number, level); });
        });
    };
    add(QStringLiteral("&Louder (%1)").arg(now.louder().text()), now.louder(), false);
    add(QStringLiteral("&Softer (%1)").arg(now.softer().text()), now.softer(), false);
    menu->addSeparator();
    for (int db : kMenuLevels)
        add(PadLevel::decibels(db).text(), PadLevel::decibels(db), true);
    add(QStringLiteral("&Off"), PadLevel::off(), true);
    menu->popup(pad(number).button->mapToGlobal(pos));
    return menu;
}

void MainWindow::refreshCaption() {
    if (!m_board->listInUse()) {
        setWindowTitle(QString(kProgramCaption) + " - " + kCopyrightNotice);
        return;
    }
    // Qt reads "[*]" in a title as its modified marker and drops it; doubled, it shows as is.
    QString shown = m_board->currentListName();
    shown.replace(QLatin1String("[*]"), QLatin1String("[*][*]"));
    setWindowTitle(shown + " - " + kProgramCaption);
}

int MainWindow::buttonPointSize(PadNumber number) const {
    return pad(number).button->font().pointSize();
}

void MainWindow::clickPad(PadNumber number) {
    m_board->press(number);
}

void MainWindow::chooseFile(PadNumber number) {
    m_board->chooseFile(number);
}

void MainWindow::askAndClear(PadNumber number) {
    m_board->askAndClear(number);
}

std::optional<PadNumber> MainWindow::padAt(const QPoint& pos) const {
    const QWidget* child = childAt(pos);
    for (PadNumber number : allPads()) {
        const Pad& p = pad(number);
        if (child && (child == p.button || child == p.label))
            return number;
    }
    return std::nullopt;
}

bool MainWindow::takesDrop(const QDropEvent& event) const {
    const QMimeData* data = event.mimeData();
    if (!data || !data->hasUrls())
        return false;
    if (PadBoard::droppedList(data->urls()))
        return true;
    const std::optional<PadNumber> number = padAt(event.position().toPoint());
    return number && !m_board->pad(*number).playing();
}

// A drop is only ever a copy: a file manager told "moved" deletes its file, and the board keeps
// no more than the file's path. A source that offers no copy is not taken at all.
static bool offersCopy(const QDropEvent& event) {
    return event.possibleActions().testFlag(Qt::CopyAction);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Taken anywhere for now: whether this spot takes it is up to the moves that follow.
    if (event->mimeData() && event->mimeData()->hasUrls() && offersCopy(*event)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (takesDrop(*event) && offersCopy(*event)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void MainWindow::dropEvent(QDropEvent* event) {
    if (!takesDrop(*event) || !offersCopy(*event)) {
        event->ignore();
        return;
    }
    const QList<QUrl> urls = event->mimeData()->urls();
    const std::optional<PadNumber> number = padAt(event->position().toPoint());
    // The source learns at once whether the drop was taken; why one was refused is said after.
    if (PadBoard::droppedList(urls) || PadBoard::dropHoldsOneSound(urls)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
    }
    // The file manager waits for the drop to return: the questions and messages come after.
    QMetaObject::invokeMethod(
        this,
        [this, urls, number] {
            guarded(m_prompts, [&] {
                if (const std::optional<QString> list = PadBoard::droppedList(urls)) {
                    if (m_listDropped)
                        m_listDropped(*list);
                } else if (number) {
                    m_board->drop(*number, urls);
                }
            });
        },
        Qt::QueuedConnection);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The Menu key, and Shift+F10 where a keyboard has none, open the focused pad's level
        // menu.
        const bool menuKey = (key->key() == Qt::Key_Menu && key->modifiers() == Qt::NoModifier) ||
                             (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier);
        if (menuKey && watched != this) {
            if (auto* button = qobject_cast<QPushButton*>(watched);
                button && type == QEvent::KeyPress)
                emit button->customContextMenuRequested(button->rect().center());
            key->accept();
            return true;
        }
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            // The panic stop: every playing pad, at once.
            if (type == QEvent::KeyPress)
                guarded(m_prompts, [&] { m_board->stopAll(); });
            key->accept();
            return true;
        }
        QPushButton* target = nullptr;
        if (const std::optional<PadNumber> number = padForKey(*key))
            target = pad(*number).button;
        else if (clicksFocusedButton(*key) && watched != this)
            target = qobject_cast<QPushButton*>(watched);
        if (!target)
            return QMainWindow::eventFilter(watched, event);
        // A pad fires on the press, once; its release is swallowed too, or a focused button
        // would click again on the release of Space.
        if (type == QEvent::KeyRelease)
            m_keyPresses.release(*key);
        else if (m_keyPresses.press(*key))
            target->click();
        key->accept();
        return true;
    }
    if (watched == this && type == QEvent::WindowDeactivate)
        m_keyPresses.forgetAll();
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (m_closeQuery && !m_closeQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    emit closed();
}

} // namespace board
