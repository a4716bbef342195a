/*
 * Builds Qt dialogs from a template of controls sized in dialog units, and gives CDialog a
 * Win32-style API over the widgets. User actions on each widget reach CDialog::OnNotify as an (id,
 * Notify) pair, which runs a handler mapped with MapNotify or falls back to OnOK/OnCancel. Reads
 * run through CallOnGui; setters are posted with PostToGui, except texts and positions. Those are
 * set at once on the GUI thread; from other threads they wait in WindowState maps under
 * controlsLock. One posted call then shows them, held back until kControlsMs after the last
 * showing, and every read flushes what waits first.
 */
#include "platform/ui/dialog.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>

#include "platform/ui/gui_thread.h"
#include "platform/ui/internal/window_state.h"

namespace lc::ui {

namespace internal {

namespace {

// Sends EN_SETFOCUS for edits.
class FocusWatch : public QObject
{
public:
    FocusWatch(CDialog *dlg, int id, QObject *parent)
        : QObject(parent)
        , dlg_(dlg)
        , id_(id)
    {}

protected:
    // Returning false lets the focus event still reach the control.
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::FocusIn) {
            dlg_->OnNotify(id_, Notify::SetFocus);
        }
        return false;
    }

private:
    CDialog *dlg_;
    int id_;
};

// A null caption becomes an empty string.
QString Caption(const char *c)
{
    return QString::fromUtf8(c ? c : "");
}

// Dialog units from the font: a quarter of the average character width, an eighth of the height.
struct DialogUnits
{
    int baseX;
    int baseY;
    // Rounds to nearest. For example, with baseX 6 and 50 units, (300+2)/4 gives 75 pixels; with
    // baseY 13 and 14 units, (182+4)/8 gives 23.
    int X(int du) const { return (du * baseX + 2) / 4; }
    int Y(int du) const { return (du * baseY + 4) / 8; }
};

DialogUnits UnitsFor(const QFont &font)
{
    QFontMetrics fm(font);
    int w = fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The average width is the 52-letter width over 52, rounded: 312 gives 312/26=12, then
    // (12+1)/2=6.
    return {(w / 26 + 1) / 2, fm.height()};
}

} // namespace

DialogWidget::DialogWidget(CDialog *o, QWidget *parent)
    : QDialog(parent)
    , owner(o)
{}

// Escape and the close button end up here. Closing is left to whatever OnNotify runs.
void DialogWidget::reject()
{
    owner->OnNotify(IDCANCEL, Notify::Clicked);
}

// Goes through OnNotify rather than closing, like reject.
void DialogWidget::accept()
{
    owner->OnNotify(IDOK, Notify::Clicked);
}

} // namespace internal

using internal::DialogWidget;

CDialog::CDialog(const DialogTemplate &tmpl)
    : template_(tmpl)
{}
CDialog::~CDialog() = default;

namespace {

DialogWidget *DialogOf(const CWnd *w)
{
    return static_cast<DialogWidget *>(internal::WidgetOf(w));
}

// Null when there is no dialog widget or when the id was never registered.
QWidget *Control(const CWnd *w, int id)
{
    DialogWidget *d = DialogOf(w);
    if (!d) {
        return nullptr;
    }
    auto it = d->controls.find(id);
    return it == d->controls.end() ? nullptr : it->second;
}

// Cuts the text to the length LimitText stored for the id, if any.
QString Limited(DialogWidget *d, int id, const QString &t)
{
    auto it = d->editLimits.find(id);
    return it == d->editLimits.end() ? t : t.left(it->second);
}

// GUI thread: the control's text, as SetDlgItemText gives it.
void SetControlText(const CDialog *dlg, int id, const QString &t)
{
    QWidget *w = Control(dlg, id);
    DialogWidget *d = DialogOf(dlg);
    if (auto *e = qobject_cast<QLineEdit *>(w)) {
        e->setText(Limited(d, id, t));
    } else if (auto *m = qobject_cast<QPlainTextEdit *>(w)) {
        // "\r\n" line ends of the system's texts are one break each.
        QString s = t;
        s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        s.replace(QChar('\r'), QChar('\n'));
        // Blocking keeps code-set text from sending Change. Because the limiting handler does not
        // run either, Limited cuts the text here.
        QSignalBlocker b(m);
        m->setPlainText(Limited(d, id, s));
    } else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
        b->setText(t);
    } else if (auto *gb = qobject_cast<QGroupBox *>(w)) {
        gb->setTitle(t);
    } else if (auto *l = qobject_cast<QLabel *>(w)) {
        l->setText(t);
    }
}

// GUI thread: the control's position, as SetPos gives it.
void SetControlPos(const CDialog *dlg, int id, const int &pos)
{
    QWidget *w = Control(dlg, id);
    if (auto *p = qobject_cast<QProgressBar *>(w)) {
        // The position is clamped to the bar's range, so out-of-range values show as its ends.
        p->setValue(std::clamp(pos, p->minimum(), p->maximum()));
    } else if (auto *s = qobject_cast<QSlider *>(w)) {
        // Blocking keeps code-set positions from sending Scroll.
        QSignalBlocker b(s);
        s->setValue(pos);
    }
}

// GUI thread: shows the waiting texts and positions now, or kControlsMs after they were last
// shown.
void ScheduleControls(CDialog *dlg)
{
    internal::WindowState &s = *dlg->State();
    // A timer that was never started counts as due, so the first showing happens at once.
    const qint64 since =
        s.controlsShown.isValid() ? s.controlsShown.elapsed() : qint64(s.kControlsMs);
    DialogWidget *d = DialogOf(dlg);
    // With no window, the waiting values are taken anyway; with no controls found, they are
    // dropped.
    if (since >= s.kControlsMs || !d) {
        internal::ShowPendingControls(dlg);
        return;
    }
    // A timer of the window: it goes with the window, whose making again forgets what waits.
    QTimer::singleShot(int(s.kControlsMs - since), d,
                       [dlg] { internal::ShowPendingControls(dlg); });
}

// Sets at once on the GUI thread; from another thread the value waits in pending (replacing one
// that waits there for the same control) for the one queued call that shows what waits.
template <class V>
void SetControl(CDialog *dlg, std::map<int, V> internal::WindowState::*pending, int id, V value,
                void (*set)(const CDialog *, int, const V &))
{
    internal::WindowState &s = *dlg->State();
    if (IsGuiThread()) {
        {
            std::lock_guard<std::mutex> g(s.controlsLock);
            (s.*pending).erase(id);
        }
        set(dlg, id, value);
        return;
    }
    bool post = false;
    {
        std::lock_guard<std::mutex> g(s.controlsLock);
        (s.*pending)[id] = std::move(value);
        // Only the first value to wait since the last showing posts; later values just replace map
        // entries.
        post = !std::exchange(s.controlsPosted, true);
    }
    if (post) {
        PostToGui([dlg] { ScheduleControls(dlg); });
    }
}

} // namespace

void internal::ShowPendingControls(CDialog *dlg)
{
    WindowState &s = *dlg->State();
    std::map<int, QString> texts;
    std::map<int, int> positions;
    {
        std::lock_guard<std::mutex> g(s.controlsLock);
        // Swapping out under the lock, then setting widgets without it, keeps widget updates and
        // their handlers outside controlsLock.
        texts.swap(s.pendingTexts);
        positions.swap(s.pendingPositions);
        s.controlsPosted = false;
    }
    if (texts.empty() && positions.empty()) {
        return;
    }
    // The throttle clock restarts only when something was shown.
    s.controlsShown.restart();
    for (const auto &[id, t] : texts) {
        SetControlText(dlg, id, t);
    }
    for (const auto &[id, pos] : positions) {
        SetControlPos(dlg, id, pos);
    }
}

// Runs entirely on the GUI thread. A second call finds the widget and returns true without
// building again.
bool CDialog::Create(CWnd *owner)
{
    bool ok = false;
    CallOnGui([&] {
        if (state_->widget) {
            ok = true;
            return;
        }
        {
            // What waited for an earlier window (whose timer went with it) is not shown.
            std::lock_guard<std::mutex> g(state_->controlsLock);
            state_->pendingTexts.clear();
            state_->pendingPositions.clear();
            state_->controlsPosted = false;
        }
        auto *d = new DialogWidget(this, internal::WidgetOf(owner));
        // With CustomizeWindowHint, only the hints listed here appear, so the close button shows
        // only without kNoCloseBox.
        Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint;
        if (!(template_.style & kNoCloseBox)) {
            flags |= Qt::WindowCloseButtonHint;
        }
        d->setWindowFlags(flags);
        d->setWindowTitle(QString::fromUtf8(template_.caption ? template_.caption : ""));
        // A font near the one the templates were laid out for; the units follow it.
        QFont font = d->font();
        font.setPixelSize(11);
        d->setFont(font);
        const internal::DialogUnits du = internal::UnitsFor(font);
        // The window cannot be resized; its size comes from the template's cx and cy in dialog
        // units.
        d->setFixedSize(du.X(template_.cx), du.Y(template_.cy));

        // Consecutive radio buttons share a QButtonGroup, made at the first one. Any control
        // flagged kGroup starts a new group; other controls in between do not.
        QButtonGroup *group = nullptr;
        // Group boxes are lowered after every control exists, so controls placed over them stay
        // visible.
        std::vector<QWidget *> behind;
        for (size_t i = 0; i < template_.controlCount; i++) {
            const ControlTemplate &c = template_.controls[i];
            if (c.flags & kGroup) {
                group = nullptr;
            }
            QWidget *w = nullptr;
            const int id = c.id;
            switch (c.kind) {
            case ControlKind::Static: {
                auto *l = new QLabel(internal::Caption(c.caption), d);
                l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                l->setWordWrap(true);
                w = l;
                break;
            }
            case ControlKind::Icon: {
                auto *l = new QLabel(d);
                l->setPixmap(d->style()
                                 ->standardIcon(QStyle::SP_MessageBoxInformation)
                                 .pixmap(du.X(c.cx), du.Y(c.cy)));
                w = l;
                break;
            }
            case ControlKind::GroupBox:
                w = new QGroupBox(internal::Caption(c.caption), d);
                behind.push_back(w);
                break;
            case ControlKind::Button:
            case ControlKind::DefaultButton: {
                auto *b = new QPushButton(internal::Caption(c.caption), d);
                // Without autoDefault, focus never makes a button the default; only DefaultButton
                // answers Enter.
                b->setAutoDefault(false);
                b->setDefault(c.kind == ControlKind::DefaultButton);
                // With the dialog as the context object, the connection goes away with the window.
                QObject::connect(b, &QPushButton::clicked, d,
                                 [this, id] { OnNotify(id, Notify::Clicked); });
                w = b;
                break;
            }
            case ControlKind::CheckBox: {
                auto *b = new QCheckBox(internal::Caption(c.caption), d);
                if (c.flags & kRightText) {
                    // Puts the box to the right of its text.
                    b->setLayoutDirection(Qt::RightToLeft);
                }
                QObject::connect(b, &QCheckBox::clicked, d,
                                 [this, id] { OnNotify(id, Notify::Clicked); });
                w = b;
                break;
            }
            case ControlKind::RadioButton: {
                auto *b = new QRadioButton(internal::Caption(c.caption), d);
                if (!group) {
                    group = new QButtonGroup(d);
                }
                group->addButton(b);
                QObject::connect(b, &QRadioButton::clicked, d,
                                 [this, id] { OnNotify(id, Notify::Clicked); });
                w = b;
                break;
            }
            case ControlKind::Edit: {
                auto *e = new QLineEdit(d);
                e->setReadOnly(c.flags & kReadOnly);
                if (c.flags & kNumber) {
                    // Accepts an optional minus and digits, including empty text.
                    e->setValidator(new QRegularExpressionValidator(
                        QRegularExpression(QStringLiteral("-?[0-9]*")), e));
                }
                // textEdited fires only on user edits, so text set from code sends no Change.
                QObject::connect(e, &QLineEdit::textEdited, d,
                                 [this, id] { OnNotify(id, Notify::Change); });
                e->installEventFilter(new internal::FocusWatch(this, id, e));
                if (c.caption) {
                    e->setText(internal::Caption(c.caption));
                }
                w = e;
                break;
            }
            case ControlKind::MultiLineEdit: {
                auto *e = new QPlainTextEdit(d);
                e->setReadOnly(c.flags & kReadOnly);
                e->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
                // Tab moves focus instead of typing a tab.
                e->setTabChangesFocus(true);
                QObject::connect(e, &QPlainTextEdit::textChanged, d, [this, d, e, id] {
                    // The user's typing is held to the limit; texts set from code are cut there.
                    auto it = d->editLimits.find(id);
                    QString t = e->toPlainText();
                    if (it != d->editLimits.end() && t.size() > it->second) {
                        QSignalBlocker b(e);
                        e->setPlainText(t.left(it->second));
                        e->moveCursor(QTextCursor::End);
                    }
                    if (!e->signalsBlocked()) {
                        OnNotify(id, Notify::Change);
                    }
                });
                e->installEventFilter(new internal::FocusWatch(this, id, e));
                if (c.caption) {
                    e->setPlainText(internal::Caption(c.caption));
                }
                w = e;
                break;
            }
            case ControlKind::ProgressBar: {
                auto *p = new QProgressBar(d);
                // Defaults to 0..100 until SetRange changes it.
                p->setRange(0, 100);
                p->setValue(0);
                p->setTextVisible(false);
                w = p;
                break;
            }
            case ControlKind::Trackbar: {
                auto *s = new QSlider(Qt::Horizontal, d);
                s->setRange(0, 100);
                s->setTickPosition(QSlider::TicksBelow);
                s->setTickInterval(10);
                // Positions set from code block the signal, so only the user's moves arrive.
                QObject::connect(s, &QSlider::valueChanged, d,
                                 [this, id] { OnNotify(id, Notify::Scroll); });
                w = s;
                break;
            }
            }
            w->setGeometry(du.X(c.x), du.Y(c.y), du.X(c.cx), du.Y(c.cy));
            if (c.flags & kDisabled) {
                w->setEnabled(false);
            }
            if (c.flags & kHidden) {
                w->hide();
            }
            // Ids 0 and -1 are left out, so those controls cannot be reached by id. A repeated id
            // keeps the later control.
            if (id != 0 && id != -1) {
                d->controls[id] = w;
            }
        }
        for (QWidget *w : behind) {
            w->lower();
        }
        // The widget is stored before OnInitDialog so that calls made there find the controls.
        state_->widget = d;
        OnInitDialog();
        ok = true;
    });
    return ok;
}

// Gives -1 when Create fails, otherwise the value passed to done(), which EndDialog supplies. The
// widget stays, made modeless again.
int CDialog::DoModal(CWnd *owner)
{
    if (!Create(owner)) {
        return -1;
    }
    int result = IDCANCEL;
    CallOnGui([&] {
        DialogWidget *d = DialogOf(this);
        // The modal flag tells EndDialog to end exec with done() rather than hide.
        d->modal = true;
        d->setWindowModality(Qt::ApplicationModal);
        result = d->exec();
        d->modal = false;
        d->setWindowModality(Qt::NonModal);
    });
    return result;
}

void CDialog::EndDialog(int result)
{
    // Posted; when there is no window, nothing happens.
    PostToGui([this, result] {
        DialogWidget *d = DialogOf(this);
        if (!d) {
            return;
        }
        if (d->modal) {
            d->done(result);
        } else {
            d->hide();
        }
    });
}

void CDialog::MapNotify(int id, Notify code, std::function<void()> handler)
{
    // A second mapping for the same id and code replaces the first.
    notifies_[{id, code}] = std::move(handler);
}

bool CDialog::OnNotify(int id, Notify code)
{
    // Mapped handlers come first, even for IDOK and IDCANCEL, so they take the place of OnOK and
    // OnCancel.
    auto it = notifies_.find({id, code});
    if (it != notifies_.end()) {
        it->second();
        return true;
    }
    if (code == Notify::Clicked && id == IDOK) {
        OnOK();
        return true;
    }
    if (code == Notify::Clicked && id == IDCANCEL) {
        OnCancel();
        return true;
    }
    // Nothing handled this id and code.
    return false;
}

bool CDialog::HasDlgItem(int id) const
{
    bool has = false;
    CallOnGui([&] { has = Control(this, id) != nullptr; });
    return has;
}

void CDialog::CheckDlgButton(int id, int checked)
{
    PostToGui([this, id, checked] {
        auto *b = qobject_cast<QAbstractButton *>(Control(this, id));
        if (!b) {
            return;
        }
        // An exclusive group refuses to uncheck its last button; "none checked" is allowed.
        QButtonGroup *g = b->group();
        bool exclusive = g && g->exclusive();
        if (exclusive && !checked) {
            g->setExclusive(false);
        }
        b->setChecked(checked != 0);
        if (exclusive && !checked) {
            g->setExclusive(true);
        }
    });
}

int CDialog::IsDlgButtonChecked(int id) const
{
    int checked = 0;
    CallOnGui([&] {
        auto *b = qobject_cast<QAbstractButton *>(Control(this, id));
        // Unknown ids and controls that are not buttons read as unchecked.
        checked = b && b->isChecked() ? 1 : 0;
    });
    return checked;
}

void CDialog::SetDlgItemText(int id, const char *text)
{
    // Null text sets an empty string.
    SetControl(this, &internal::WindowState::pendingTexts, id, QString::fromUtf8(text ? text : ""),
               SetControlText);
}

std::string internal::ShownText(const CDialog *dlg, int id)
{
    QWidget *w = Control(dlg, id);
    QString t;
    if (auto *e = qobject_cast<QLineEdit *>(w)) {
        t = e->text();
    } else if (auto *m = qobject_cast<QPlainTextEdit *>(w)) {
        // Lines come back with the "\r\n" ends the system's code splits on.
        t = m->toPlainText();
        t.replace(QChar('\n'), QStringLiteral("\r\n"));
    } else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
        t = b->text();
    } else if (auto *l = qobject_cast<QLabel *>(w)) {
        t = l->text();
    }
    // Controls without readable text, or unknown ids, give an empty string; the result is UTF-8.
    return t.toStdString();
}

std::string CDialog::GetDlgItemText(int id) const
{
    std::string out;
    CallOnGui([&] {
        // Flushing first means a read sees the last value set from any thread.
        internal::ShowPendingControls(const_cast<CDialog *>(this));
        out = internal::ShownText(this, id);
    });
    return out;
}

// Copies at most cap-1 bytes and ends them with a NUL, returning the byte count. For example, cap
// 4 with "hello" gives "hel" and 3; a cut may split a UTF-8 character.
int CDialog::GetDlgItemText(int id, char *buf, int cap) const
{
    if (!buf || cap <= 0) {
        return 0;
    }
    std::string t = GetDlgItemText(id);
    size_t n = std::min(t.size(), static_cast<size_t>(cap - 1));
    std::memcpy(buf, t.data(), n);
    buf[n] = 0;
    return static_cast<int>(n);
}

void CDialog::LimitText(int id, int maxChars)
{
    PostToGui([this, id, maxChars] {
        DialogWidget *d = DialogOf(this);
        if (!d) {
            return;
        }
        // The stored limit is applied by Limited and by the multi-line handler; single-line edits
        // also get it as a max length.
        d->editLimits[id] = maxChars;
        if (auto *e = qobject_cast<QLineEdit *>(Control(this, id))) {
            e->setMaxLength(maxChars);
        }
    });
}

void CDialog::EnableDlgItem(int id, bool enable)
{
    PostToGui([this, id, enable] {
        if (QWidget *w = Control(this, id)) {
            w->setEnabled(enable);
        }
    });
}

void CDialog::ShowDlgItem(int id, bool show)
{
    PostToGui([this, id, show] {
        if (QWidget *w = Control(this, id)) {
            w->setVisible(show);
        }
    });
}

bool CDialog::IsDlgItemVisible(int id) const
{
    bool v = false;
    CallOnGui([&] {
        QWidget *w = Control(this, id);
        // isHidden rather than isVisible, so a control reads visible while its dialog is not
        // shown.
        v = w && !w->isHidden();
    });
    return v;
}

bool CDialog::IsDlgItemEnabled(int id) const
{
    bool v = false;
    CallOnGui([&] {
        QWidget *w = Control(this, id);
        v = w && w->isEnabled();
    });
    return v;
}

void CDialog::GotoDlgCtrl(int id)
{
    PostToGui([this, id] {
        if (QWidget *w = Control(this, id)) {
            w->setFocus(Qt::OtherFocusReason);
        }
    });
}

void CDialog::SetRange(int id, int low, int high)
{
    PostToGui([this, id, low, high] {
        QWidget *w = Control(this, id);
        if (auto *p = qobject_cast<QProgressBar *>(w)) {
            p->setRange(low, high);
        } else if (auto *s = qobject_cast<QSlider *>(w)) {
            // Blocking keeps a value moved by the new range from sending Scroll.
            QSignalBlocker b(s);
            s->setRange(low, high);
        }
    });
}

void CDialog::SetPos(int id, int pos)
{
    SetControl(this, &internal::WindowState::pendingPositions, id, pos, SetControlPos);
}

int internal::ShownPos(const CDialog *dlg, int id)
{
    QWidget *w = Control(dlg, id);
    if (auto *p = qobject_cast<QProgressBar *>(w)) {
        return p->value();
    }
    if (auto *s = qobject_cast<QSlider *>(w)) {
        return s->value();
    }
    // Controls that are neither bars nor sliders, and unknown ids, read 0.
    return 0;
}

int CDialog::GetPos(int id) const
{
    int pos = 0;
    CallOnGui([&] {
        internal::ShowPendingControls(const_cast<CDialog *>(this));
        pos = internal::ShownPos(this, id);
    });
    return pos;
}

void CDialog::ClickDlgButton(int id)
{
    PostToGui([this, id] {
        if (auto *b = qobject_cast<QAbstractButton *>(Control(this, id))) {
            // click() emits clicked, so the control goes through OnNotify as a user click does,
            // toggling checkboxes too.
            b->click();
        }
    });
}

} // namespace lc::ui
