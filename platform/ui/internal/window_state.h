#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>

// Layer-internal: the Qt side of the windows. Only files of platform/ui include this.

namespace lc::ui {
class CWnd;
class CDialog;
class CFrameWnd;
} // namespace lc::ui

namespace lc::ui::internal {

// A client area that shows the last painted picture over white.
class Surface : public QWidget
{
public:
    explicit Surface(QWidget *parent = nullptr);
    // Any thread: converts the bottom-up rows into the picture to show next and asks for a
    // repaint. It becomes the shown picture when the area is next drawn or read, so a picture
    // replaced before that costs only its conversion; repaints come at most every kRepaintMs,
    // which no display outpaces. false for a bad size or format (nothing changes).
    bool PaintBits(int x, int y, int width, int height, int bitsPerPixel, const void *bits,
                   int rowBytes);
    void Clear();
    bool HasPending() const; // kept rows not yet shown
    QImage Picture() const;  // what the area shows now, as drawn
    std::function<void()> onDraw;
    std::function<void(int, int)> onSize;
    std::function<void(int kind, int x, int y)> onMouse; // 0 press, 1 drag, 2 release

    static constexpr int kRepaintMs = 16;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    // GUI thread: a repaint now, or once kRepaintMs have passed since the last.
    void ScheduleRepaint();
    // With lock_ held: the next picture becomes picture_.
    void TakePending() const;
    // With lock_ held: picture_ at its place over white, in area.
    void DrawPicture(QPainter &p, const QRect &area) const;

    mutable std::mutex lock_;
    mutable QImage picture_;
    mutable QPoint at_;
    mutable QImage next_; // the picture to show next, or the buffer it will be made in
    mutable QPoint nextAt_;
    mutable bool hasPending_ = false;
    std::atomic<bool> repaintAsked_{false}; // a repaint is on its way
    QElapsedTimer lastPaint_;               // GUI thread
    std::atomic<bool> drawing_{false};      // the view's OnDraw runs
};

class FrameWidget : public QMainWindow
{
public:
    explicit FrameWidget(CFrameWnd *owner, QWidget *parent);
    CFrameWnd *owner;
    bool acceptDrops = false;

protected:
    void closeEvent(QCloseEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dropEvent(QDropEvent *e) override;
};

class DialogWidget : public QDialog
{
public:
    explicit DialogWidget(CDialog *owner, QWidget *parent);
    CDialog *owner;
    bool modal = false;
    std::map<int, QWidget *> controls;
    std::map<int, int> editLimits;

    void reject() override; // Esc and the close box: IDCANCEL
    void accept() override;
};

struct WindowState
{
    QPointer<QWidget> widget;  // the window
    QPointer<Surface> surface; // its paint surface, when it has one
    // The same surface for painting threads, which must not wait for the GUI thread: set when
    // the window is made, cleared before the widget goes.
    std::atomic<Surface *> paintTarget{nullptr};
    std::map<int, QPointer<QTimer>> timers;
    std::map<int, QAction *> menuPositions; // frames: depth-0 items by position
    std::map<int, int> commandPositions;    // frames: command id -> its menu-bar position

    // Dialogs: texts and positions other threads set, by control id, waiting to be shown. A
    // newer one replaces the one waiting, so a control is redrawn at most every kControlsMs
    // however often a worker sets it; the last one set is always shown.
    std::mutex controlsLock;
    std::map<int, QString> pendingTexts;
    std::map<int, int> pendingPositions;
    bool controlsPosted = false; // a call that shows them is queued or timed
    QElapsedTimer controlsShown; // GUI thread
    static constexpr int kControlsMs = 16;
};

// GUI thread: shows what other threads set in the dialog's controls and is still waiting.
void ShowPendingControls(CDialog *dlg);
// GUI thread: what a control shows now, without what waits: its text ("\r\n" line ends) and
// the position of a progress bar or trackbar (0 for other controls).
std::string ShownText(const CDialog *dlg, int id);
int ShownPos(const CDialog *dlg, int id);

QWidget *WidgetOf(const CWnd *wnd);
// Deletes every window of the layer while Qt still exists (the application does this at exit).
void DestroyAllWindows();
// At process exit, when Qt's own state may be gone: drops every widget without deleting it.
void ForgetAllWindows();
void RegisterWindow(CWnd *wnd);
void UnregisterWindow(CWnd *wnd);

} // namespace lc::ui::internal
