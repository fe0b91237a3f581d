/*
 * Keeps the one installed link factory and implements the scoped claims on a link. A Reservation
 * raises a counter and swaps in its busy text, then restores both when it ends. A Hold takes the
 * single holder slot by compare-exchange. An Acting marks the current thread, through a
 * thread-local pointer, as sending for a hold, and MaySend compares against that pointer.
 */
#include "app/window/OfflineLink.h"

#include <utility>

#include "app/window/MainWindow.h"
#include "framework/UiThread.h"

namespace {

// The function-local static exists on first use. It stays empty until SetOfflineLinkFactory is
// called.
OfflineLinkFactory& Factory() {
    static OfflineLinkFactory factory;
    return factory;
}

}  // namespace

void SetOfflineLinkFactory(OfflineLinkFactory factory) { Factory() = std::move(factory); }

const OfflineLinkFactory& GetOfflineLinkFactory() { return Factory(); }

OfflineLink::Reservation::Reservation(OfflineLink* link, fw::Text busyText) : m_link(link) {
    if (!m_link) return;
    // Reservations nest. Each keeps the text it replaced, so ending them in reverse order brings
    // back the outer text.
    m_previousText = std::exchange(m_link->m_busyText, std::move(busyText));
    m_link->m_reservations.fetch_add(1, std::memory_order_acq_rel);
}

OfflineLink::Reservation::~Reservation() {
    if (!m_link) return;
    m_link->m_reservations.fetch_sub(1, std::memory_order_acq_rel);
    m_link->m_busyText = std::move(m_previousText);
}

namespace {

// The hold the current thread sends for, if any.
thread_local const OfflineLink::Hold* t_actingFor = nullptr;

}  // namespace

bool OfflineLink::MaySend() const {
    const Hold* holder = m_holder.load(std::memory_order_acquire);
    // A request may go out when nobody holds the link, or when this thread currently acts for the
    // holder.
    return holder == nullptr || holder == t_actingFor;
}

OfflineLink::Hold::Hold(CQXDownloadToolDlg& window)
    : m_window(window), m_link(window.GetOfflineLink()), m_wasConnected(window.m_connected != 0) {
    const Hold* none = nullptr;
    // The slot is taken only from null. A second Hold made while one lives fails, clears m_link,
    // reports Taken() false, and its destructor does nothing.
    if (m_link && !m_link->m_holder.compare_exchange_strong(none, this, std::memory_order_acq_rel)) m_link = nullptr;
}

OfflineLink::Hold::~Hold() {
    if (!m_link) return;
    // m_wasConnected was captured when the hold was made. A link that was not connected then is
    // not checked again.
    m_link->m_holder.store(nullptr, std::memory_order_release);
    // The departures seen during the hold were left alone: whether the downloader is still there is asked now.
    if (m_wasConnected) fw::RunOnUi([this] { m_window.NoticeOfflineLinkLoss(); });
}

// The hold this thread acted for before is saved and restored on destruction, so nested Actings
// unwind in reverse order.
OfflineLink::Hold::Acting::Acting(const Hold& hold) : m_previous(std::exchange(t_actingFor, &hold)) {}

OfflineLink::Hold::Acting::~Acting() { t_actingFor = m_previous; }
