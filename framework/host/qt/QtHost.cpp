/*
 * Implements the Qt host by keeping one WindowView per window handle. Model changes from any
 * thread are queued under a mutex, and one queued call to context_ applies them as a batch on the
 * GUI thread. It also runs a QEventLoop per modal window, keeps timers keyed by window and id, and
 * delays freeing retired widgets while input involving them is being handled. InputScope pushes
 * the handled window's frame onto handling_; its destructor pops it and schedules deleteLater for
 * retired objects no scope still holds. Methods that show something or wait first call
 * ApplyPendingChanges, so the widgets match the model beforehand.
 */
#include "framework/host/qt/QtHost.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <algorithm>

#include "framework/Resources.h"
#include "framework/host/qt/DialogFont.h"
#include "framework/host/qt/FileDialogs.h"
#include "framework/host/qt/MessageBoxDialog.h"
#include "framework/host/qt/QtText.h"
#include "framework/host/qt/QtTranslations.h"
#include "framework/host/qt/WindowImage.h"
#include "framework/host/qt/WindowView.h"

namespace fw::qt {

// context_ is created on the constructing thread, which makes that thread the one IsUiThread
// accepts and the one that runs queued calls.
QtHost::QtHost() : context_(new QObject()) { InstallHost(this); }

QtHost::~QtHost() {
    // Uninstalls only while still installed, so a host installed later stays in place.
    if (CurrentHost() == this) InstallHost(nullptr);
    for (auto& [key, timer] : timers_)
        delete timer;
    timers_.clear();
    // Frames go at once: their widgets' signals name this host.
    for (auto& [handle, view] : views_)
        delete view->Frame();
    views_.clear();
    // QPointer reads null for objects already freed, and deleting null does nothing.
    for (const QPointer<QObject>& object : retired_)
        delete object.data();
    retired_.clear();
    delete context_;
}

QtHost::InputScope::InputScope(QtHost& host, WindowHandle window) : host_(host) {
    // An unknown window pushes a null frame, which HeldByInput treats as holding every object.
    host_.handling_.emplace_back(host_.WindowWidget(window));
}

QtHost::InputScope::~InputScope() {
    // Pops the innermost entry, so scopes must end in the reverse order they began.
    host_.handling_.pop_back();
    // Asked for here, as the handler returns, deleteLater frees them once control is back in the loop that
    // delivered the input: after Qt's handling around the handler has returned too.
    std::vector<QPointer<QObject>> held;
    for (const QPointer<QObject>& object : host_.retired_) {
        // Objects already freed drop out of retired_ here.
        if (!object) continue;
        if (host_.HeldByInput(object)) {
            held.push_back(object);
        } else {
            object->deleteLater();
        }
    }
    host_.retired_.swap(held);
}

namespace {

// True when inner is outer or one of its descendants, found by walking inner's parent chain.
bool IsWithin(const QObject* inner, const QObject* outer) {
    for (const QObject* o = inner; o != nullptr; o = o->parent())
        if (o == outer) return true;
    return false;
}

}  // namespace

bool QtHost::HeldByInput(const QObject* object) const {
    return std::any_of(handling_.begin(), handling_.end(), [object](const QPointer<QObject>& frame) {
        // A window whose frame is gone already holds nothing of its own, but its widgets may still be on the stack:
        // whatever it held waits for its input to end.
        if (!frame) return true;
        // Held when the object lies inside the handled frame, such as one of its controls, or
        // contains it, such as a frame whose child got the click.
        return IsWithin(object, frame) || IsWithin(frame, object);
    });
}

void QtHost::DeleteOutsideInput(QObject* object) {
    if (object == nullptr) return;
    if (HeldByInput(object)) {
        retired_.emplace_back(object);
    } else {
        object->deleteLater();
    }
}

bool QtHost::IsUiThread() const { return QThread::currentThread() == context_->thread(); }

void QtHost::WakeUi() {
    // exchange lets only the first of several concurrent wake-ups post a call; the others return
    // until the queued call clears the flag.
    if (wakePosted_.exchange(true)) return;
    QMetaObject::invokeMethod(
        context_,
        [this] {
            // Cleared before serving: a request queued while we serve posts a new wake-up.
            wakePosted_ = false;
            ServeQueuedWork();
        },
        Qt::QueuedConnection);
}

Size QtHost::DialogBaseUnits(const FontSpec& font) {
    // Cached per face and point size, so each font is measured once.
    const auto key = std::make_pair(font.face, font.pointSize);
    const auto it = baseUnits_.find(key);
    if (it != baseUnits_.end()) return it->second;
    const fw::qt::DialogBaseUnits units = BaseUnitsOf(DialogFont(ToQString(font.face), font.pointSize));
    const Size size{units.x, units.y};
    baseUnits_[key] = size;
    return size;
}

Size QtHost::ScreenSize() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen a fixed 1024 by 768 is reported.
    if (screen == nullptr) return Size{1024, 768};
    const QSize size = screen->geometry().size();
    return Size{size.width(), size.height()};
}

WindowView* QtHost::View(WindowHandle window) const {
    const auto it = views_.find(window);
    return it != views_.end() ? it->second.get() : nullptr;
}

QWidget* QtHost::OwnerWidget(WindowHandle owner) const {
    const WindowView* view = View(owner);
    return view != nullptr ? view->Frame() : nullptr;
}

void QtHost::CreateWindow(HostedWindow& window) {
    // Switched before any widget is made, so Qt's own texts use the resource language.
    UseQtTranslations(ResourceLanguage());
    const WindowState state = window.State();
    QWidget* parent = nullptr;
    QWidget* owner = nullptr;
    if (state.child) {
        // A page placed on a control (a tab) is positioned relative to that control and drawn inside it, above
        // the control's own frame.
        const WindowView* parentView = View(state.parent);
        WindowFrame* parentFrame = parentView != nullptr ? parentView->Frame() : nullptr;
        if (parentFrame != nullptr) parent = parentFrame->ClientWidget();
        if (QWidget* control = parentView != nullptr ? parentView->Control(state.parentControl) : nullptr) {
            parent = control;
        }
    } else {
        // A top-level window gets an owner instead of a parent; an unknown owner gives nullptr.
        owner = OwnerWidget(state.owner);
    }
    // Assigning to a handle already present destroys its previous view.
    views_[state.handle] = std::make_unique<WindowView>(*this, window, parent, owner);
    // The window is drawn with the next batch instead of here.
    PostApply();
}

void QtHost::DestroyWindow(WindowHandle window) {
    for (auto it = timers_.begin(); it != timers_.end();) {
        // Every timer of this window goes, whatever its id.
        if (it->first.first == window) {
            delete it->second;
            it = timers_.erase(it);
        } else {
            ++it;
        }
    }
    endedBeforeLoop_.erase(window);
    // A loop still running for the window is quit, so its RunModalLoop returns.
    if (const auto loop = loops_.find(window); loop != loops_.end() && loop->second) loop->second->quit();
    views_.erase(window);
}

void QtHost::Changed(const Change& change) {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    pending_.push_back(change);
    // Only the first change since the last apply posts a call; later ones just join pending_.
    if (applyPosted_) return;
    applyPosted_ = true;
    QMetaObject::invokeMethod(
        context_, [this] { ApplyPendingChanges(); }, Qt::QueuedConnection);
}

void QtHost::PostApply() {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    if (applyPosted_) return;
    applyPosted_ = true;
    QMetaObject::invokeMethod(
        context_, [this] { ApplyPendingChanges(); }, Qt::QueuedConnection);
}

void QtHost::ApplyPendingChanges() {
    std::vector<Change> batch;
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        // Swapping and clearing applyPosted_ under the lock means a change arriving while this
        // batch is drawn posts a fresh call instead of waiting unseen.
        batch.swap(pending_);
        applyPosted_ = false;
    }
    for (const Change& change : batch) {
        // Changes for windows no longer known are dropped.
        if (WindowView* view = View(change.window)) view->Note(change);
    }
    // Windows are drawn in the order they were created, so a tab page finds its parent already in place.
    for (auto& [handle, view] : views_) {
        if (view->HasWork()) view->Redraw();
    }
}

void QtHost::RunModalLoop(HostedWindow& window) {
    const WindowHandle handle = window.Handle();
    // An EndModalLoop that came first consumes its marker here, and no loop runs.
    if (endedBeforeLoop_.erase(handle) != 0) return;
    ApplyPendingChanges();
    QEventLoop loop;
    // Registered so EndModalLoop and DestroyWindow can find and quit this loop; the QPointer reads
    // null once the loop is gone.
    loops_[handle] = &loop;
    loop.exec(QEventLoop::DialogExec);
    loops_.erase(handle);
    // Draws what the handlers changed while the loop ran, before the caller continues.
    ApplyPendingChanges();
}

void QtHost::EndModalLoop(WindowHandle window) {
    const auto it = loops_.find(window);
    if (it != loops_.end() && it->second) {
        it->second->quit();
    } else {
        // EndDialog from OnInitDialog: the loop ends before it starts.
        endedBeforeLoop_.insert(window);
    }
}

void QtHost::Pump() {
    ApplyPendingChanges();
    // One pass of events, with queued changes drawn both before and after it.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    ApplyPendingChanges();
}

int QtHost::ShowMessageBox(const MessageBoxRequest& request) {
    ApplyPendingChanges();
    UseQtTranslations(ResourceLanguage());
    return RunMessageBox(request, OwnerWidget(request.owner), ResourceLanguage() == kLangEnglish);
}

FileDialogResult QtHost::ShowFileDialog(const FileDialogRequest& request) {
    ApplyPendingChanges();
    UseQtTranslations(ResourceLanguage());
    return RunFileDialog(request, OwnerWidget(request.owner));
}

void QtHost::StartTimer(WindowHandle window, uintptr_t id, unsigned intervalMs) {
    // operator[] creates a null entry for a new key, so the timer and its connection are made once
    // per window and id; a later start only restarts it.
    QTimer*& timer = timers_[{window, id}];
    if (timer == nullptr) {
        timer = new QTimer();
        QObject::connect(timer, &QTimer::timeout, context_, [window, id] { DispatchTimer(window, id); });
    }
    // The cap keeps the cast from turning a large unsigned into a negative int: 4000000000 becomes
    // 2147483647.
    timer->start(static_cast<int>(std::min<unsigned>(intervalMs, 0x7FFFFFFF)));
}

void QtHost::StopTimer(WindowHandle window, uintptr_t id) {
    const auto it = timers_.find({window, id});
    if (it == timers_.end()) return;
    // The timer may be the one whose timeout is being delivered right now.
    it->second->stop();
    // deleteLater instead of delete, so a timeout being delivered does not run on a freed timer.
    it->second->deleteLater();
    timers_.erase(it);
}

QWidget* QtHost::WindowWidget(WindowHandle window) const {
    const WindowView* view = View(window);
    return view != nullptr ? view->Frame() : nullptr;
}

QWidget* QtHost::ControlWidget(WindowHandle window, int controlIndex) const {
    const WindowView* view = View(window);
    return view != nullptr ? view->Control(controlIndex) : nullptr;
}

bool QtHost::SaveWindowPng(WindowHandle window, const QString& path) {
    ApplyPendingChanges();
    QWidget* widget = WindowWidget(window);
    // False when the window is unknown or saving fails.
    return widget != nullptr && fw::qt::SaveWindowPng(*widget, path);
}

}  // namespace fw::qt
