/*
 * Provides test helpers that act on the layer's Qt widgets the way a user would, through QTest
 * mouse and key events, and that read back what windows show. Each action first runs
 * ProcessEvents, finds its widget through the layer's window state and checks that a user could
 * reach it. It then activates the widget's window, sends the events and runs ProcessEvents again,
 * so the effects are in place on return. The reading helpers copy a surface's current picture,
 * grab a widget into a PNG or inspect a visible message box.
 */
#include "platform/ui/ui_driver.h"

#include <set>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QImage>
#include <QKeySequence>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QUrl>

#include "platform/ui/gui_thread.h"
#include "platform/ui/internal/window_state.h"

namespace lc::ui::driver {

namespace {

// Returns null when the dialog has no widget or no control with this id.
QWidget *ControlOf(CDialog &dlg, int id)
{
    // What workers set and the dialog shows within moments is there before the user acts.
    internal::ShowPendingControls(&dlg);
    auto *d = static_cast<internal::DialogWidget *>(internal::WidgetOf(&dlg));
    if (!d) {
        return nullptr;
    }
    auto it = d->controls.find(id);
    return it == d->controls.end() ? nullptr : it->second;
}

bool Usable(QWidget *w)
{
    // A hidden or disabled control cannot take a user's click, so callers report false instead of
    // sending events to it.
    return w && w->isVisible() && w->isEnabled();
}

void Activate(QWidget *w)
{
    // Key events and focus changes go to the active window, so the control's top-level window is
    // made active first.
    QWidget *top = w->window();
    top->activateWindow();
    QApplication::setActiveWindow(top);
}

} // namespace

void ProcessEvents(int ms)
{
    QElapsedTimer t;
    t.start();
    // Queued calls run both before and after the event pass, because events handled in the pass
    // can queue further calls. With ms 0 the loop still runs once.
    do {
        RunQueuedCalls();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        RunQueuedCalls();
    } while (t.elapsed() < ms);
}

std::string ShownText(CDialog &dlg, int id)
{
    return internal::ShownText(&dlg, id);
}

int ShownPos(CDialog &dlg, int id)
{
    return internal::ShownPos(&dlg, id);
}

bool Click(CDialog &dlg, int id)
{
    ProcessEvents();
    QWidget *w = ControlOf(dlg, id);
    if (!Usable(w)) {
        return false;
    }
    Activate(w);
    QPoint at = w->rect().center();
    if (auto *b = qobject_cast<QAbstractButton *>(w)) {
        // Check boxes and radios react to a click on their box; the left edge holds it.
        if (!qobject_cast<QPushButton *>(b)) {
            // For a left-to-right box, 6 pixels from the left edge falls on the indicator, and a
            // right-to-left layout mirrors this to width - 6.
            at = QPoint(b->layoutDirection() == Qt::RightToLeft ? w->width() - 6 : 6,
                        w->height() / 2);
        }
    }
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
    ProcessEvents();
    return true;
}

bool Focus(CDialog &dlg, int id)
{
    ProcessEvents();
    QWidget *w = ControlOf(dlg, id);
    if (!Usable(w)) {
        return false;
    }
    Activate(w);
    w->setFocus(Qt::MouseFocusReason);
    ProcessEvents();
    return true;
}

bool TypeText(CDialog &dlg, int id, const std::string &text)
{
    if (!Focus(dlg, id)) {
        return false;
    }
    QWidget *w = ControlOf(dlg, id);
    // Ctrl+A and Delete clear the old text, so the typed text replaces it instead of being added.
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w, Qt::Key_Delete);
    for (char c : text) {
        // A "\r\n" line end becomes a single Return, because '\r' is skipped.
        if (c == '\n') {
            QTest::keyClick(w, Qt::Key_Return);
        } else if (c != '\r') {
            QTest::keyClicks(w, QString(QChar(c)));
        }
    }
    ProcessEvents();
    return true;
}

bool PressKey(CDialog &dlg, const char *key)
{
    ProcessEvents();
    QWidget *top = internal::WidgetOf(&dlg);
    if (!top || !top->isVisible()) {
        return false;
    }
    Activate(top);
    QWidget *target = top->focusWidget() ? top->focusWidget() : top;
    QKeySequence seq(QString::fromUtf8(key));
    if (seq.isEmpty()) {
        return false;
    }
    // Only the first key of a sequence such as "Ctrl+K, Ctrl+S" is sent.
    QKeyCombination k = seq[0];
    QTest::keyClick(target, k.key(), k.keyboardModifiers());
    ProcessEvents();
    return true;
}

bool MoveTrackbar(CDialog &dlg, int id, int pos)
{
    if (!Focus(dlg, id)) {
        return false;
    }
    auto *s = qobject_cast<QSlider *>(ControlOf(dlg, id));
    if (!s) {
        return false;
    }
    // Home puts the handle at the minimum, and Right is then pressed once for each step from the
    // minimum to pos. For minimum 0 and pos 5 that is five presses.
    QTest::keyClick(s, Qt::Key_Home);
    for (int i = s->minimum(); i < pos; i++) {
        QTest::keyClick(s, Qt::Key_Right);
    }
    ProcessEvents();
    return true;
}

bool ChooseMenu(CFrameWnd &frame, int id)
{
    ProcessEvents();
    internal::WindowState *s = frame.State();
    auto *w = qobject_cast<QMainWindow *>(s->widget.data());
    if (!w) {
        return false;
    }
    auto pos = s->commandPositions.find(id);
    if (pos == s->commandPositions.end()) {
        return false;
    }
    // commandPositions maps the command to its menu-bar slot, and menuPositions gives that slot's
    // top-level action.
    QAction *top = s->menuPositions.at(pos->second);
    if (!top->isEnabled()) {
        return false; // a greyed menu cannot be opened
    }
    if (!top->menu()) {
        // A top-level entry with no drop-down is itself the command.
        top->trigger();
    } else {
        // The item whose command is id: the layer keeps it as the action's data.
        for (QAction *a : top->menu()->actions()) {
            if (a->data().toInt() == id) {
                if (!a->isEnabled()) {
                    return false;
                }
                a->trigger();
                break;
            }
        }
    }
    ProcessEvents();
    return true;
}

bool PressShortcut(CFrameWnd &frame, const char *key)
{
    ProcessEvents();
    QWidget *w = internal::WidgetOf(&frame);
    if (!w || !w->isVisible()) {
        return false;
    }
    Activate(w);
    QKeySequence seq(QString::fromUtf8(key));
    if (seq.isEmpty()) {
        return false;
    }
    QKeyCombination k = seq[0];
    QTest::keyClick(w, k.key(), k.keyboardModifiers());
    ProcessEvents();
    return true;
}

bool DropFiles(CFrameWnd &frame, const std::vector<std::string> &paths)
{
    ProcessEvents();
    QWidget *w = internal::WidgetOf(&frame);
    if (!w) {
        return false;
    }
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string &p : paths) {
        urls << QUrl::fromLocalFile(QString::fromStdString(p));
    }
    data.setUrls(urls);
    QPointF at(w->width() / 2.0, w->height() / 2.0);
    // The drop is only sent if the enter event is accepted, just as a real drag is refused when
    // the window does not accept it.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &enter);
    if (!enter.isAccepted()) {
        return false;
    }
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &drop);
    ProcessEvents();
    return drop.isAccepted();
}

bool ClickAt(CWnd &wnd, int x, int y)
{
    ProcessEvents();
    // This is the paint surface rather than the whole window, so x and y are client coordinates of
    // the picture.
    QWidget *w = wnd.State()->surface;
    if (!w || !w->isVisible()) {
        return false;
    }
    Activate(w);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
    ProcessEvents();
    return true;
}

bool DragAt(CWnd &wnd, int x0, int y0, int x1, int y1)
{
    ProcessEvents();
    QWidget *w = wnd.State()->surface;
    if (!w || !w->isVisible()) {
        return false;
    }
    Activate(w);
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(x0, y0));
    ProcessEvents();
    constexpr int kSteps = 4;
    for (int i = 1; i <= kSteps; ++i) {
        // The moves are evenly spaced with integer division. For (0,0) to (8,4) they land at
        // (2,1), (4,2), (6,3) and (8,4), so the last move reaches the release point.
        QTest::mouseMove(w, QPoint(x0 + (x1 - x0) * i / kSteps, y0 + (y1 - y0) * i / kSteps));
        ProcessEvents();
    }
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(x1, y1));
    ProcessEvents();
    return true;
}

bool CloseWindow(CWnd &wnd)
{
    QWidget *w = internal::WidgetOf(&wnd);
    if (!w) {
        return false;
    }
    // close() sends a close event, so the window's close handling runs as it would for the close
    // box.
    w->close();
    ProcessEvents();
    return true;
}

uint32_t SurfacePixel(CWnd &wnd, int x, int y)
{
    ProcessEvents();
    internal::Surface *s = wnd.State()->surface;
    if (!s) {
        return 0;
    }
    QImage img = s->Picture();
    if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) {
        return 0;
    }
    // Masking drops the alpha byte, so an opaque black pixel also reads as 0.
    return img.pixel(x, y) & 0xffffff;
}

std::vector<uint32_t> SurfacePicture(CWnd &wnd, int *width, int *height)
{
    // The sizes are zeroed first, so a window without a surface reports 0 by 0 with an empty
    // vector.
    ProcessEvents();
    *width = 0;
    *height = 0;
    internal::Surface *s = wnd.State()->surface;
    if (!s) {
        return {};
    }
    QImage img = s->Picture();
    std::vector<uint32_t> pixels(size_t(img.width()) * size_t(img.height()));
    for (int y = 0; y < img.height(); y++) {
        const auto *row = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); x++) {
            // Rows are stored top first at y * width + x. The size_t products keep large pictures
            // from overflowing int.
            pixels[size_t(y) * size_t(img.width()) + size_t(x)] = row[x] & 0xffffff;
        }
    }
    *width = img.width();
    *height = img.height();
    return pixels;
}

bool SaveScreenshot(CWnd &wnd, const std::string &path)
{
    ProcessEvents();
    QWidget *w = internal::WidgetOf(&wnd);
    if (!w) {
        return false;
    }
    QImage img = w->grab().toImage();
    // grab() renders the widget and its children without the window frame, and the "PNG" format is
    // forced whatever the path's extension.
    return !img.isNull() && img.save(QString::fromStdString(path), "PNG");
}

int DistinctColours(const std::string &path)
{
    QImage img(QString::fromStdString(path));
    if (img.isNull()) {
        return 0;
    }
    // Converting to RGB32 makes every pixel an opaque 0xffRRGGBB value, so files in any stored
    // format are counted by colour alone.
    img = img.convertToFormat(QImage::Format_RGB32);
    std::set<QRgb> seen;
    for (int y = 0; y < img.height(); y++) {
        const auto *row = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); x++) {
            seen.insert(row[x]);
        }
    }
    return static_cast<int>(seen.size());
}

namespace {

QMessageBox *VisibleBox()
{
    // The first visible box found among the top-level widgets is returned.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible()) {
            return b;
        }
    }
    return nullptr;
}

} // namespace

std::string VisibleMessageBoxText()
{
    ProcessEvents();
    QMessageBox *b = VisibleBox();
    return b ? b->text().toStdString() : std::string();
}

bool AnswerMessageBox(int answer)
{
    ProcessEvents();
    QMessageBox *b = VisibleBox();
    if (!b) {
        return false;
    }
    // IDOK and any value not listed choose Ok. A box that lacks the chosen button makes the call
    // return false.
    QMessageBox::StandardButton which = QMessageBox::Ok;
    switch (answer) {
    case IDCANCEL:
        which = QMessageBox::Cancel;
        break;
    case IDYES:
        which = QMessageBox::Yes;
        break;
    case IDNO:
        which = QMessageBox::No;
        break;
    default:
        break;
    }
    QAbstractButton *button = b->button(which);
    if (!button) {
        return false;
    }
    QTest::mouseClick(button, Qt::LeftButton);
    ProcessEvents();
    return true;
}

} // namespace lc::ui::driver
