// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/output/pulse_microphones.h"

#include "media/output/pulse_virtual_mic.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace media {

namespace {
// With room no larger than the capacity reserved in the constructor, the assignment reuses the
// string's storage and allocates nothing.
void assignCut(std::string& to, const char* from, std::size_t room) {
    to.assign(from, std::min(std::strlen(from), room));
}
} // namespace

PulseMicrophones::PulseMicrophones(pa_threaded_mainloop* loop, pa_context* context)
    : m_loop(loop), m_context(context), m_next(kMaxMicrophones), m_current(kMaxMicrophones) {
    for (auto* list : {&m_next, &m_current}) {
        for (Microphone& microphone : *list) {
            microphone.name.reserve(kMaxText);
            microphone.description.reserve(kMaxText);
        }
    }
}

void PulseMicrophones::start() noexcept {
    // Callback and subscription come before the first listing, so a source that changes while it
    // runs is noticed and listed again.
    pa_context_set_subscribe_callback(m_context, &PulseMicrophones::changed, this);
    if (pa_operation* op =
            pa_context_subscribe(m_context, PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr))
        pa_operation_unref(op);
    relist();
}

void PulseMicrophones::detach() noexcept {
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
}

std::vector<Microphone> PulseMicrophones::list() const {
    pa_threaded_mainloop_lock(m_loop);
    // Entries past m_currentCount are leftovers of earlier listings or still blank, so they stay
    // out of the copy.
    std::vector<Microphone> list(m_current.begin(),
                                 m_current.begin() + std::ptrdiff_t(m_currentCount));
    pa_threaded_mainloop_unlock(m_loop);
    return list;
}

void PulseMicrophones::relist() noexcept {
    // Two listings at once would both append to m_next. Any number of changes meanwhile leads to
    // just one more listing.
    if (m_listing) {
        m_listAgain = true;
        return;
    }
    pa_operation* op = pa_context_get_source_info_list(m_context, &PulseMicrophones::listed, this);
    // m_listing is still false here, so the next source event can try again; m_current keeps the
    // last complete list.
    if (!op)
        return;
    m_listing = true;
    m_nextCount = 0;
    pa_operation_unref(op);
}

void PulseMicrophones::changed(pa_context*, pa_subscription_event_type_t type, std::uint32_t,
                               void* user) noexcept {
    // A source came, went, or changed its name or description.
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SOURCE)
        static_cast<PulseMicrophones*>(user)->relist();
}

void PulseMicrophones::listed(pa_context*, const pa_source_info* info, int eol,
                              void* user) noexcept {
    auto* self = static_cast<PulseMicrophones*>(user);
    // libpulse calls this once per source with eol 0, then a last time with eol positive at the
    // end or negative on failure.
    if (!eol && info) {
        // A name too long for its room is left out rather than cut: it would name nothing.
        if (PulseVirtualMic::isMicrophone(*info) && std::strlen(info->name) <= kMaxText &&
            self->m_nextCount < kMaxMicrophones) {
            Microphone& microphone = self->m_next[self->m_nextCount++];
            assignCut(microphone.name, info->name, kMaxText);
            assignCut(microphone.description, info->description ? info->description : info->name,
                      kMaxText);
        }
        return;
    }
    self->m_listing = false;
    // After a failure the partial m_next is dropped: readers keep the old list, and the next
    // relist() resets the count.
    if (eol > 0) {
        // Swapping trades the buffers without copying text, so both lists keep their reserved
        // strings.
        std::swap(self->m_next, self->m_current);
        self->m_currentCount = self->m_nextCount;
    }
    // m_listing must already be false, or relist() would only set the flag again and list nothing.
    if (std::exchange(self->m_listAgain, false))
        self->relist();
}

} // namespace media
