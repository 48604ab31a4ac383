/*
 * Builds the pad board and carries each pad through loading, playing and coming to rest. Button
 * clicks, timer ticks and label clicks are wired in createPad and pass through guarded; key events
 * are turned into button clicks, so keys and mouse take the same path. A pad's bPlay steers it: a
 * press starts or cuts by it, and the label handlers leave a playing pad alone. While a pad plays,
 * its timer polls the player and brings the pad to rest at the end of the sound.
 */
#include "board/main_window.h"

#include "board/app_texts.h"
#include "board/fonts.h"
#include "board/handler_guard.h"
#include "board/pad_keys.h"
#include "board/pad_label.h"
#include "board/pad_rules.h"
#include "board/pad_table.h"
#include "board/prompts.h"
#include "media/media_player.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QPushButton>
#include <QTimer>

namespace board {

namespace {

constexpr QSize kClientSize{607, 383};
constexpr QPoint kDesignedPosition{514, 129};
constexpr QSize kButtonSize{89, 80};
constexpr int kIdlePointSize = 11;
constexpr int kTimerIntervalMs = 30;

const QString kExceptionPrefix = QStringLiteral("Exception message = ");

QString exceptionText(const std::exception& e) {
    return kExceptionPrefix + QString::fromUtf8(e.what());
}

} // namespace

TForm2::TForm2(media::AudioEngine& engine, Prompts& prompts, QWidget* parent)
    : QMainWindow(parent), m_engine(engine), m_prompts(prompts) {
    // Comes before the fonts below are first used, since Qt looks up substitutes when it matches a
    // font.
    installFontSubstitutes();
    setObjectName("Form2");
    // CustomizeWindowHint drops the default title bar buttons, so only those listed here remain; a
    // window of fixed size gets no maximize button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QString(kProgramCaption) + " - " + kCopyrightNotice);
    setFont(QFont(kTahoma, 8));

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

    // Must follow createPad: it dereferences each pad's timer, button and label.
    FormCreate();
    placeAtDesignedPosition();
}

void TForm2::placeAtDesignedPosition() {
    // Sized first: a window moved before it has its size is placed by its client area under a
    // window manager, 20 px of title bar higher than designed; sized, its frame lands there.
    adjustSize();
    move(kDesignedPosition);
}

// Pads need no deletes: buttons and labels are children of m_client, players and timers of the
// window, and Qt deletes children with their parent.
TForm2::~TForm2() = default;

void TForm2::createPad(PadNumber number) {
    const PadTraits& t = traits(number);
    Pad& p = pad(number);

    p.button = new QPushButton(buttonCaption(number), m_client);
    p.button->setObjectName("Button" + number.text());
    // The digit keys are handled by the window itself, so that a held key fires only once.
    p.button->setShortcut(QKeySequence());
    p.button->setAutoDefault(false);
    p.button->setGeometry(QRect(t.button, kButtonSize));
    connect(p.button, &QPushButton::clicked, this,
            [this, number] { guarded(m_prompts, [&] { ButtonClick(number); }); });

    p.label = new PadLabel(m_client);
    p.label->setObjectName("Label" + number.text());
    p.label->setFont(QFont(kArialNarrow, 8, QFont::Bold));
    if (t.handCursor)
        p.label->setCursor(Qt::PointingHandCursor);
    p.label->move(t.nameLabel);
    connect(p.label, &PadLabel::clicked, this,
            [this, number] { guarded(m_prompts, [&] { LabelClick(number); }); });
    connect(p.label, &PadLabel::rightClicked, this,
            [this, number] { guarded(m_prompts, [&] { LabelContextPopup(number); }); });

    p.timerLabel = new PadLabel(m_client);
    p.timerLabel->setObjectName(t.timerLabelName);
    p.timerLabel->setFont(QFont(kArialNarrow, 8));
    // Seen only from a pad's first start until the first tick writes the time, about 30 ms later;
    // later starts show the last run's text for that long.
    p.timerLabel->setCaption(number.number() == 1 ? QStringLiteral("0") : t.timerLabelName);
    p.timerLabel->move(t.timerLabel);
    p.timerLabel->hide();

    p.player = new media::MediaPlayer(m_engine, this);
    p.player->setObjectName("MediaPlayer" + number.text());

    p.timer = new QTimer(this);
    p.timer->setObjectName("Timer" + number.text());
    p.timer->setInterval(kTimerIntervalMs);
    p.timer->setTimerType(Qt::PreciseTimer);
    connect(p.timer, &QTimer::timeout, this,
            [this, number] { guarded(m_prompts, [&] { TimerTimer(number); }); });
}

void TForm2::FormCreate() {
    for (Pad& p : m_pads)
        p.bPlay = false;
    for (Pad& p : m_pads)
        p.timer->stop();
    for (PadNumber number : allPads())
        setButtonPointSize(number, kIdlePointSize);
    buttonplaynrsize = 18;
    kasittelytiedosto.clear();
    fileisopenflag = false;
    for (PadNumber number : allPads()) {
        pad(number).label->setCaption(emptyPadCaption(number));
        pad(number).label->setShowHint(false);
    }
}

bool TForm2::anyPadPlaying() const {
    return std::any_of(m_pads.begin(), m_pads.end(), [](const Pad& p) { return p.bPlay; });
}

int TForm2::buttonPointSize(PadNumber number) const {
    return pad(number).button->font().pointSize();
}

void TForm2::setButtonPointSize(PadNumber number, int points) {
    QFont font = pad(number).button->font();
    font.setPointSize(points);
    pad(number).button->setFont(font);
}

// A pad's own size wins; 0 in the table means the shared buttonplaynrsize, 18 unless changed.
int TForm2::playingPointSize(PadNumber number) const {
    const int own = traits(number).playingPointSize;
    return own != 0 ? own : buttonplaynrsize;
}

void TForm2::showTimerLabelIfOptionOn(PadNumber number) {
    if (m_showTimerOption())
        pad(number).timerLabel->show();
}

// Ends both a cut from ButtonClick and a sound that ran out in TimerTimer, undoing the raised
// caption, the timer and the timer label of the start.
void TForm2::stopSequence(PadNumber number) {
    Pad& p = pad(number);
    p.bPlay = false;
    p.player->Stop();
    setButtonPointSize(number, kIdlePointSize);
    p.player->Previous();
    p.timer->stop();
    p.timerLabel->hide();
}

// Runs inside catch blocks and, unlike stopSequence, makes no call to the player, which has just
// failed and could throw again with nothing here to catch it.
void TForm2::stopAfterException(PadNumber number, const std::exception& e) {
    m_prompts.message(exceptionText(e));
    Pad& p = pad(number);
    p.bPlay = false;
    setButtonPointSize(number, kIdlePointSize);
    p.timer->stop();
    p.timerLabel->hide();
}

void TForm2::ButtonClick(PadNumber number) {
    Pad& p = pad(number);
    const PadTraits& t = traits(number);
    try {
        // On air a press on a pad shown as playing is a cut, even when its sound ran out a
        // moment before the timer noticed: a cut never plays the sound again.
        if (p.bPlay) {
            stopSequence(number);
            return;
        }
        // Set before the checks, so each early return below has to clear it again, or the next
        // press would be taken for a cut of a sound that never started.
        p.bPlay = true;
        if (!padFileExists(p.player->FileName())) {
            m_prompts.message(t.noFileMessage);
            p.bPlay = false;
            return;
        }
        if (exceedsPathLimit(p.player->FileName())) {
            m_prompts.message(
                QStringLiteral("The File Name Path is longer than 127. Can not Play"));
            p.bPlay = false;
            return;
        }
        // Pads with this trait have the label up already while a failed Open's message shows; for
        // the others it stays hidden then.
        if (t.timerLabelBeforeOpen)
            showTimerLabelIfOptionOn(number);
        setButtonPointSize(number, playingPointSize(number));
        p.player->Open();
        if (!t.timerLabelBeforeOpen)
            showTimerLabelIfOptionOn(number);
        p.timer->start();
        p.player->Play();
    } catch (const std::exception& e) {
        // The pad keeps its file: a passing sound-server glitch must not strip it for the rest
        // of the show, so the next press tries again and Save still lists it.
        stopAfterException(number, e);
    }
}

// Writes the time, then checks for the end. The test is equality, so it relies on the player
// reporting exactly the track length once done; position and length both 0 also count as the end.
void TForm2::TimerTimer(PadNumber number) {
    Pad& p = pad(number);
    const std::int64_t position = p.player->Position();
    const std::int64_t length = p.player->TrackLength();
    p.timerLabel->setCaption(timerText(position, length));
    if (p.player->TrackLength() == p.player->Position())
        stopSequence(number);
}

// Loads a file into a pad at rest: dialog, checks, then a trial Open. Everything before the try
// block leaves the pad's file, caption and hint as they were, so a cancelled dialog or a refused
// path changes none of them.
void TForm2::LabelClick(PadNumber number) {
    Pad& p = pad(number);
    const QString keptFileName = p.player->FileName();
    const QString keptCaption = p.label->caption();
    const QString keptHint = p.label->hint();
    if (p.bPlay)
        return;

    FileDialogRequest request;
    request.objectName = "OpenDialog" + number.text();
    request.filters = {QStringLiteral("WAV file (*.WAV)"), QStringLiteral("MP3 file (*.MP3)"),
                       QStringLiteral("All files (*)")};
    const std::optional<QString> chosen = m_prompts.openFile(request);
    if (!chosen)
        return;
    const QString& path = *chosen;
    if (!padFileExists(path)) {
        m_prompts.message(
            QStringLiteral("The file with this name does not exist in this directory"));
        return;
    }
    if (exceedsPathLimit(path)) {
        m_prompts.message(QStringLiteral(
            "The Length of File Name Path for the MediaPlayer can not be greater than 127. Please "
            "change the location of the File"));
        return;
    }
    p.bPlay = false;
    setButtonPointSize(number, kIdlePointSize);
    try {
        p.player->SetFileName(path);
        // Opened now so that a file the player refuses is found while loading, not at the first
        // press; ButtonClick opens it again anyway.
        p.player->Open();
        p.label->setCaption(padDisplayName(path));
        p.label->setShowHint(true);
        p.label->setHint(fileNamePart(path));
        fileisopenflag = true;
    } catch (const std::exception& e) {
        stopAfterException(number, e);
        // Puts the former name back without opening it; the next press does that.
        p.player->SetFileName(keptFileName);
        p.label->setCaption(keptCaption);
        p.label->setHint(keptHint);
    }
}

// Empties a pad after a Yes. The old hint text stays in the label, merely no longer shown, and
// fileisopenflag is not touched.
void TForm2::LabelContextPopup(PadNumber number) {
    Pad& p = pad(number);
    if (p.bPlay)
        return;
    if (m_prompts.confirmYesNo("Do You want to Reset The Pad file " + number.text() + "?") !=
        Answer::Yes)
        return;
    p.player->Close();
    p.player->SetFileName(QString());
    p.label->setCaption(emptyPadCaption(number));
    p.label->setShowHint(false);
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        QPushButton* target = nullptr;
        // A pad's own key wins whichever pad button has the focus. Only otherwise can the focused
        // button take the key, and the window itself is no button, hence the test on watched.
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
        // Swallowed even when press returned false, so a repeat of a held key does not reach the
        // button's own key handling.
        key->accept();
        return true;
    }
    // A key released while another window is active is not reported here and would stay marked as
    // held, blocking its next press.
    if (watched == this && type == QEvent::WindowDeactivate)
        m_keyPresses.forgetAll();
    return QMainWindow::eventFilter(watched, event);
}

// Without a query the close goes through; closed() is emitted only after acceptance, so a refused
// close leaves the program running.
void TForm2::closeEvent(QCloseEvent* event) {
    if (m_closeQuery && !m_closeQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    emit closed();
}

} // namespace board
