/*
 * Window keeps its visible state in a shared WindowCore guarded by the core's mutex. Setters
 * change that state and emit change records for the host, and getters copy it out. Windows are
 * found by handle through a global registry that FinishCreate fills and DestroyWindow empties, so
 * posted or cross-thread work looks a window up again by handle. Dispatch turns a message into an
 * Event and runs the first matching entry of the message map registered for the window's dynamic
 * type, searching its base maps too, or falls back to a default. The User* methods and the checked
 * ones (Click, EnterText, Select and the rest) act as input does: they test reachability, change
 * state, then report through NotifyControl.
 */
#include "framework/Window.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "framework/Resources.h"
#include "framework/UiThread.h"
#include "framework/WindowCore.h"

namespace fw {

namespace {

// Maps handles to live windows; the mutex guards the map because FromHandle runs on any thread.
struct WindowRegistry {
    std::mutex mutex;
    std::unordered_map<WindowHandle, Window*> windows;
};

// Never destroyed: a detached thread that posts to a window may still look it up while the process exits.
WindowRegistry& Registry() {
    static WindowRegistry& registry = *new WindowRegistry;
    return registry;
}

// Starts at 1 so that 0 keeps meaning "no window". The counter only grows, so no handle is reused
// within a run.
std::atomic<WindowHandle> g_nextHandle{1};

// The windows in a modal loop, outermost first; loops nest on the UI thread.
std::vector<WindowHandle>& ModalLoops() {
    // Guarded by no mutex. RunModalLoop pushes before it enters the host's loop and pops after it,
    // so the back of the vector is the innermost loop.
    static std::vector<WindowHandle> loops;
    return loops;
}

// Only these two types change their own check state on a click; other checkboxes leave it to
// handlers.
bool IsAutoCheck(uint32_t style) {
    const uint32_t type = style & BS_TYPEMASK;
    return type == BS_AUTOCHECKBOX || type == BS_AUTO3STATE;
}

// Builds a control from its template. A control is visible only with WS_VISIBLE, and enabled
// unless it has WS_DISABLED.
ControlData MakeControl(const ControlTemplate& t, int index, const WindowCore& core) {
    ControlData c;
    ControlState& s = c.s;
    s.index = index;
    s.id = t.id;
    s.kind = t.kind;
    s.windowClass = t.windowClass;
    s.style = t.style;
    s.exStyle = t.exStyle;
    // Dialog units convert through the core's base units, so those must be set before any controls
    // are made.
    s.rect = core.DialogUnitsToPixels(t.rect);
    s.text = t.text;
    s.iconId = t.iconId;
    s.visible = t.style & WS_VISIBLE;
    s.enabled = !(t.style & WS_DISABLED);
    switch (t.kind) {
        case ControlKind::Edit:
            s.readOnly = t.style & ES_READONLY;
            s.passwordChar = (t.style & ES_PASSWORD) ? u'*' : 0;
            break;
        case ControlKind::RichEdit:
            s.readOnly = t.style & ES_READONLY;
            // A rich edit holds its content as log lines rather than in s.text. It starts as one
            // empty line, counted as one paragraph.
            s.text.clear();
            c.log.push_back(LogLine{});
            s.logParagraphs = 1;
            break;
        case ControlKind::PushButton:
            s.isDefault = (t.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
            break;
        case ControlKind::Slider:
            s.pageSize = 20;
            s.tickFrequency = 1;
            break;
        case ControlKind::Icon:
            // An icon given no size takes 32x32.
            if (s.rect.width == 0 && s.rect.height == 0) s.rect = Rect{s.rect.x, s.rect.y, 32, 32};
            break;
        default:
            break;
    }
    return c;
}

// With the core's lock held, after the client area changed size: a status bar keeps lying along the bottom edge
// across the whole width, as the platform's does, so a window made narrower does not cut off its right-hand panes.
void DockStatusBars(WindowCore& core) {
    for (const auto& c : core.controls) {
        if (c->s.kind != ControlKind::StatusBar) continue;
        const int height = c->s.rect.height;
        // Each bar keeps its height. Example: a client area of 400x300 and a bar 22 high give {0,
        // 278, 400, 22}. A change is emitted only when the rect moved.
        const Rect docked{0, core.state.rect.height - height, core.state.rect.width, height};
        if (c->s.rect == docked) continue;
        c->s.rect = docked;
        core.EmitControl(ChangeKind::ControlRect, *c);
    }
}

}  // namespace

void NotifyFromControl(WindowHandle window, int controlIndex, Notification code, int item) {
    // Handle 0 is ignored. Both paths look the window up by handle when delivering, so a window
    // destroyed in the meantime is skipped.
    if (window == 0) return;
    auto deliver = [window, controlIndex, code, item] {
        if (Window* w = Window::FromHandle(window)) w->NotifyControl(controlIndex, code, item);
    };
    if (IsUiThread()) {
        deliver();
    } else {
        PostToUi(deliver);
    }
}

bool MessageEntry::Matches(const Event& e) const {
    // Message entries match on the message number alone.
    if (type == Event::Type::Message) return message == e.message;
    switch (e.type) {
        case Event::Type::Command:
            // A command and a button click of the same id are one thing.
            return (type == Event::Type::Command || (type == Event::Type::Notify && code == Notification::Click)) &&
                   e.id >= id && e.id <= idLast;
        case Event::Type::Notify:
            if (type == Event::Type::Notify) return e.id == id && e.code == code;
            // A notify entry needs the exact id and code. A command entry also takes a Click
            // notification in its range: the range 100..105 takes a click from control 103.
            return type == Event::Type::Command && e.code == Notification::Click && e.id >= id && e.id <= idLast;
        default:
            return type == e.type;
    }
}

const MessageEntry* MessageMapBase::Find(const Event& e) const {
    // Searches this map, then each base map through m_base. The first match wins, so derived
    // entries override base ones, and earlier entries override later ones in the same map.
    for (const MessageMapBase* map = this; map; map = map->m_base) {
        for (const MessageEntry& entry : map->m_entries) {
            if (entry.Matches(e)) return &entry;
        }
    }
    return nullptr;
}

namespace {

struct MapRegistry {
    std::mutex mutex;
    std::unordered_map<std::type_index, const MessageMapBase*> maps;
};

MapRegistry& Maps() {
    static MapRegistry registry;
    return registry;
}

}  // namespace

// Answers only the exact type registered; base classes are reached through the map's own m_base
// chain.
const MessageMapBase* MessageMapBase::ForType(std::type_index type) {
    std::lock_guard lock(Maps().mutex);
    auto it = Maps().maps.find(type);
    return it == Maps().maps.end() ? nullptr : it->second;
}

void MessageMapBase::Register(std::type_index type) {
    std::lock_guard lock(Maps().mutex);
    // A later registration for the same type replaces the earlier one.
    Maps().maps[type] = this;
}

void MessageMapBase::Unregister(std::type_index type) {
    std::lock_guard lock(Maps().mutex);
    auto it = Maps().maps.find(type);
    // A map removes its type only while it is still the one registered, so the older map of a
    // replaced registration removes nothing.
    if (it != Maps().maps.end() && it->second == this) Maps().maps.erase(it);
}

// ---------------------------------------------------------------------------------------------------------------

Window::Window() : m_core(std::make_shared<WindowCore>()) {}

namespace {

std::atomic<Window*> g_mainWindow{nullptr};

}  // namespace

void SetMainWindow(Window* window) { g_mainWindow = window; }

Window* MainWindow() { return g_mainWindow.load(); }

// The main-window pointer is cleared only when it points at this window. By the time this base
// destructor runs, the derived object's members are already gone, so m_inDestructor makes
// DestroyWindow skip WM_DESTROY.
Window::~Window() {
    Window* self = this;
    g_mainWindow.compare_exchange_strong(self, nullptr);
    m_inDestructor = true;
    DestroyWindow();
}

// 0 before creation and after destruction, although the core keeps its last handle.
WindowHandle Window::Handle() const { return m_created ? m_core->handle : 0; }

// Follows m_parent through child dialogs and pages, not the owner.
Window* Window::GetTopLevel() {
    Window* w = this;
    while (w->m_parent) w = w->m_parent;
    return w;
}

// nullptr for a handle never issued or already destroyed.
Window* Window::FromHandle(WindowHandle handle) {
    std::lock_guard lock(Registry().mutex);
    auto it = Registry().windows.find(handle);
    return it == Registry().windows.end() ? nullptr : it->second;
}

const MessageMapBase* Window::GetMessageMap() const {
    if (!m_mapLooked) {
        // typeid on *this gives the dynamic type, so a derived class finds its own map. The result
        // is cached until FinishCreate resets it.
        m_map = MessageMapBase::ForType(typeid(*this));
        m_mapLooked = true;
    }
    return m_map;
}

bool Window::CreateEx(Window* owner, TextView caption, uint32_t style, uint32_t exStyle, const Rect& rect) {
    if (m_created) return false;
    // Every creation gets a fresh core. Controls handed out earlier keep the old core, which
    // DestroyWindow marked as not alive.
    m_core = std::make_shared<WindowCore>();
    Host* host = CurrentHost();
    m_core->host = host;
    // Unlike CreateFromTemplate, this takes the host's answer without checking that it is
    // positive.
    if (host) m_core->baseUnits = host->DialogBaseUnits(FontSpec{});
    WindowState& s = m_core->state;
    s.caption = Text(caption);
    s.style = style;
    s.exStyle = exStyle;
    s.rect = rect;
    s.owner = owner ? owner->Handle() : 0;
    return FinishCreate(owner, nullptr);
}

bool Window::CreateFromTemplate(const DialogTemplate& t, const CreateParams& params) {
    if (m_created) return false;
    m_core = std::make_shared<WindowCore>();
    Host* host = CurrentHost();
    m_core->host = host;
    if (host) {
        // Base units are taken only when both are positive; otherwise the core keeps its defaults.
        Size base = host->DialogBaseUnits(t.font);
        if (base.width > 0 && base.height > 0) m_core->baseUnits = base;
    }
    WindowState& s = m_core->state;
    s.templateId = t.id;
    s.caption = t.caption;
    s.style = t.style;
    s.exStyle = t.exStyle;
    s.font = t.font;
    // A template becomes a child only with WS_CHILD and a parent. Without a parent, even a
    // WS_CHILD template opens as a centred top-level window.
    s.child = (t.style & WS_CHILD) && params.parent;
    s.modal = params.modal;
    s.owner = params.owner ? params.owner->Handle() : 0;
    s.parent = s.child ? params.parent->Handle() : 0;
    s.parentControl = s.child ? params.parentControl : -1;
    const Rect px = m_core->DialogUnitsToPixels(t.rect);
    if (s.child) {
        s.rect = px;
    } else {
        // Top-level dialogs open centred on their owner, or on the screen.
        Rect around{0, 0, 1024, 768};
        if (host) {
            Size screen = host->ScreenSize();
            around = Rect{0, 0, screen.width, screen.height};
        }
        // The owner counts only when it exists and is visible, and then the dialog centres on the
        // owner's top-level window.
        if (params.owner && params.owner->IsWindow() && params.owner->IsWindowVisible()) {
            around = params.owner->GetTopLevel()->GetWindowRect();
        }
        // Example: a 1920x1080 screen and a 400x300 dialog give x 760, y 390. Any negative result,
        // as for a dialog larger than the area, is clamped to 0.
        s.rect = Rect{around.x + (around.width - px.width) / 2, around.y + (around.height - px.height) / 2, px.width,
                      px.height};
        s.rect.x = std::max(0, s.rect.x);
        s.rect.y = std::max(0, s.rect.y);
    }
    int index = 0;
    for (const ControlTemplate& c : t.controls) {
        // Controls are numbered in template order, so the index is the position in core->controls.
        m_core->controls.push_back(std::make_unique<ControlData>(MakeControl(c, index++, *m_core)));
    }
    if (t.menuId) {
        // An unknown menu id leaves the window without a menu bar.
        if (const MenuTemplate* menu = FindMenuTemplate(t.menuId)) m_core->menuBar = MenuItemsFromTemplate(menu->items);
    }
    return FinishCreate(params.owner, s.child ? params.parent : nullptr);
}

// The order matters. The handle and the alive flag are set under the core lock, the registry entry
// is added, and m_created is set before the host is told. The host can therefore already find and
// query the window. The result is always true.
bool Window::FinishCreate(Window* owner, Window* parent) {
    m_owner = owner;
    m_parent = parent;
    if (parent) parent->m_children.push_back(this);
    m_map = nullptr;
    m_mapLooked = false;
    {
        std::lock_guard lock(m_core->mutex);
        m_core->handle = g_nextHandle++;
        m_core->alive = true;
    }
    {
        std::lock_guard lock(Registry().mutex);
        Registry().windows[m_core->handle] = this;
    }
    m_created = true;
    if (m_core->host) m_core->host->CreateWindow(*this);
    return true;
}

Control Window::AddControl(ControlKind kind, int id, TextView text, uint32_t style, const Rect& rect,
                           std::string windowClass) {
    if (!m_created) return Control();
    ControlTemplate t;
    t.kind = kind;
    t.id = id;
    t.text = Text(text);
    t.style = style;
    t.windowClass = std::move(windowClass);
    int index = 0;
    {
        std::lock_guard lock(m_core->mutex);
        // The index is taken under the same lock as the push, so concurrent adds get distinct
        // indices.
        index = static_cast<int>(m_core->controls.size());
        ControlData c = MakeControl(t, index, *m_core);
        c.s.rect = rect;  // already pixels
        // The 32x32 default from MakeControl is applied again because the line above overwrote its
        // rect.
        if (kind == ControlKind::Icon && rect.width == 0 && rect.height == 0) c.s.rect = Rect{rect.x, rect.y, 32, 32};
        m_core->controls.push_back(std::make_unique<ControlData>(std::move(c)));
        m_core->EmitControl(ChangeKind::ControlAdded, *m_core->controls.back());
    }
    return Control(m_core, index);
}

Control Window::CreateStatusBar(int id) {
    const Rect client = GetClientRect();
    // Example: base units 16 high give a bar 22 pixels high along the bottom. MoveWindow and
    // UserMoved keep it docked after that.
    const int height = m_core->baseUnits.height + 6;
    return AddControl(ControlKind::StatusBar, id, {}, WS_CHILD | WS_VISIBLE,
                      Rect{0, client.height - height, client.width, height}, "msctls_statusbar32");
}

void Window::DestroyWindow() {
    if (!m_created) return;
    // WM_DESTROY goes out first, while the window is still registered and alive. It is skipped
    // inside the destructor.
    if (!m_inDestructor) Dispatch(WM_DESTROY);
    if (!m_created) return;  // a WM_DESTROY handler destroyed it already
    // Iterates over a copy because each child erases itself from m_children when it is destroyed.
    for (Window* child : std::vector<Window*>(m_children)) child->DestroyWindow();
    Host* host = m_core->host;
    const WindowHandle handle = m_core->handle;
    if (host) {
        // Timers, a running modal loop and device registrations all end before the window leaves
        // the registry.
        for (uintptr_t id : m_timers) host->StopTimer(handle, id);
        if (m_modalDepth > 0) host->EndModalLoop(handle);
    }
    m_timers.clear();
    for (DeviceRegistration registration : m_deviceRegistrations) UnregisterDeviceChange(registration);
    m_deviceRegistrations.clear();
    {
        std::lock_guard lock(m_core->mutex);
        m_core->alive = false;
    }
    {
        // Once removed here, posted work and timers looking up this handle find nothing.
        std::lock_guard lock(Registry().mutex);
        Registry().windows.erase(handle);
    }
    if (m_parent) std::erase(m_parent->m_children, this);
    m_parent = nullptr;
    m_created = false;
    // The host is told last, after all of this window's own state is gone.
    if (host) host->DestroyWindow(handle);
}

// With duplicate ids, the first control wins; -1 when none matches.
int Window::IndexOf(int id) const {
    std::lock_guard lock(m_core->mutex);
    for (const auto& c : m_core->controls) {
        if (c->s.id == id) return c->s.index;
    }
    return -1;
}

Control Window::GetDlgItem(int id) const {
    const int index = IndexOf(id);
    return index < 0 ? Control() : Control(m_core, index);
}

Control Window::GetControl(int index) const {
    std::lock_guard lock(m_core->mutex);
    // An index out of range gives an empty Control.
    return m_core->At(index) ? Control(m_core, index) : Control();
}

void Window::SetDlgItemText(int id, TextView text) { GetDlgItem(id).SetWindowText(text); }
Text Window::GetDlgItemText(int id) const { return GetDlgItem(id).GetWindowText(); }
void Window::CheckDlgButton(int id, int state) { GetDlgItem(id).SetCheck(state); }
int Window::IsDlgButtonChecked(int id) const { return GetDlgItem(id).GetCheck(); }

// Ids with no control are skipped. Only checkId gets 1 and the rest get 0, with no clicks or
// notifications from here.
void Window::CheckRadioButton(int firstId, int lastId, int checkId) {
    for (int id = firstId; id <= lastId; ++id) {
        Control c = GetDlgItem(id);
        if (c.IsValid()) c.SetCheck(id == checkId ? 1 : 0);
    }
}

// The first id in the range whose check is 1; 0 when none is.
int Window::GetCheckedRadioButton(int firstId, int lastId) const {
    for (int id = firstId; id <= lastId; ++id) {
        if (GetDlgItem(id).GetCheck() == 1) return id;
    }
    return 0;
}

void Window::SetWindowText(TextView caption) {
    std::lock_guard lock(m_core->mutex);
    m_core->state.caption = Text(caption);
    // Emitted even when the caption is unchanged, unlike visibility and enabled state.
    m_core->EmitWindow(ChangeKind::WindowCaption, 0, Text(caption));
}

Text Window::GetWindowText() const {
    std::lock_guard lock(m_core->mutex);
    return m_core->state.caption;
}

void Window::ShowWindow(int command) {
    // Any command other than SW_HIDE shows the window.
    const bool visible = command != SW_HIDE;
    std::lock_guard lock(m_core->mutex);
    if (m_core->state.visible == visible) return;
    m_core->state.visible = visible;
    m_core->EmitWindow(ChangeKind::WindowVisible, visible);
}

bool Window::IsWindowVisible() const {
    std::lock_guard lock(m_core->mutex);
    return m_core->state.visible;
}

void Window::EnableWindow(bool enable) {
    std::lock_guard lock(m_core->mutex);
    if (m_core->state.enabled == enable) return;
    m_core->state.enabled = enable;
    m_core->EmitWindow(ChangeKind::WindowEnabled, enable);
}

bool Window::IsWindowEnabled() const {
    std::lock_guard lock(m_core->mutex);
    return m_core->state.enabled;
}

void Window::SetBackgroundColor(Color color) {
    std::lock_guard lock(m_core->mutex);
    // Marks the colour as the window's own choice.
    m_core->state.ownBackground = true;
    m_core->state.background = color;
    m_core->EmitWindow(ChangeKind::WindowLook);
}

void Window::SetCursor(Cursor cursor) {
    std::lock_guard lock(m_core->mutex);
    m_core->state.cursor = cursor;
    m_core->EmitWindow(ChangeKind::WindowLook);
}

void Window::SetIcon(int iconId) {
    std::lock_guard lock(m_core->mutex);
    m_core->state.iconId = iconId;
    m_core->EmitWindow(ChangeKind::WindowIcon, iconId);
}

Rect Window::GetWindowRect() const {
    std::lock_guard lock(m_core->mutex);
    return m_core->state.rect;
}

Rect Window::GetClientRect() const {
    std::lock_guard lock(m_core->mutex);
    // The whole window size at origin 0,0, with no frame taken off.
    return Rect{0, 0, m_core->state.rect.width, m_core->state.rect.height};
}

void Window::MoveWindow(const Rect& rect) {
    std::lock_guard lock(m_core->mutex);
    if (m_core->state.rect == rect) return;
    const bool resized = m_core->state.rect.width != rect.width || m_core->state.rect.height != rect.height;
    m_core->state.rect = rect;
    m_core->EmitWindow(ChangeKind::WindowRect);
    // Status bars re-dock only when the size changed; a plain move leaves them alone.
    if (resized) DockStatusBars(*m_core);
}

void Window::CenterWindow() {
    Rect around{0, 0, 1024, 768};
    if (Host* host = m_core->host) {
        Size screen = host->ScreenSize();
        around = Rect{0, 0, screen.width, screen.height};
    }
    // Follows the same centring rule as CreateFromTemplate, but through m_owner.
    if (m_owner && m_owner->IsWindow() && m_owner->IsWindowVisible()) around = m_owner->GetTopLevel()->GetWindowRect();
    Rect r = GetWindowRect();
    MoveWindow(Rect{std::max(0, around.x + (around.width - r.width) / 2),
                    std::max(0, around.y + (around.height - r.height) / 2), r.width, r.height});
}

void Window::SetForegroundWindow() {
    std::lock_guard lock(m_core->mutex);
    m_core->EmitWindow(ChangeKind::WindowForeground);
}

Rect Window::MapDialogRect(const Rect& dialogUnits) const {
    std::lock_guard lock(m_core->mutex);
    return m_core->DialogUnitsToPixels(dialogUnits);
}

Rect Window::ControlScreenRect(int id) const {
    const Rect window = GetWindowRect();
    const Rect control = GetDlgItem(id).GetRect();
    // The control's rect is taken relative to the window's outer origin. Example: a window at
    // (100,50) and a control at (10,20,80,24) give (110,70,80,24).
    return Rect{window.x + control.x, window.y + control.y, control.width, control.height};
}

Menu Window::GetMenu() const { return Menu(m_core, Menu::Which::Bar, {}); }
Menu Window::GetSystemMenu() const { return Menu(m_core, Menu::Which::System, {}); }

bool Window::SetMenu(int menuResourceId) {
    const MenuTemplate* menu = FindMenuTemplate(menuResourceId);
    // An unknown resource id returns false and leaves the menu bar as it was.
    if (!menu) return false;
    std::lock_guard lock(m_core->mutex);
    m_core->menuBar = MenuItemsFromTemplate(menu->items);
    m_core->EmitWindow(ChangeKind::MenuBar);
    return true;
}

LResult Window::SendMessage(unsigned message, WParam wParam, LParam lParam) {
    const WindowHandle handle = Handle();
    // An uncreated window answers 0.
    if (handle == 0) return 0;
    if (IsUiThread()) return Dispatch(message, wParam, lParam);
    LResult result = 0;
    RunOnUi([&] {
        // Off the UI thread the window is looked up again by handle, so a window destroyed in
        // between leaves the result at 0.
        if (Window* w = FromHandle(handle)) result = w->Dispatch(message, wParam, lParam);
    });
    return result;
}

bool Window::PostMessage(unsigned message, WParam wParam, LParam lParam) {
    // False only when the window has no handle. A message posted to a window destroyed before
    // delivery is dropped.
    return PostToWindow(Handle(), message, wParam, lParam);
}

bool Window::PostToWindow(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    if (window == 0) return false;
    PostToUi([window, message, wParam, lParam] {
        if (Window* w = FromHandle(window)) w->Dispatch(message, wParam, lParam);
    });
    return true;
}

uintptr_t Window::SetTimer(uintptr_t id, unsigned intervalMs) {
    const WindowHandle handle = Handle();
    if (handle == 0) return 0;
    // m_timers is changed only on the UI thread. The answer is the id itself, or 0 when the window
    // was not created.
    RunOnUi([&] {
        m_timers.insert(id);
        if (Host* host = CurrentHost()) host->StartTimer(handle, id, intervalMs);
    });
    return id;
}

bool Window::KillTimer(uintptr_t id) {
    const WindowHandle handle = Handle();
    if (handle == 0) return false;
    bool had = false;
    RunOnUi([&] {
        had = m_timers.erase(id) > 0;
        if (had) {
            // Stops the host's timer only for an id this window started.
            if (Host* host = CurrentHost()) host->StopTimer(handle, id);
        }
    });
    return had;
}

bool Window::RegisterDeviceChange(DeviceKind kind) {
    const WindowHandle handle = Handle();
    if (handle == 0) return false;
    // The event comes on the monitor's thread; it is posted, never sent, so the monitor never waits for the UI
    // thread (which may itself be waiting to unregister).
    const DeviceRegistration registration = fw::RegisterDeviceChange(kind, [handle](const DeviceChange& change) {
        PostToUi([handle, change] {
            if (Window* w = FromHandle(handle)) {
                // `change` was copied into the posted work, so the pointer passed as lParam is
                // valid only during this dispatch.
                w->Dispatch(WM_DEVICECHANGE, change.arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE,
                            reinterpret_cast<LParam>(&change));
            }
        });
    });
    // A registration of 0 means the monitor refused.
    if (registration == 0) return false;
    m_deviceRegistrations.push_back(registration);
    return true;
}

void DispatchTimer(WindowHandle window, uintptr_t id) {
    if (Window* w = Window::FromHandle(window)) w->Dispatch(WM_TIMER, id, 0);
}

HostedWindow* FindHostedWindow(WindowHandle window) { return Window::FromHandle(window); }

// ---------------------------------------------------------------------------------------------------------------
// Dispatch.

bool Window::RunEntry(const Event& e, LResult& result) {
    const MessageMapBase* map = GetMessageMap();
    const MessageEntry* entry = map ? map->Find(e) : nullptr;
    if (!entry) return false;
    result = entry->call(*this, e);
    return true;
}

LResult Window::Dispatch(unsigned message, WParam wParam, LParam lParam) {
    Event e;
    e.message = message;
    e.wParam = wParam;
    e.lParam = lParam;
    LResult result = 0;
    switch (message) {
        case WM_COMMAND:
            e.type = Event::Type::Command;
            // The id is the low 16 bits of wParam: 0x00010064 gives 100.
            e.id = static_cast<int>(wParam & 0xFFFF);
            // A command with no handler goes to OnDefaultCommand; timer, destroy and other
            // messages have no default.
            if (!RunEntry(e, result)) OnDefaultCommand(e.id);
            return result;
        case WM_TIMER:
            e.type = Event::Type::Timer;
            RunEntry(e, result);
            return result;
        case WM_CLOSE:
            e.type = Event::Type::Close;
            if (!RunEntry(e, result)) OnDefaultClose();
            return result;
        case WM_SYSCOMMAND:
            e.type = Event::Type::SysCommand;
            if (!RunEntry(e, result)) DefaultSysCommand(static_cast<unsigned>(wParam), lParam);
            return result;
        case WM_DEVICECHANGE:
            e.type = Event::Type::DeviceChange;
            if (!RunEntry(e, result)) result = 1;  // accepted, as the default handling answers
            return result;
        case WM_DESTROY:
            e.type = Event::Type::Destroy;
            RunEntry(e, result);
            return result;
        default:
            e.type = Event::Type::Message;
            RunEntry(e, result);
            return result;
    }
}

void Window::DefaultSysCommand(unsigned command, LParam) {
    // The low four bits are masked off before comparing. SC_CLOSE becomes WM_CLOSE, and every
    // other system command is ignored.
    if ((command & 0xFFF0) == SC_CLOSE) Dispatch(WM_CLOSE);
}

void Window::NotifyControl(int index, Notification code, int item) {
    NotifyInfo info;
    info.code = code;
    info.item = item;
    {
        // Reads a snapshot under the lock and dispatches after releasing it, since handlers call
        // control methods that take the same non-recursive mutex.
        std::lock_guard lock(m_core->mutex);
        const ControlData* c = m_core->At(index);
        if (!c) return;
        info.id = c->s.id;
        info.position = c->s.position;
        // Checked and selected are filled only when `item` is a valid row.
        if (item >= 0 && item < static_cast<int>(c->s.rows.size())) {
            info.checked = c->s.rows[static_cast<size_t>(item)].checked;
            info.selected = c->s.rows[static_cast<size_t>(item)].selected;
        }
    }
    info.control = Control(m_core, index);
    Event e;
    e.type = Event::Type::Notify;
    e.id = info.id;
    e.code = code;
    e.message = WM_COMMAND;
    e.wParam = MakeCommandParam(info.id);
    // `info` lives on this stack frame, so e.info is valid only during the dispatch.
    e.info = &info;
    LResult ignored = 0;
    // A click nobody handles falls back to OnDefaultCommand with the control's id.
    if (!RunEntry(e, ignored) && code == Notification::Click) OnDefaultCommand(info.id);
}

// ---------------------------------------------------------------------------------------------------------------
// What a user does.

bool Window::UserCanReach(int index) const {
    if (!m_created) return false;
    const Window* top = this;
    // The window and every parent up the chain must be enabled; the owner is not consulted.
    while (top->m_parent) {
        if (!top->IsWindowEnabled()) return false;
        top = top->m_parent;
    }
    if (!top->IsWindowEnabled()) return false;
    std::lock_guard lock(m_core->mutex);
    const ControlData* c = m_core->At(index);
    return c && c->s.visible && c->s.enabled;
}

void Window::ClickIndex(int index) {
    {
        std::lock_guard lock(m_core->mutex);
        ControlData* c = m_core->At(index);
        if (!c) return;
        if (c->s.kind == ControlKind::CheckBox && IsAutoCheck(c->s.style)) {
            const int states = (c->s.style & BS_TYPEMASK) == BS_AUTO3STATE ? 3 : 2;
            // Cycles 0→1→0 for an auto checkbox, or 0→1→2→0 for an auto three-state one: 2 becomes
            // (2+1)%3 = 0.
            c->s.check = (c->s.check + 1) % states;
            m_core->EmitControl(ChangeKind::Check, *c, c->s.check);
        } else if (c->s.kind == ControlKind::RadioButton && (c->s.style & BS_TYPEMASK) == BS_AUTORADIOBUTTON) {
            // The group runs from the last control with WS_GROUP up to the next one.
            int first = index;
            while (first > 0 && !(m_core->controls[static_cast<size_t>(first)]->s.style & WS_GROUP)) --first;
            // Example: controls 0 to 5 with WS_GROUP on 2 and 5; clicking 3 gives first 2 and last
            // 5, so controls 2 to 4 form the group.
            int last = index + 1;
            while (last < static_cast<int>(m_core->controls.size()) &&
                   !(m_core->controls[static_cast<size_t>(last)]->s.style & WS_GROUP)) {
                ++last;
            }
            for (int i = first; i < last; ++i) {
                ControlData& other = *m_core->controls[static_cast<size_t>(i)];
                // Controls in the range that are not radio buttons are skipped, and only radio
                // buttons whose check changes emit a change.
                if (other.s.kind != ControlKind::RadioButton) continue;
                const int want = i == index ? 1 : 0;
                if (other.s.check != want) {
                    other.s.check = want;
                    m_core->EmitControl(ChangeKind::Check, other, want);
                }
            }
        }
    }
    // Notified after the lock is released, whatever kind of control was clicked.
    NotifyControl(index, Notification::Click);
}

void Window::UserClick(int index) {
    if (UserCanReach(index)) ClickIndex(index);
}

// False when the id is unknown or the control cannot be reached.
bool Window::Click(int id) {
    const int index = IndexOf(id);
    if (index < 0 || !UserCanReach(index)) return false;
    ClickIndex(index);
    return true;
}

void Window::UserEditText(int index, const Text& text) {
    if (!UserCanReach(index)) return;
    bool changed = false;
    {
        std::lock_guard lock(m_core->mutex);
        ControlData* c = m_core->At(index);
        const bool typable = c && ((c->s.kind == ControlKind::Edit && !c->s.readOnly) ||
                                   (c->s.kind == ControlKind::ComboBox &&
                                    (c->s.style & CBS_TYPEMASK) != CBS_DROPDOWNLIST));
        // Refuses a read-only edit and a drop-down-list combo box.
        if (!typable) return;
        Text value = text;
        // A digits-only edit rejects the whole text rather than filtering it.
        if (c->s.kind == ControlKind::Edit && (c->s.style & ES_NUMBER) &&
            !std::all_of(value.begin(), value.end(), [](char16_t ch) { return ch >= u'0' && ch <= u'9'; })) {
            return;  // a digits-only edit refuses anything else
        }
        if (c->s.style & ES_UPPERCASE) MakeUpper(value);
        // With both case styles set, lowercase wins because it is applied last.
        if (c->s.style & ES_LOWERCASE) MakeLower(value);
        // Example: a limit of 5 and "abcdefg" give "abcde". A limit of 0 or less means no limit.
        if (c->s.textLimit > 0 && static_cast<int>(value.size()) > c->s.textLimit) {
            value.resize(static_cast<size_t>(c->s.textLimit));
        }
        c->s.text = value;
        m_core->EmitControl(ChangeKind::ControlText, *c, 0, -1, value);
        changed = true;
    }
    // EditChange follows every accepted edit, even when the text equals what was there before.
    if (changed) NotifyControl(index, Notification::EditChange);
}

bool Window::EnterText(int id, TextView text) {
    const int index = IndexOf(id);
    if (index < 0 || !UserCanReach(index)) return false;
    const Control c(m_core, index);
    const Text before = c.GetWindowText();
    const ControlKind kind = c.Kind();
    // Repeats UserEditText's checks so that a refusal returns false instead of passing silently.
    if (kind == ControlKind::Edit && c.IsReadOnly()) return false;
    if (kind != ControlKind::Edit && kind != ControlKind::ComboBox) return false;
    if (kind == ControlKind::ComboBox && (c.GetStyle() & CBS_TYPEMASK) == CBS_DROPDOWNLIST) return false;
    if (kind == ControlKind::Edit && (c.GetStyle() & ES_NUMBER) &&
        !std::all_of(text.begin(), text.end(), [](char16_t ch) { return ch >= u'0' && ch <= u'9'; })) {
        return false;
    }
    UserEditText(index, Text(text));
    return true;
}

void Window::UserSelect(int index, int item) {
    if (!UserCanReach(index)) return;
    Control c(m_core, index);
    switch (c.Kind()) {
        case ControlKind::ComboBox:
        case ControlKind::ListBox:
        case ControlKind::Tab:
            // An item out of range is ignored. A list view is delegated, and no SelChange is sent
            // from this path.
            if (item < 0 || item >= c.GetCount()) return;
            c.SetCurSel(item);
            NotifyControl(index, Notification::SelChange);
            break;
        case ControlKind::ListView:
            SelectListViewItems(index, {item});
            break;
        default:
            break;
    }
}

bool Window::Select(int id, int index) {
    const int at = IndexOf(id);
    if (at < 0 || !UserCanReach(at)) return false;
    const Control c(m_core, at);
    // List views count items; other controls use GetCount.
    const int count = c.Kind() == ControlKind::ListView ? c.GetItemCount() : c.GetCount();
    if (index < 0 || index >= count) return false;
    UserSelect(at, index);
    return true;
}

bool Window::SelectText(int id, TextView text) {
    const Control c = GetDlgItem(id);
    // An exact match searched from the start. Select then checks reachability and range again.
    const int index = c.FindStringExact(-1, text);
    return index >= 0 && Select(id, index);
}

bool Window::Tick(int id, bool checked) {
    const Control c = GetDlgItem(id);
    if (!c.IsValid()) return false;
    // Already in the wanted state, no click is made, and it succeeds only if the user could reach
    // the control. A three-state check of 2 counts as unchecked.
    if ((c.GetCheck() == 1) == checked) return UserCanReach(c.Index());
    return Click(id);
}

bool Window::SelectListViewItems(int index, const std::vector<int>& items) {
    Control c(m_core, index);
    const int count = c.GetItemCount();
    for (int item : items) {
        // Every item is validated before anything changes, so one bad item leaves the selection as
        // it was. Reachability is the callers' job.
        if (item < 0 || item >= count) return false;
    }
    for (int i = 0; i < count; ++i) {
        if (std::find(items.begin(), items.end(), i) == items.end() && c.IsItemSelected(i)) c.SetItemSelected(i, false);
    }
    for (int item : items) c.SetItemSelected(item, true);
    return true;
}

void Window::UserSelectItems(int index, const std::vector<int>& items) {
    if (!UserCanReach(index)) return;
    Control c(m_core, index);
    if (c.Kind() == ControlKind::ListView) {
        SelectListViewItems(index, items);
    } else if (c.Kind() == ControlKind::ListBox) {
        // A list box is reset and then selected item by item, followed by one SelChange. Other
        // kinds are ignored.
        c.SetSel(-1, false);
        for (int item : items) c.SetSel(item, true);
        NotifyControl(index, Notification::SelChange);
    }
}

bool Window::SelectItems(int id, const std::vector<int>& items) {
    const int index = IndexOf(id);
    if (index < 0 || !UserCanReach(index)) return false;
    const Control c(m_core, index);
    const int count = c.Kind() == ControlKind::ListView ? c.GetItemCount() : c.GetCount();
    for (int item : items) {
        if (item < 0 || item >= count) return false;
    }
    UserSelectItems(index, items);
    return true;
}

void Window::UserCheckItem(int index, int item, bool checked) {
    if (!UserCanReach(index)) return;
    Control c(m_core, index);
    // Only list views with LVS_EX_CHECKBOXES take this. The item range is checked by CheckItem,
    // not here.
    if (c.Kind() == ControlKind::ListView && (c.GetExtendedStyle() & LVS_EX_CHECKBOXES)) c.SetCheck(item, checked);
}

bool Window::CheckItem(int id, int item, bool checked) {
    const int index = IndexOf(id);
    if (index < 0 || !UserCanReach(index)) return false;
    const Control c(m_core, index);
    if (c.Kind() != ControlKind::ListView || !(c.GetExtendedStyle() & LVS_EX_CHECKBOXES)) return false;
    if (item < 0 || item >= c.GetItemCount()) return false;
    UserCheckItem(index, item, checked);
    return true;
}

void Window::UserDoubleClick(int index, int item) {
    if (UserCanReach(index)) NotifyControl(index, Notification::DoubleClick, item);
}

bool Window::DoubleClick(int id, int item) {
    const int index = IndexOf(id);
    if (index < 0 || !UserCanReach(index)) return false;
    UserDoubleClick(index, item);
    return true;
}

void Window::UserScroll(int index, int position) {
    if (!UserCanReach(index)) return;
    Control c(m_core, index);
    if (c.Kind() != ControlKind::Slider) return;
    // The position is passed on as given, followed by a Scroll notification.
    c.SetPos(position);
    NotifyControl(index, Notification::Scroll);
}

bool Window::MoveSlider(int id, int position) {
    const int index = IndexOf(id);
    if (index < 0 || !UserCanReach(index) || GetDlgItem(id).Kind() != ControlKind::Slider) return false;
    UserScroll(index, position);
    return true;
}

void Window::UserFocus(int index) {
    int previous = -1;
    {
        std::lock_guard lock(m_core->mutex);
        // Reachability is not checked here. An invalid index, or focus already there, sends
        // nothing.
        if (!m_core->At(index)) return;
        previous = m_core->state.focusControl;
        if (previous == index) return;
        m_core->state.focusControl = index;
    }
    // KillFocus goes to the old control before SetFocus goes to the new one; -1 means no control
    // had focus.
    if (previous >= 0) NotifyControl(previous, Notification::KillFocus);
    NotifyControl(index, Notification::SetFocus);
}

void Window::UserCommand(int commandId) {
    if (!m_created || !GetTopLevel()->IsWindowEnabled()) return;
    const Menu menu = GetMenu();
    // Only a menu item that exists and is disabled blocks the command. An id absent from the menu
    // is still dispatched, whereas ChooseMenu asks IsEnabled directly.
    if (menu.Exists(static_cast<unsigned>(commandId)) && !menu.IsEnabled(static_cast<unsigned>(commandId))) return;
    Dispatch(WM_COMMAND, MakeCommandParam(commandId));
}

bool Window::ChooseMenu(int commandId) {
    const Menu menu = GetMenu();
    if (!m_created || !menu.IsEnabled(static_cast<unsigned>(commandId)) || !GetTopLevel()->IsWindowEnabled()) {
        return false;
    }
    Dispatch(WM_COMMAND, MakeCommandParam(commandId));
    return true;
}

void Window::SendCommand(int commandId) {
    // No enabled or menu checks, unlike UserCommand.
    if (m_created) Dispatch(WM_COMMAND, MakeCommandParam(commandId));
}

void Window::UserSysCommand(unsigned command) {
    if (m_created) Dispatch(WM_SYSCOMMAND, command);
}

void Window::UserKey(Key key) {
    // A key consumed by PreTranslateKey goes no further.
    if (!m_created || PreTranslateKey(key)) return;
    // Keys pressed in a page belong to the dialog the page sits in.
    if (m_parent) {
        m_parent->UserKey(key);
        return;
    }
    if (!IsWindowEnabled()) return;
    OnDialogKey(key);
}

void Window::UserMoved(const Rect& rect) {
    std::lock_guard lock(m_core->mutex);
    const bool resized = m_core->state.rect.width != rect.width || m_core->state.rect.height != rect.height;
    // Records a rect reported by the host and emits no WindowRect change, unlike MoveWindow.
    // Re-docked status bars still emit theirs.
    m_core->state.rect = rect;
    if (resized) DockStatusBars(*m_core);
}

// ---------------------------------------------------------------------------------------------------------------
// HostedWindow snapshots.

WindowState Window::State() const {
    std::lock_guard lock(m_core->mutex);
    WindowState s = m_core->state;
    // The copy carries the core's handle, filled in here.
    s.handle = m_core->handle;
    return s;
}

std::vector<ControlState> Window::Controls() const {
    std::lock_guard lock(m_core->mutex);
    std::vector<ControlState> out;
    out.reserve(m_core->controls.size());
    // All states are copied under one lock, so the list is consistent.
    for (const auto& c : m_core->controls) out.push_back(c->s);
    return out;
}

std::optional<ControlState> Window::ControlAt(int index) const {
    std::lock_guard lock(m_core->mutex);
    const ControlData* c = m_core->At(index);
    if (!c) return std::nullopt;
    return c->s;
}

std::vector<LogLine> Window::LogLines(int index, int first, int count) const {
    std::lock_guard lock(m_core->mutex);
    const ControlData* c = m_core->At(index);
    if (!c || first < 0 || count <= 0 || first >= static_cast<int>(c->log.size())) return {};
    const size_t from = static_cast<size_t>(first);
    const size_t to = std::min(c->log.size(), from + static_cast<size_t>(count));
    return std::vector<LogLine>(c->log.begin() + static_cast<long>(from), c->log.begin() + static_cast<long>(to));
}

int Window::ListRowsFrom(int index, int first, std::vector<ListRow>& rows) const {
    std::lock_guard lock(m_core->mutex);
    rows.clear();
    const ControlData* c = m_core->At(index);
    if (!c) return 0;
    // A virtual list answers its row count and leaves `rows` empty.
    if (c->s.virtualRows >= 0) return c->s.virtualRows;
    const auto total = static_cast<int>(c->s.rows.size());
    // A `first` out of range leaves `rows` empty but still returns the total.
    if (first >= 0 && first < total) rows.assign(c->s.rows.begin() + first, c->s.rows.end());
    return total;
}

Text Window::ListCellText(int index, int row, int column) const {
    return Control(m_core, index).GetItemText(row, column);
}

std::vector<MenuItem> Window::MenuBar() const {
    std::lock_guard lock(m_core->mutex);
    return m_core->menuBar;
}

std::vector<MenuItem> Window::SystemMenuItems() const {
    std::lock_guard lock(m_core->mutex);
    return m_core->systemMenu;
}

void Window::RunModalLoop() {
    Host* host = m_core->host;
    // Without a host, no loop runs.
    if (!host) return;
    // m_modalDepth tells DestroyWindow and EndModalLoop that a loop is running for this window.
    ++m_modalDepth;
    ModalLoops().push_back(m_core->handle);
    host->RunModalLoop(*this);
    ModalLoops().pop_back();
    --m_modalDepth;
}

Window* Window::InnermostModal() {
    // Searches from the innermost loop outward, skipping windows already destroyed.
    for (auto loop = ModalLoops().rbegin(); loop != ModalLoops().rend(); ++loop) {
        if (Window* window = FromHandle(*loop)) return window;
    }
    return nullptr;
}

void Window::EndModalLoop() {
    // Does nothing when no loop is running for this window.
    if (m_modalDepth > 0 && m_core->host) m_core->host->EndModalLoop(m_core->handle);
}

}  // namespace fw
