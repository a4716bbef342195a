/*
 * Puts the windowing classes on Qt widgets. CWnd keeps its widget, drawing surface, timers and
 * menu maps in a WindowState, and most widget work goes to the GUI thread through CallOnGui, which
 * waits for the result, or PostToGui, which queues it and returns. A process-wide set of live
 * windows lets shutdown delete or drop every widget at once. Pictures reach the screen through
 * Surface: PaintBits converts bottom-up BGR rows into a pending image under a lock, and paintEvent
 * runs the view's OnDraw, then swaps the pending image in and paints it. CFrameWnd::Create builds
 * the main window, its menus, shortcuts and a central Surface shared with its view; menu and key
 * commands are posted back and routed through frame, view, document and application in that order.
 */
#include "platform/ui/window.h"

#include <algorithm>
#include <cstring>
#include <set>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QShortcut>
#include <QUrl>

#include "platform/ui/application.h"
#include "platform/ui/gui_thread.h"
#include "platform/ui/internal/bgr_rows.h"
#include "platform/ui/internal/window_state.h"

namespace lc::ui {

namespace internal {

namespace {
// Guards the set returned by Windows(); register, unregister and the two shutdown walks each take
// it.
std::mutex gWindowsLock;
std::set<CWnd *> &Windows()
{
    // Never destroyed: exit handlers still walk it.
    static auto *windows = new std::set<CWnd *>;
    return *windows;
}
} // namespace

// Called from the CWnd constructor. The set holds raw pointers, so an entry is valid only until
// the matching UnregisterWindow in the destructor.
void RegisterWindow(CWnd *wnd)
{
    std::lock_guard<std::mutex> g(gWindowsLock);
    Windows().insert(wnd);
}

void UnregisterWindow(CWnd *wnd)
{
    std::lock_guard<std::mutex> g(gWindowsLock);
    Windows().erase(wnd);
}

void DestroyAllWindows()
{
    // The set is copied under the lock and the widgets are deleted after it is released, so no
    // deletion runs while the lock is held.
    std::vector<CWnd *> all;
    {
        std::lock_guard<std::mutex> g(gWindowsLock);
        all.assign(Windows().begin(), Windows().end());
    }
    for (CWnd *w : all) {
        if (WindowState *s = w->State()) {
            // Cleared before the widget is deleted, so a later PaintBitmap on this window finds no
            // surface rather than the one being freed.
            s->paintTarget.store(nullptr);
            delete s->widget.data();
            s->widget = nullptr;
        }
    }
}

// Deletes nothing: it only drops every window's widget, surface and paint pointers, so no later
// code, the destructors included, touches those widgets again.
void ForgetAllWindows()
{
    std::lock_guard<std::mutex> g(gWindowsLock);
    for (CWnd *w : Windows()) {
        if (WindowState *s = w->State()) {
            s->paintTarget.store(nullptr);
            s->widget = nullptr;
            s->surface = nullptr;
        }
    }
}

QWidget *WidgetOf(const CWnd *wnd)
{
    // Null for a null window or one without state; Create uses it to parent a new frame to its
    // owner's widget.
    return wnd && wnd->State() ? wnd->State()->widget : nullptr;
}

Surface::Surface(QWidget *parent)
    : QWidget(parent)
{
    // Tells Qt that this widget paints every pixel itself, so no background is erased first;
    // DrawPicture keeps that promise by filling whatever the picture leaves uncovered.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// May be called from any thread. Takes bottom-up rows of 24- or 32-bit BGR pixels and returns
// false for bad arguments, short rows or a failed allocation; success means the picture is
// pending, not yet shown.
bool Surface::PaintBits(int x, int y, int width, int height, int bitsPerPixel, const void *bits,
                        int rowBytes)
{
    if (width <= 0 || height <= 0 || !bits || (bitsPerPixel != 24 && bitsPerPixel != 32)) {
        return false;
    }
    const int bpp = bitsPerPixel / 8;
    // A row stride of 0 means rows padded to 4 bytes: width 5 at 3 bytes a pixel gives (15 + 3) &
    // ~3 = 16 bytes a row.
    if (rowBytes == 0) {
        rowBytes = (width * bpp + 3) & ~3;
    }
    // A stride longer than the pixels is allowed and its padding is skipped; a shorter one would
    // read past each row.
    if (rowBytes < width * bpp) {
        return false;
    }
    {
        std::lock_guard<std::mutex> g(lock_);
        // The rows go straight into the image the next repaint shows; its buffer is the one the
        // picture before last was shown from, so a run of same-sized pictures allocates nothing.
        if (next_.width() != width || next_.height() != height) {
            // A new image is made only when the size changes; a failed allocation leaves next_ as
            // it was.
            QImage made(width, height, QImage::Format_RGB32);
            if (made.isNull()) {
                return false; // a picture waiting to be shown stays
            }
            next_ = std::move(made);
        }
        const auto *src = static_cast<const uint8_t *>(bits);
        // Image row r takes source row height - 1 - r, flipping the bottom-up input: with height
        // 3, image row 0 comes from source row 2.
        for (int r = 0; r < height; r++) {
            BgrRowToRgb32(reinterpret_cast<uint32_t *>(next_.scanLine(r)),
                          src + ptrdiff_t(height - 1 - r) * ptrdiff_t(rowBytes), width, bpp);
        }
        // The flag and position are set under the same lock as the pixels, so TakePending always
        // sees a complete image with its own position.
        hasPending_ = true;
        nextAt_ = QPoint(x, y);
    }
    // Painted from OnDraw: the repaint under way shows it.
    if (drawing_.load() && IsGuiThread()) {
        return true;
    }
    // Only the first picture after a repaint posts a request; paintEvent resets the flag, so a
    // burst of pictures between repaints costs one queued call.
    if (!repaintAsked_.exchange(true)) {
        // The guard lets the queued call do nothing if the surface is deleted before it runs.
        QPointer<Surface> self(this);
        PostToGui([self] {
            if (self) {
                self->ScheduleRepaint();
            }
        });
    }
    return true;
}

void Surface::ScheduleRepaint()
{
    // With no paint yet, the time since counts as a full kRepaintMs, so the first repaint is
    // immediate.
    const qint64 since = lastPaint_.isValid() ? lastPaint_.elapsed() : qint64(kRepaintMs);
    if (since >= kRepaintMs) {
        update();
        return;
    }
    QPointer<Surface> self(this);
    // Repaints closer together than kRepaintMs are delayed by the rest of the interval: 10 ms
    // after the last paint, the timer fires kRepaintMs - 10 ms later.
    QTimer::singleShot(int(kRepaintMs - since), this, [self] {
        if (self) {
            self->update();
        }
    });
}

void Surface::TakePending() const
{
    // Callers hold lock_; both Picture and paintEvent take it before calling.
    if (!hasPending_) {
        return;
    }
    // The shown picture's buffer takes the next one.
    std::swap(picture_, next_);
    // After the swap next_ holds the previously shown buffer, which PaintBits overwrites in place
    // when the next picture has the same size.
    at_ = nextAt_;
    hasPending_ = false;
}

void Surface::DrawPicture(QPainter &p, const QRect &area) const
{
    // White only where the opaque picture leaves the area uncovered.
    QRegion white(area);
    if (!picture_.isNull()) {
        p.drawImage(at_, picture_);
        white -= QRect(at_, picture_.size());
    }
    // A QRegion iterates as the disjoint rectangles it is made of.
    for (const QRect &r : white) {
        p.fillRect(r, Qt::white);
    }
}

bool Surface::HasPending() const
{
    std::lock_guard<std::mutex> g(lock_);
    return hasPending_;
}

void Surface::Clear()
{
    {
        std::lock_guard<std::mutex> g(lock_);
        // Drops the shown picture and any pending one; next_ keeps its buffer for reuse.
        picture_ = QImage();
        hasPending_ = false;
    }
    QPointer<Surface> self(this);
    // Posted because Clear may be called from any thread.
    PostToGui([self] {
        if (self) {
            self->update();
        }
    });
}

// Renders what a repaint at the current widget size would show, white fill included; it consumes a
// pending picture just as paintEvent would.
QImage Surface::Picture() const
{
    QImage shown(size(), QImage::Format_RGB32);
    QPainter p(&shown);
    std::lock_guard<std::mutex> g(lock_);
    TakePending();
    DrawPicture(p, shown.rect());
    return shown;
}

void Surface::paintEvent(QPaintEvent *)
{
    // Pictures painted from here on ask for a repaint of their own.
    repaintAsked_.store(false);
    // The time of this paint is what ScheduleRepaint measures against.
    lastPaint_.restart();
    // The view draws first (it may paint a new picture), then the picture is shown.
    if (onDraw && !drawing_.load()) {
        drawing_.store(true);
        onDraw();
        drawing_.store(false);
    }
    QPainter p(this);
    std::lock_guard<std::mutex> g(lock_);
    TakePending();
    DrawPicture(p, rect());
}

void Surface::mousePressEvent(QMouseEvent *e)
{
    if (onMouse) {
        // Mouse kinds passed to onMouse: 0 press, 1 move with the left button held, 2 release;
        // CFrameWnd::Create maps them onto the view's handlers.
        onMouse(0, e->position().toPoint().x(), e->position().toPoint().y());
    }
}

void Surface::mouseMoveEvent(QMouseEvent *e)
{
    if (onMouse && (e->buttons() & Qt::LeftButton)) {
        onMouse(1, e->position().toPoint().x(), e->position().toPoint().y());
    }
}

void Surface::mouseReleaseEvent(QMouseEvent *e)
{
    if (onMouse) {
        onMouse(2, e->position().toPoint().x(), e->position().toPoint().y());
    }
}

void Surface::resizeEvent(QResizeEvent *)
{
    if (onSize) {
        onSize(width(), height());
    }
}

FrameWidget::FrameWidget(CFrameWnd *o, QWidget *parent)
    : QMainWindow(parent)
    , owner(o)
{}

void FrameWidget::closeEvent(QCloseEvent *e)
{
    // Qt never closes the window itself; OnClose decides whether to quit or hide.
    e->ignore();
    owner->OnClose();
}

void FrameWidget::dragEnterEvent(QDragEnterEvent *e)
{
    // Only drags that carry URLs are accepted, and only after DragAcceptFiles has turned drops on.
    if (acceptDrops && e->mimeData()->hasUrls()) {
        e->acceptProposedAction();
    }
}

void FrameWidget::dropEvent(QDropEvent *e)
{
    if (!acceptDrops) {
        return;
    }
    std::vector<std::string> paths;
    for (const QUrl &u : e->mimeData()->urls()) {
        // URLs that are not local files are left out; the drop is still accepted when none are
        // local, but then OnDropFiles is not called.
        if (u.isLocalFile()) {
            paths.push_back(u.toLocalFile().toStdString());
        }
    }
    e->acceptProposedAction();
    if (!paths.empty()) {
        owner->OnDropFiles(paths);
    }
}

} // namespace internal

using internal::WindowState;

// ---- CCmdTarget

void CCmdTarget::MapCommand(int id, std::function<void()> handler)
{
    // Mapping an id again replaces its earlier handler.
    commands_[id] = std::move(handler);
}

// Returns true only when a handler is mapped, which lets CFrameWnd::OnCmdMsg fall through to the
// next target.
bool CCmdTarget::OnCmdMsg(int id)
{
    auto it = commands_.find(id);
    if (it == commands_.end()) {
        return false;
    }
    it->second();
    return true;
}

// ---- CWnd

CWnd::CWnd()
    : state_(std::make_unique<WindowState>())
{
    internal::RegisterWindow(this);
}

CWnd::~CWnd()
{
    internal::UnregisterWindow(this);
    // Without Qt (after it has gone) the widget can no longer be deleted.
    state_->paintTarget.store(nullptr);
    if (state_->widget && QCoreApplication::instance()) {
        QWidget *w = state_->widget;
        // CallOnGui waits, so the widget is gone on the GUI thread before the state it belongs to
        // is destroyed.
        CallOnGui([w] { delete w; });
    }
}

bool CWnd::IsCreated() const
{
    bool made = false;
    // CallOnGui waits for the lambda, so reading into the local by reference is sound; the same
    // holds for every getter below.
    CallOnGui([&] { made = !state_->widget.isNull(); });
    return made;
}

void CWnd::DestroyWindow()
{
    // Cleared on the calling thread before the queued deletion, so painting stops at once.
    state_->paintTarget.store(nullptr);
    CallOnGui([this] {
        delete state_->widget.data();
        state_->widget = nullptr;
        state_->surface = nullptr;
        // The timers and menu actions are children of the deleted widget; the maps are emptied so
        // no stale entries stay behind.
        state_->timers.clear();
        state_->menuPositions.clear();
        state_->commandPositions.clear();
    });
}

void CWnd::ShowWindow(int command)
{
    // Posted: the call returns before anything changes. SW_RESTORE does nothing unless the window
    // is minimized, and any other command shows and raises it.
    PostToGui([this, command] {
        QWidget *w = state_->widget;
        if (!w) {
            return;
        }
        switch (command) {
        case SW_HIDE:
            w->hide();
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
            w->showMinimized();
            break;
        case SW_RESTORE:
            if (w->isMinimized()) {
                w->showNormal();
            }
            break;
        default:
            w->show();
            w->raise();
            break;
        }
    });
}

bool CWnd::IsWindowVisible() const
{
    bool v = false;
    CallOnGui([&] { v = state_->widget && state_->widget->isVisible(); });
    return v;
}

void CWnd::SetWindowText(const char *text)
{
    // A null text gives an empty title; the QString is captured by value because the queued lambda
    // runs after this call has returned.
    QString t = QString::fromUtf8(text ? text : "");
    PostToGui([this, t] {
        if (state_->widget) {
            state_->widget->setWindowTitle(t);
        }
    });
}

std::string CWnd::GetWindowText() const
{
    std::string t;
    CallOnGui([&] {
        if (state_->widget) {
            t = state_->widget->windowTitle().toStdString();
        }
    });
    return t;
}

Rect CWnd::GetWindowRect() const
{
    Rect r;
    CallOnGui([&] {
        if (QWidget *w = state_->widget) {
            QRect g = w->frameGeometry();
            // Right and bottom are left + width and top + height: a window at (10, 20) of 300x200
            // gives {10, 20, 310, 220}.
            r = {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
        }
    });
    return r;
}

Rect CWnd::GetClientRect() const
{
    Rect r;
    CallOnGui([&] {
        // The client area is the surface when there is one, so a frame reports its picture size
        // without the menu bar.
        QWidget *c = state_->surface ? static_cast<QWidget *>(state_->surface.data())
                                     : state_->widget.data();
        if (c) {
            r = {0, 0, c->width(), c->height()};
        }
    });
    return r;
}

void CWnd::MoveWindow(int x, int y, int width, int height)
{
    PostToGui([this, x, y, width, height] {
        QWidget *w = state_->widget;
        if (!w) {
            return;
        }
        // Decorations: what the whole window adds to the widget, and what the widget adds to
        // its client area (a frame's menu bar).
        QRect f = w->frameGeometry();
        // A frame 410x330 around a 400x300 widget gives dw 10 and dh 30, so MoveWindow(x, y, 400,
        // 300) resizes the widget to 390x270; each side is at least 1.
        int dw = f.width() - w->width();
        int dh = f.height() - w->height();
        w->move(x, y);
        w->resize(std::max(1, width - dw), std::max(1, height - dh));
    });
}

Rect CWnd::GetScreenWorkArea() const
{
    Rect r;
    CallOnGui([&] {
        QScreen *screen = state_->widget ? state_->widget->screen() : nullptr;
        if (!screen) {
            // Falls back to the primary screen when the window has no widget or no screen; with no
            // screen at all the Rect stays default.
            screen = QGuiApplication::primaryScreen();
        }
        if (screen) {
            QRect a = screen->availableGeometry();
            r = {a.left(), a.top(), a.left() + a.width(), a.top() + a.height()};
        }
    });
    return r;
}

void CWnd::BringWindowToTop()
{
    PostToGui([this] {
        if (QWidget *w = state_->widget) {
            w->raise();
            w->activateWindow();
        }
    });
}

void CWnd::EnableWindow(bool enable)
{
    PostToGui([this, enable] {
        if (QWidget *w = state_->widget) {
            w->setEnabled(enable);
        }
    });
}

void CWnd::SetTimer(int id, unsigned periodMs, std::function<void()> proc)
{
    // Replaces any timer with the same id. The timer is a child of the widget, so it dies with it,
    // and proc runs on the GUI thread at each timeout; without a widget nothing is started.
    PostToGui([this, id, periodMs, proc = std::move(proc)] {
        QWidget *w = state_->widget;
        if (!w) {
            return;
        }
        // operator[] makes an empty entry the first time an id is seen.
        QPointer<QTimer> &t = state_->timers[id];
        if (t) {
            t->stop();
            delete t.data();
        }
        t = new QTimer(w);
        t->setInterval(static_cast<int>(periodMs));
        QObject::connect(t.data(), &QTimer::timeout, t.data(), proc);
        t->start();
    });
}

void CWnd::KillTimer(int id)
{
    PostToGui([this, id] {
        // An unknown id does nothing; the timer is stopped at once and deleted later by Qt.
        auto it = state_->timers.find(id);
        if (it != state_->timers.end()) {
            if (it->second) {
                it->second->stop();
                it->second->deleteLater();
            }
            state_->timers.erase(it);
        }
    });
}

bool CWnd::HasTimer(int id) const
{
    bool has = false;
    CallOnGui([&] {
        auto it = state_->timers.find(id);
        // A timer that was deleted or stopped counts as none.
        has = it != state_->timers.end() && it->second && it->second->isActive();
    });
    return has;
}

bool CWnd::PaintBitmap(int x, int y, int width, int height, int bitsPerPixel, const void *bits,
                       int rowBytes)
{
    // May be called from any thread: the surface is reached through the atomic pointer, and false
    // is returned when there is none.
    internal::Surface *s = state_->paintTarget.load();
    return s && s->PaintBits(x, y, width, height, bitsPerPixel, bits, rowBytes);
}

bool CWnd::PicturePending() const
{
    const internal::Surface *s = state_->paintTarget.load();
    return s && s->HasPending();
}

void CWnd::ClearPicture()
{
    if (internal::Surface *s = state_->paintTarget.load()) {
        s->Clear();
    }
}

void CWnd::Invalidate()
{
    // For a view, widget and surface are the same Surface, so it gets two update calls, which Qt
    // merges into one repaint.
    PostToGui([this] {
        if (state_->widget) {
            state_->widget->update();
        }
        if (state_->surface) {
            state_->surface->update();
        }
    });
}

// ---- CFrameWnd

CFrameWnd::CFrameWnd() = default;
CFrameWnd::~CFrameWnd() = default;

bool CFrameWnd::PreCreateWindow(CreateStruct &)
{
    return true;
}

bool CFrameWnd::Create(const char *title, const CreateStruct &cs, const MenuItem *menu,
                       int menuCount, const Accelerator *accelerators, int acceleratorCount,
                       CView *view)
{
    bool ok = false;
    // The whole build runs on the GUI thread and Create waits for it; a window that already has a
    // widget returns true unchanged.
    CallOnGui([&] {
        if (state_->widget) {
            ok = true;
            return;
        }
        QWidget *ownerWidget = internal::WidgetOf(cs.owner);
        auto *w = new internal::FrameWidget(this, ownerWidget);
        Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                                | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint;
        if (cs.style & WS_MAXIMIZEBOX) {
            flags |= Qt::WindowMaximizeButtonHint;
        }
        w->setWindowFlags(flags);
        w->setWindowTitle(QString::fromUtf8(title ? title : ""));
        state_->widget = w;

        // Menu bar: depth-0 items in order; right-aligned ones go to a bar in the corner.
        QMenuBar *right = nullptr;
        QMenu *current = nullptr;
        int position = 0;
        // position counts depth-0 items across both bars. Deeper items join the last depth-0 popup
        // and take its position; after a depth-0 command current is null, so deeper items are
        // skipped. For [File popup, Open, About command], Open maps to 0 and About to 1.
        for (int i = 0; i < menuCount; i++) {
            const MenuItem &m = menu[i];
            if (m.depth == 0) {
                QMenuBar *bar = w->menuBar();
                if (m.flags & kMenuRight) {
                    if (!right) {
                        right = new QMenuBar(w->menuBar());
                        w->menuBar()->setCornerWidget(right, Qt::TopRightCorner);
                    }
                    bar = right;
                }
                QAction *a;
                // An id of 0 makes a popup menu; any other id makes a command on the bar itself.
                if (m.id == 0) {
                    current = bar->addMenu(QString::fromUtf8(m.text ? m.text : ""));
                    a = current->menuAction();
                } else {
                    current = nullptr;
                    a = bar->addAction(QString::fromUtf8(m.text ? m.text : ""));
                    int id = m.id;
                    a->setData(id);
                    QObject::connect(a, &QAction::triggered, w, [this, id] { SendCommand(id); });
                    state_->commandPositions[id] = position;
                }
                state_->menuPositions[position++] = a;
            } else if (current) {
                if (!m.text) {
                    current->addSeparator();
                    continue;
                }
                QAction *a = current->addAction(QString::fromUtf8(m.text));
                int id = m.id;
                a->setData(id);
                state_->commandPositions[id] = position - 1;
                QObject::connect(a, &QAction::triggered, w, [this, id] { SendCommand(id); });
            }
        }
        for (int i = 0; i < acceleratorCount; i++) {
            // The key text is parsed by QKeySequence; the window context makes the shortcut fire
            // only while this window is active.
            auto *sc = new QShortcut(QKeySequence(QString::fromUtf8(accelerators[i].key)), w);
            sc->setContext(Qt::WindowShortcut);
            int id = accelerators[i].id;
            QObject::connect(sc, &QShortcut::activated, w, [this, id] {
                // A key whose menu is greyed sends nothing, as its item cannot be chosen.
                auto pos = state_->commandPositions.find(id);
                if (pos != state_->commandPositions.end()) {
                    auto item = state_->menuPositions.find(pos->second);
                    if (item != state_->menuPositions.end() && !item->second->isEnabled()) {
                        return;
                    }
                }
                SendCommand(id);
            });
        }

        if (view) {
            view_ = view;
            // The view is attached before the surface exists; its state is pointed at the surface
            // just below.
            view->Attach(view->GetDocument(), this);
        }
        auto *surface = new internal::Surface(w);
        w->setCentralWidget(surface);
        state_->surface = surface;
        state_->paintTarget.store(surface);
        if (view) {
            // The view draws in the frame's client area; both share the surface.
            view->State()->widget = surface;
            view->State()->surface = surface;
            view->State()->paintTarget.store(surface);
            // The callbacks capture the view pointer, so the view must outlive the surface or the
            // surface must go first.
            surface->onDraw = [view] { view->OnDraw(); };
            surface->onMouse = [view](int kind, int x, int y) {
                if (kind == 0) {
                    view->OnLButtonDown(x, y);
                } else if (kind == 1) {
                    view->OnMouseDrag(x, y);
                } else {
                    view->OnLButtonUp(x, y);
                }
            };
            surface->onSize = [view](int cx, int cy) { view->OnSize(cx, cy); };
        }

        // A non-positive size falls back to 640x480.
        int cx = cs.cx > 0 ? cs.cx : 640;
        int cy = cs.cy > 0 ? cs.cy : 480;
        w->move(cs.x, cs.y);
        w->resize(cx, cy);
        if (view) {
            // OnCreate runs after the size is set and before the window is shown.
            view->OnCreate();
        }
        if (cs.style & WS_VISIBLE) {
            w->show();
        }
        ok = true;
    });
    return ok;
}

void CFrameWnd::EnableMenuPosition(int position, bool enable)
{
    // position is a depth-0 index from Create; greying a popup also silences the shortcuts of its
    // items.
    PostToGui([this, position, enable] {
        auto it = state_->menuPositions.find(position);
        if (it != state_->menuPositions.end()) {
            it->second->setEnabled(enable);
        }
    });
}

bool CFrameWnd::IsMenuPositionEnabled(int position) const
{
    bool en = false;
    CallOnGui([&] {
        auto it = state_->menuPositions.find(position);
        en = it != state_->menuPositions.end() && it->second->isEnabled();
    });
    return en;
}

void CFrameWnd::DragAcceptFiles(bool accept)
{
    PostToGui([this, accept] {
        if (auto *w = static_cast<internal::FrameWidget *>(state_->widget.data())) {
            // The flag is checked by the drag handlers, as well as being passed to Qt.
            w->acceptDrops = accept;
            w->setAcceptDrops(accept);
        }
    });
}

void CFrameWnd::OnDropFiles(const std::vector<std::string> &paths)
{
    // Each dropped path is opened in order; with no application nothing happens.
    if (CWinApp *app = AfxGetApp()) {
        for (const std::string &p : paths) {
            app->OpenDocumentFile(p.c_str());
        }
    }
}

void CFrameWnd::OnClose()
{
    // Closing the application's main window quits; any other frame is only hidden and keeps its
    // widget.
    if (CWinApp *app = AfxGetApp(); app && app->m_pMainWnd == this) {
        app->Quit(0);
        return;
    }
    ShowWindow(SW_HIDE);
}

bool CFrameWnd::OnCmdMsg(int id)
{
    // Targets are tried in order: the frame's own map, the view, the view's document, then the
    // application; the first that handles the id stops the chain.
    if (CCmdTarget::OnCmdMsg(id)) {
        return true;
    }
    if (view_ && view_->OnCmdMsg(id)) {
        return true;
    }
    if (view_ && view_->GetDocument() && view_->GetDocument()->OnCmdMsg(id)) {
        return true;
    }
    if (CWinApp *app = AfxGetApp()) {
        return app->OnCmdMsg(id);
    }
    return false;
}

void CFrameWnd::SendCommand(int id)
{
    // Posted, so the handler runs later on the GUI thread, outside the menu or shortcut signal
    // that asked for it.
    PostToGui([this, id] { OnCmdMsg(id); });
}

// ---- CView

CView::CView() = default;

CView::~CView()
{
    // The frame owns the shared surface widget.
    state_->paintTarget.store(nullptr);
    state_->widget = nullptr;
    state_->surface = nullptr;
}

void CView::Attach(CDocument *document, CFrameWnd *frame)
{
    // Only stores both pointers; the document's view list is not changed here.
    document_ = document;
    frame_ = frame;
}

// ---- CDocument

bool CDocument::OnNewDocument()
{
    SetTitle("Untitled");
    // SetTitle also retitles the frame when a view is attached.
    path_.clear();
    return true;
}

bool CDocument::OnOpenDocument(const char *)
{
    return true;
}

void CDocument::SetTitle(const char *title)
{
    // A null title is stored as empty. The frame is retitled through the first view's parent
    // frame, using the application's FrameTitle; without a view, frame or application only the
    // title is stored.
    title_ = title ? title : "";
    CView *v = GetFirstView();
    CWinApp *app = AfxGetApp();
    if (v && v->GetParentFrame() && app) {
        v->GetParentFrame()->SetWindowText(app->FrameTitle(title_).c_str());
    }
}

void CDocument::AddView(CView *view)
{
    // Adding a view twice keeps a single entry at its first place.
    if (std::find(views_.begin(), views_.end(), view) == views_.end()) {
        views_.push_back(view);
    }
}

} // namespace lc::ui
