#include "platform/keys.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <csignal>

namespace {

QSet<int> g_held;
// Read by a run on its worker thread at every frame.
std::atomic<bool> g_cancel{false};
// How many InputHold guards live (the event thread's only).
int g_inputHolds = 0;
// Set by a signal handler: only a lock-free atomic may be touched there.
std::atomic<bool> g_quit{false};
static_assert(std::atomic<bool>::is_always_lock_free);
bool g_shift = false;

class KeyFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* obj, QEvent* ev) override
    {
        switch (ev->type()) {
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride: {
            auto* k = static_cast<QKeyEvent*>(ev);
            if (ev->type() == QEvent::KeyPress && !k->isAutoRepeat())
                g_held.insert(k->key());
            g_shift = k->modifiers() & Qt::ShiftModifier;
            if (ev->type() == QEvent::KeyPress && Keys::isCancelGesture(k))
                g_cancel = true;
            if (g_inputHolds > 0) {
                // Accepted, a shortcut does not fire either.
                ev->accept();
                return true;
            }
            break;
        }
        case QEvent::KeyRelease: {
            auto* k = static_cast<QKeyEvent*>(ev);
            if (!k->isAutoRepeat())
                g_held.remove(k->key());
            g_shift = k->modifiers() & Qt::ShiftModifier;
            if (g_inputHolds > 0)
                return true;
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::HoverEnter:
        case QEvent::HoverMove:
        case QEvent::HoverLeave:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::NativeGesture:
            if (g_inputHolds > 0)
                return true;
            break;
        case QEvent::ApplicationDeactivate:
            // Releases that happen while another program has the focus never reach us.
            g_held.clear();
            g_shift = false;
            break;
        default:
            break;
        }
        return QObject::eventFilter(obj, ev);
    }
};

} // namespace

namespace Keys {

void install()
{
    static KeyFilter* filter = nullptr;
    if (filter || !qApp)
        return;
    filter = new KeyFilter(qApp);
    qApp->installEventFilter(filter);
}

bool isHeld(int qtKey)
{
    return g_held.contains(qtKey);
}

bool isShiftHeld()
{
    return g_shift || (QApplication::queryKeyboardModifiers() & Qt::ShiftModifier);
}

int qtKeyForMacKeyCode(int code)
{
    struct Entry { int mac; int qt; };
    static const Entry table[] = {
        {0, Qt::Key_A},  {1, Qt::Key_S},  {2, Qt::Key_D},  {3, Qt::Key_F},  {4, Qt::Key_H},
        {5, Qt::Key_G},  {6, Qt::Key_Z},  {7, Qt::Key_X},  {8, Qt::Key_C},  {9, Qt::Key_V},
        {11, Qt::Key_B}, {12, Qt::Key_Q}, {13, Qt::Key_W}, {14, Qt::Key_E}, {15, Qt::Key_R},
        {16, Qt::Key_Y}, {17, Qt::Key_T}, {31, Qt::Key_O}, {32, Qt::Key_U}, {34, Qt::Key_I},
        {35, Qt::Key_P}, {37, Qt::Key_L}, {38, Qt::Key_J}, {40, Qt::Key_K}, {45, Qt::Key_N},
        {46, Qt::Key_M}, {48, Qt::Key_Tab}, {49, Qt::Key_Space}, {51, Qt::Key_Backspace},
        {53, Qt::Key_Escape}, {36, Qt::Key_Return},
        {123, Qt::Key_Left}, {124, Qt::Key_Right}, {125, Qt::Key_Down}, {126, Qt::Key_Up},
    };
    for (const Entry& e : table)
        if (e.mac == code)
            return e.qt;
    return -1;
}

bool AsyncKeyDown(int macKeyCode)
{
    const int k = qtKeyForMacKeyCode(macKeyCode);
    return k >= 0 && isHeld(k);
}

bool UserCancelled()
{
    return g_cancel || g_quit.load(std::memory_order_relaxed);
}

void resetCancel()
{
    g_cancel = false;
}

InputHold::InputHold()
{
    ++g_inputHolds;
}

InputHold::~InputHold()
{
    --g_inputHolds;
}

bool inputHeld()
{
    return g_inputHolds > 0;
}

void requestCancel()
{
    g_cancel = true;
}

void requestQuit()
{
    g_quit.store(true, std::memory_order_relaxed);
}

bool quitRequested()
{
    return g_quit.load(std::memory_order_relaxed);
}

void quitOnSignals()
{
    static QTimer* poll = nullptr;
    if (poll || !qApp)
        return;
    std::signal(SIGINT, [](int) { requestQuit(); });
    std::signal(SIGTERM, [](int) { requestQuit(); });
    // A run that is going on sees the request at its next frame and stops; the event loop
    // it returns to then ends the program. The timer also fires in a run's own yields: told
    // while no event loop runs, the exit would instead make the next loop to start (a
    // dialog's, or the one the run returns to) end at once with -1, so it waits for one.
    poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, [] {
        if (quitRequested() && QThread::currentThread()->loopLevel() > 0)
            QCoreApplication::exit(0);
    });
    poll->start(100);
}

bool isCancelGesture(const QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape)
        return true;
    // Qt maps the Mac Command key to ControlModifier.
    return e->key() == Qt::Key_Period && (e->modifiers() & Qt::ControlModifier);
}

namespace {
// Since the event loop last had its turn.
QElapsedTimer g_sinceYield;
} // namespace

bool yieldDue()
{
    return !g_sinceYield.isValid() || g_sinceYield.elapsed() >= 30;
}

void yieldEvents()
{
    if (!yieldDue())
        return;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    g_sinceYield.start();
}

QString cancelHint()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("to stop: Command + '.' ");
#else
    return QStringLiteral("to stop: press ESC");
#endif
}

void clearHeld()
{
    g_held.clear();
    g_shift = false;
}

void resetQuit()
{
    g_quit.store(false, std::memory_order_relaxed);
}

void setHeld(int qtKey, bool held)
{
    if (held)
        g_held.insert(qtKey);
    else
        g_held.remove(qtKey);
}

} // namespace Keys
